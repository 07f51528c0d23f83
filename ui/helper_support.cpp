#include "ui/helper_support.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace tavrin_ui {

namespace {

// X limits a window's coordinates to 16 bits; sizes stay well inside them.
constexpr double kLargest = 16384;

}  // namespace

void Say(const std::string& line) {
    const std::string text = "TavrinProUI: " + line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
}

std::string ValidText(const std::string& text) {
    // Up to the first NUL, as GTK reads C strings.
    const std::string plain = text.substr(0, text.find('\0'));
    if (g_utf8_validate(plain.data(), gssize(plain.size()), nullptr)) return plain;
    gchar* valid = g_utf8_make_valid(plain.data(), gssize(plain.size()));
    std::string result = valid;
    g_free(valid);
    return result;
}

GdkRectangle WorkAreaRectangle() {
    GdkRectangle area{0, 0, 1920, 1080};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

platform::Rect WorkArea() {
    const GdkRectangle area = WorkAreaRectangle();
    return platform::Rect{double(area.x), 0, double(area.width), double(area.height)};
}

int Position(double value) { return int(std::lround(std::clamp(value, -kLargest, kLargest))); }

int Size(double value, int minimum) {
    return std::max(minimum, int(std::lround(std::clamp(value, 0.0, kLargest))));
}

}  // namespace tavrin_ui
