#include "platform/display.h"

#include <atomic>
#include <string>

#include "platform/bundle.h"
#include "platform/display_protocol.h"
#include "platform/remote_display.h"

namespace platform {

namespace {

std::atomic<Display*> s_pTestDisplay{nullptr};
std::atomic<RemoteDisplay*> s_pDesktop{nullptr};

// The display helper beside this library's file.
std::string HelperPath() {
    std::string path = OwnModulePath();
    const std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + TAVRIN_DISPLAY_HELPER_FILE;
}

// At exit or unload the desktop display lets its helper go: its watches
// leave the host's loop and its socket is shut, so threads still waiting in
// it get their headless answers. The display itself is never destroyed:
// threads, windows and watches may still reach it after this.
struct DesktopShutdown {
    ~DesktopShutdown() {
        if (RemoteDisplay* desktop = s_pDesktop.load()) desktop->Shutdown();
    }
} s_DesktopShutdown;

}  // namespace

Display& Headless() {
    // Never destroyed: windows released by a host's own global destructors
    // still forget themselves here.
    static HeadlessDisplay* const s_pHeadless = new HeadlessDisplay;
    return *s_pHeadless;
}

Display& ActiveDisplay() {
    if (Display* test = s_pTestDisplay.load()) return *test;
    if (!DesktopNamed()) return Headless();
    // Made on first use, so tests can point the library's path at a built
    // bundle first.
    static RemoteDisplay* const s_pMade = [] {
        auto* desktop = new RemoteDisplay(HelperPath());
        s_pDesktop = desktop;
        return desktop;
    }();
    return *s_pMade;
}

Display* SetDisplayForTesting(Display* display) { return s_pTestDisplay.exchange(display); }

}  // namespace platform
