// Keys in the service windows on a real display (a private Xvfb), typed with
// xdotool as a person types them: Return reaches the default button, Escape
// closes as Cancel, and read-only text shows no caret.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "desktop/desktop_support.h"
#include "loopback_http_server.h"
#include "platform/display.h"
#include "platform/http.h"
#include "platform/modal_session.h"
#include "services/check_update.h"
#include "window_services_fixture.h"

namespace {

using namespace desktop_test;
using loopback_test::HttpAnswer;
using loopback_test::LoopbackHttpServer;

const char* const kUpdateTitle = "Update Corvane Tavrin Pro for Mac";
const char* const kDownload = "http://downloads.invalid/TavrinPro-3.1.dmg";
const std::string kNewer = std::string("<Version><Download Path=\"") + kDownload +
                           "\"/><Build Version=\"3.1\"><Fix Date=\"150115\" NLE=\"All\" String=\"Found\"/></Build>"
                           "</Version>";

template <class Predicate>
bool PumpUntil(Predicate done, int milliseconds = 8000) {
    return desktop_test::PumpUntil(platform::ProcessPendingEvents, done, milliseconds);
}

// Gives the window titled `title` the keyboard focus, as a click on it
// would, and types `key` into it; false when no such window is mapped.
bool KeyInto(const std::string& title, const std::string& key) {
    const std::string id = WaitForWindow(title, platform::ProcessPendingEvents);
    if (id.empty()) return false;
    RunTool({"xdotool", "windowfocus", "--sync", id, "sleep", "0.2", "key", key});
    return true;
}

bool Unmapped(const std::string& title) {
    return PumpUntil([&] { return MappedWindowsTitled(title).empty(); });
}

// Clicks the middle of a control of the mapped window; false when the
// window is not there.
bool ClickMiddle(const platform::Window& model, const platform::Rect& frame, Geometry* where = nullptr) {
    const std::string id = WaitForWindow(model.title, platform::ProcessPendingEvents);
    Geometry window;
    if (id.empty() || !WindowGeometry(id, window)) return false;
    // No --sync: it waits long when the pointer is already there, and the
    // server takes the move and the click in order anyway.
    RunTool({"xdotool", "mousemove", std::to_string(window.x + int(frame.x + frame.width / 2)),
             std::to_string(window.y + int(model.contentFrame.height - frame.Top() + frame.height / 2)), "click", "1"});
    if (where != nullptr) *where = window;
    return true;
}

// Whether every pixel of a part of the window (model coordinates) has one
// colour: nothing, not even a caret, is drawn there.
bool Plain(const Screenshot& shot, const Geometry& window, const platform::Window& model, const platform::Rect& area) {
    const int left = window.x + int(area.x), top = window.y + int(model.contentFrame.height - area.Top());
    const unsigned char* first = shot.At(left, top);
    for (int y = top; y < top + int(area.height); ++y)
        for (int x = left; x < left + int(area.width); ++x)
            if (!std::equal(first, first + 3, shot.At(x, y))) return false;
    return true;
}

// The real display in place of the scripted one (the module found beside
// the built bundle), a private X server, and an update server that offers a
// newer build.
class DesktopKeys : public window_test::WindowServicesFixture {
protected:
    void SetUp() override {
        WindowServicesFixture::SetUp();
        if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
        if (!m_Server.Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << m_Server.Why();
        MakeBundle();
    }
    void TearDown() override {
        m_Services.SetHost(nullptr, nullptr);
        SetUpdateServerAddress("");
        WindowServicesFixture::TearDown();
    }

    // In the child: the information window on the desktop; null when that
    // failed.
    platform::Window* OpenInfoWindow() {
        platform::SetDisplayForTesting(nullptr);
        setenv("DISPLAY", m_Server.Name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        platform::SetOwnModulePathForTesting(std::string(TAVRIN_BINARY_DIR) +
                                             "/TavrinPro.bundle/Contents/Linux/TavrinPro.so");
        m_pHttp = std::make_unique<LoopbackHttpServer>(HttpAnswer(kNewer));
        if (std::string(platform::ActiveDisplay().Name()) != "GTK" || !m_pHttp->Started()) return nullptr;
        SetUpdateServerAddress(m_pHttp->Address());
        platform::SetHttpTimeout(3.0);
        m_Services.urlName = "TavrinPro";
        m_Services.SetHost(&m_Host, nullptr);
        m_Services.Init(nullptr, &m_Library, 0);
        m_Services.InfoDialog(nullptr, false);
        return WindowTitled(kProductName);
    }

    XvfbServer m_Server;
    std::unique_ptr<LoopbackHttpServer> m_pHttp;
    services_test::CountingHost m_Host;
};

}  // namespace

// In the update window with an update found, the download button is the
// default: Return presses it where the focus starts (the window opens with
// the focus on it, not on the logo) and from the read-only message. The
// download address is opened and the window closes.
TEST_F(DesktopKeys, ReturnInTheUpdateWindowDownloads) {
    for (const bool clickMessageFirst : {false, true}) {
        SCOPED_TRACE(clickMessageFirst ? "from the message" : "as the window opens");
        const ChildResult result = RunInChild([&]() -> std::string {
            platform::Window* info = OpenInfoWindow();
            CHILD_CHECK(info != nullptr);
            CHILD_CHECK(info->Click(*info->Find("updateButton")));
            platform::Window* update = WindowTitled(kUpdateTitle);
            CHILD_CHECK(update != nullptr && !update->Find("downloadButton")->hidden);
            if (clickMessageFirst) CHILD_CHECK(ClickMiddle(*update, update->Find("messageBox")->frame));
            CHILD_CHECK(KeyInto(kUpdateTitle, "Return"));
            CHILD_CHECK(PumpUntil([&] { return !m_Opened.empty(); }));
            CHILD_CHECK(m_Opened == std::vector<std::string>{kDownload});
            CHILD_CHECK(Unmapped(kUpdateTitle));
            return {};
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
}

// Escape closes a window as its Cancel button does (nothing is kept or
// opened), and closes the graphics-support window, which has none. Its
// read-only report shows no text cursor, even after a click into it.
TEST_F(DesktopKeys, EscapeClosesAsCancel) {
    const ChildResult result = RunInChild([&]() -> std::string {
        platform::Window* info = OpenInfoWindow();
        CHILD_CHECK(info != nullptr);
        CHILD_CHECK(info->Click(*info->Find("updateButton")));
        CHILD_CHECK(KeyInto(kUpdateTitle, "Escape"));
        CHILD_CHECK(Unmapped(kUpdateTitle));
        CHILD_CHECK(m_Opened.empty());

        CHILD_CHECK(info->Click(*info->Find("gpuDetailsButton")));
        platform::Window* gpu = WindowTitled("GPU Information");
        CHILD_CHECK(gpu != nullptr);
        // A click below the report's one line puts the caret (if any) at the
        // start of the empty line after it, where nothing else is drawn.
        const platform::Rect box = gpu->Find("messageBox")->frame;
        Geometry window;
        CHILD_CHECK(ClickMiddle(*gpu, box, &window));
        const platform::Rect caretArea{box.x, box.Top() - 40, 6, 18};  // the second line's start
        for (int shot = 0; shot < 6; ++shot) {                         // the caret blinks
            PumpUntil([] { return false; }, 250);
            Screenshot picture;
            CHILD_CHECK(TakeScreenshot(picture));
            CHILD_CHECK(Plain(picture, window, *gpu, caretArea));
        }
        CHILD_CHECK(KeyInto("GPU Information", "Escape"));
        CHILD_CHECK(Unmapped("GPU Information"));

        // A check box changed with the mouse, then Escape: the window closes
        // and the setting is not written, as with Cancel.
        const platform::Control& knobs = *info->Find("knobsButton");
        const int before = knobs.state;
        CHILD_CHECK(ClickMiddle(*info, knobs.frame));
        CHILD_CHECK(PumpUntil([&] { return knobs.state != before; }));
        CHILD_CHECK(KeyInto(kProductName, "Escape"));
        CHILD_CHECK(Unmapped(kProductName));
        CHILD_CHECK(!info->IsVisible());
        CHILD_CHECK(m_Services.writes.empty());
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}
