#include "platform/display.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::atomic<Display*> s_pTestDisplay{nullptr};

// The desktop display, chosen once on first use. Nothing is loaded yet, so
// the headless display serves; a desktop display module is found here.
Display* LoadDesktopDisplay() { return nullptr; }

}  // namespace

Display& Headless() {
    static HeadlessDisplay s_Headless;
    return s_Headless;
}

Display& ActiveDisplay() {
    if (Display* test = s_pTestDisplay.load()) return *test;
    static std::once_flag s_Once;
    static Display* s_pDesktop = nullptr;
    std::call_once(s_Once, [] { s_pDesktop = LoadDesktopDisplay(); });
    return s_pDesktop != nullptr ? *s_pDesktop : Headless();
}

Display* SetDisplayForTesting(Display* display) { return s_pTestDisplay.exchange(display); }

}  // namespace platform
