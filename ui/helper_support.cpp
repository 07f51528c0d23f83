/*
 * Helpers shared by the display helper's parts. Say writes prefixed lines to the host's standard
 * error, and RelayOutput reroutes the process's standard output and error through a pipe so every
 * library line reaches Say. ValidText makes strings fit for GTK. The rest works out the monitor's
 * work area and clamps window sizes and positions to it.
 */
#include "ui/helper_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <thread>

namespace tavrin_ui {

namespace {

// X limits a window's coordinates to 16 bits; sizes stay well inside them.
constexpr double kLargest = 16384;

// The host's standard error.
int s_nHostError = STDERR_FILENO;

}  // namespace

void Say(const std::string& line) {
    const std::string text = "TavrinProUI: " + line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        // Retries after EINTR; any other failure, or a write of zero bytes, drops the rest of the
        // line.
        const ssize_t n = write(s_nHostError, text.data() + done, text.size() - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
}

void RelayOutput() {
    const int host = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int relay[2];
    if (host < 0) return;
    if (pipe2(relay, O_CLOEXEC) != 0) {
        close(host);
        return;
    }
    // Say is pointed at the host's descriptor before fds 1 and 2 become the pipe; otherwise the
    // relay thread would read its own lines back.
    s_nHostError = host;
    dup2(relay[1], STDOUT_FILENO);
    dup2(relay[1], STDERR_FILENO);
    close(relay[1]);
    std::thread([from = relay[0]] {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(from, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(buffer, std::size_t(n));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                Say(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            // A line of more than 4096 bytes with no newline goes out as one piece once the buffer
            // passes that size.
            if (pending.size() > sizeof buffer) {  // a line without end
                Say(pending);
                pending.clear();
            }
        }
        // Reached when every writer of the pipe has closed; a last line without a newline still
        // goes out.
        if (!pending.empty()) Say(pending);
    }).detach();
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
    // Used only when there is no display or no monitor.
    GdkRectangle area{0, 0, 1920, 1080};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    // Falls back to the first monitor when none is primary.
    if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

platform::Rect WorkArea() {
    const GdkRectangle area = WorkAreaRectangle();
    return platform::Rect{double(area.x), 0, double(area.width), double(area.height)};
}

int RoomWidth(const GdkRectangle& area) { return std::max(1, area.width - kFrameWidth); }

int RoomHeight(const GdkRectangle& area) { return std::max(1, area.height - kFrameHeight); }

GdkPoint KeepInside(const GdkRectangle& area, int x, int y, int width, int height) {
    // Example: x 0, width 1920 gives room 1904, so a 1000-wide window has right at 904 and x 1200
    // becomes 904.
    const int right = std::max(area.x, area.x + RoomWidth(area) - width);
    const int bottom = std::max(area.y, area.y + RoomHeight(area) - height);
    return GdkPoint{std::clamp(x, area.x, right), std::clamp(y, area.y, bottom)};
}

int Position(double value) { return int(std::lround(std::clamp(value, -kLargest, kLargest))); }

// Size(-5, 1) gives 1 and Size(2.5) gives 3, since lround rounds halves away from zero.
int Size(double value, int minimum) { return std::max(minimum, int(std::lround(std::clamp(value, 0.0, kLargest)))); }

}  // namespace tavrin_ui
