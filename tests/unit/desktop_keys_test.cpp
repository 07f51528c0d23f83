// Keys in the service windows on a real display (a private Xvfb with a
// window manager), typed with xdotool as a person types them: Return reaches
// the default button, Escape closes as Cancel, and read-only text shows no
// caret.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "desktop/desktop_support.h"
#include "desktop_windows_fixture.h"
#include "loopback_http_server.h"
#include "platform/display.h"
#include "platform/http.h"
#include "platform/modal_session.h"
#include "services/check_update.h"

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
bool PumpUntil(Predicate done, int milliseconds = kStepDeadline) {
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
    const Geometry area = ControlOnScreen(window, model, frame);
    // No --sync: it waits long when the pointer is already there, and the
    // server takes the move and the click in order anyway.
    RunTool({"xdotool", "mousemove", std::to_string(area.x + area.width / 2), std::to_string(area.y + area.height / 2),
             "click", "1"});
    if (where != nullptr) *where = window;
    return true;
}

// Whether every pixel of a part of the window (model coordinates) has one
// colour: nothing, not even a caret, is drawn there.
bool Plain(const Screenshot& shot, const Geometry& window, const platform::Window& model, const platform::Rect& rect) {
    const Geometry area = ControlOnScreen(window, model, rect);
    const unsigned char* first = shot.At(area.x, area.y);
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (!std::equal(first, first + 3, shot.At(x, y))) return false;
    return true;
}

// The information window on the real display, with an update server that
// offers a newer build.
class DesktopKeys : public DesktopWindowsFixture {
protected:
    void SetUp() override {
        DesktopWindowsFixture::SetUp();
        if (!IsSkipped()) MakeBundle();
    }

    // In the child: the information window on the desktop; null when that
    // failed.
    platform::Window* OpenInfoWindow() {
        m_pHttp = std::make_unique<LoopbackHttpServer>(HttpAnswer(kNewer));
        if (!UseRealDisplay().empty() || !m_pHttp->Started()) return nullptr;
        m_pHost = std::make_unique<window_test::RegisteredHost>(m_Services);
        return OpenInfoWithUpdateServer(m_pHttp->Address());
    }

    std::unique_ptr<LoopbackHttpServer> m_pHttp;
    std::unique_ptr<window_test::RegisteredHost> m_pHost;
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
