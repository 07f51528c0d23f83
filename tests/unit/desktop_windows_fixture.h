// The service windows on a real display: a private Xvfb with a window
// manager, the display helper found beside the built bundle, and where a
// control of a shown window lies on the screen.
#pragma once

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop_support.h"
#include "platform/alert.h"
#include "platform/bundle.h"
#include "platform/display.h"
#include "platform/http.h"
#include "platform/remote_display.h"
#include "platform/window_model.h"
#include "services/check_update.h"
#include "window_services_fixture.h"

namespace desktop_test {

// Where a control of a shown window lies on the screen. The window shows the
// bottom of its content view at the height of the window's frame (a window
// whose rows were hidden is shorter than its content view), so a control's
// top lies frame.Top() below the window's top edge at model.frame.height.
inline Geometry ControlOnScreen(const Geometry& window, const platform::Window& model, const platform::Rect& frame) {
    Geometry g;
    g.x = window.x + int(frame.x + 0.5);
    g.y = window.y + int(model.frame.height - frame.Top() + 0.5);
    g.width = int(frame.width + 0.5);
    g.height = int(frame.height + 0.5);
    return g;
}

// In a child: the desktop display on the X server `display`, its helper
// beside the built bundle. The helper's settings stay in its memory.
inline void UseDesktop(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GSETTINGS_BACKEND", "memory", 1);
    platform::SetOwnModulePathForTesting(std::string(TAVRIN_BINARY_DIR) +
                                         "/TavrinPro.bundle/Contents/Linux/TavrinPro.so");
}

// The desktop display in charge, or null.
inline platform::RemoteDisplay* Desktop() { return dynamic_cast<platform::RemoteDisplay*>(&platform::ActiveDisplay()); }

// The width each named control of the shown `window` needs for its whole
// text at the desktop's font (its natural width), by outlet, as the display
// helper that shows it measures it; empty when it is not on the desktop.
inline std::vector<std::pair<std::string, int>> NeededWidths(const platform::Window& window) {
    auto* desktop = dynamic_cast<platform::RemoteDisplay*>(window.ShownOn());
    return desktop != nullptr ? desktop->NaturalWidths(window) : std::vector<std::pair<std::string, int>>();
}

class DesktopWindowsFixture : public window_test::WindowServicesFixture {
protected:
    void SetUp() override {
        WindowServicesFixture::SetUp();
        if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
        if (!m_Server.Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << m_Server.Why();
    }

    // In the child: the real display in place of the scripted one, its
    // helper found beside the built bundle; alerts go to it too. Empty when
    // it is there.
    std::string UseRealDisplay() {
        platform::SetDisplayForTesting(nullptr);
        platform::SetAlertResponder({});
        UseDesktop(m_Server.Name());
        return std::string(platform::ActiveDisplay().Name()) == "desktop" ? std::string() : "no desktop display";
    }

    // In the child: the information window of services with an update
    // server. The caller registers a host first (window_test::RegisteredHost).
    platform::Window* OpenInfoWithUpdateServer(const std::string& address) {
        SetUpdateServerAddress(address);
        platform::SetHttpTimeout(3.0);
        m_Services.urlName = "TavrinPro";
        m_Services.Init(nullptr, &m_Library, 0);
        m_Services.InfoDialog(nullptr, false);
        return WindowTitled(kProductName);
    }

    XvfbServer m_Server;
};

}  // namespace desktop_test
