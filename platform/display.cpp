#include "platform/display.h"

#include <atomic>
#include <string>

#include "platform/bundle.h"
#include "platform/display_protocol.h"
#include "platform/remote_display.h"

namespace platform {

namespace {

std::atomic<Display*> s_pTestDisplay{nullptr};

// The display helper beside this library.
std::string HelperPath() {
    std::string path = OwnModulePath();
    const std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + TAVRIN_DISPLAY_HELPER_FILE;
}

}  // namespace

Display& Headless() {
    static HeadlessDisplay s_Headless;
    return s_Headless;
}

Display& ActiveDisplay() {
    if (Display* test = s_pTestDisplay.load()) return *test;
    if (!DesktopNamed()) return Headless();
    // Made on first use, so tests can point the library's path at a built
    // bundle first; it ends its helper when the library is unloaded.
    static RemoteDisplay s_Desktop(HelperPath());
    if (s_Desktop.GivenUp()) return Headless();
    return s_Desktop;
}

Display* SetDisplayForTesting(Display* display) { return s_pTestDisplay.exchange(display); }

}  // namespace platform
