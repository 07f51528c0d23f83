// The update and graphics-support windows on a real display (a private
// Xvfb): opened from the information window as a user would, they show the
// check's message with the download button and the graphics report.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "desktop/desktop_support.h"
#include "loopback_http_server.h"
#include "platform/display.h"
#include "platform/http.h"
#include "platform/modal_session.h"
#include "services/check_update.h"
#include "window_services_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace desktop_test;
using loopback_test::HttpAnswer;
using loopback_test::LoopbackHttpServer;

#define CHILD_CHECK(condition) \
    if (!(condition)) return std::string("failed: " #condition " at line ") + std::to_string(__LINE__)

const char* const kUpdateTitle = "Update Corvane Tavrin Pro for Mac";
const char* const kNewer = R"(<Version>
  <Download Path="http://downloads.invalid/TavrinPro-3.1.dmg"/>
  <Build Version="3.1"><Fix Date="150115" NLE="All" String="Flashes at the first frame are found"/></Build>
</Version>)";

template <class Predicate>
bool PumpUntil(Predicate done, int milliseconds = 8000) {
    return desktop_test::PumpUntil(platform::ProcessPendingEvents, done, milliseconds);
}

int DarkPixels(const Screenshot& shot, const Geometry& window, const platform::Window& model,
               const platform::Rect& frame) {
    int dark = 0;
    const int left = window.x + int(frame.x), top = window.y + int(model.contentFrame.height - frame.Top());
    for (int y = top; y < top + int(frame.height); ++y)
        for (int x = left; x < left + int(frame.width); ++x) {
            const unsigned char* p = shot.At(x, y);
            dark += p[0] + p[1] + p[2] < 300;
        }
    return dark;
}

// Waits for the window on the screen, saves a screenshot and counts the
// dark (text) pixels inside a control.
std::string ShotOf(const platform::Window& model, const std::string& file, const char* outlet, int& dark) {
    std::vector<std::string> ids;
    if (!PumpUntil([&] { return (ids = MappedWindowsTitled(model.title)).size() == 1; })) return "not mapped";
    Geometry window;
    if (!WindowGeometry(ids[0], window)) return "no geometry";
    PumpUntil([] { return false; }, 500);
    Screenshot shot;
    if (!TakeScreenshot(shot)) return "no screenshot";
    fs::create_directories(fs::path(TAVRIN_BINARY_DIR) / "screenshots");
    WritePng(shot, std::string(TAVRIN_BINARY_DIR) + "/screenshots/" + file);
    dark = DarkPixels(shot, window, model, model.Find(outlet)->frame);
    return {};
}

class DesktopWindows : public window_test::WindowServicesFixture {};

}  // namespace

TEST_F(DesktopWindows, UpdateAndGraphicsWindowsShowTheirText) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    XvfbServer server;
    if (!server.Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << server.Why();
    MakeBundle();
    const ChildResult result = RunInChild([&]() -> std::string {
        // The real display in place of the scripted one, found beside the built bundle.
        platform::SetDisplayForTesting(nullptr);
        setenv("DISPLAY", server.Name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        platform::SetOwnModulePathForTesting(std::string(TAVRIN_BINARY_DIR) +
                                             "/TavrinPro.bundle/Contents/Linux/TavrinPro.so");
        CHILD_CHECK(std::string(platform::ActiveDisplay().Name()) == "GTK");

        LoopbackHttpServer http(HttpAnswer(kNewer));
        CHILD_CHECK(http.Started());
        SetUpdateServerAddress(http.Address());
        platform::SetHttpTimeout(3.0);
        m_Services.urlName = "TavrinPro";
        services_test::CountingHost host;
        m_Services.SetHost(&host, nullptr);
        m_Services.Init(nullptr, &m_Library, 0);
        m_Services.InfoDialog(nullptr, false);
        platform::Window* info = WindowTitled(kProductName);
        CHILD_CHECK(info != nullptr);

        CHILD_CHECK(info->Click(*info->Find("updateButton")));
        platform::Window* update = WindowTitled(kUpdateTitle);
        CHILD_CHECK(update != nullptr);
        CHILD_CHECK(update->Find("messageBox")->text.rfind("Latest available version 3.1", 0) == 0);
        CHILD_CHECK(!update->Find("downloadButton")->hidden);
        int dark = 0;
        std::string why = ShotOf(*update, "update-window.png", "downloadButton", dark);
        CHILD_CHECK(why.empty());
        CHILD_CHECK(dark > 5);  // the button's title is drawn
        why = ShotOf(*update, "update-window.png", "messageBox", dark);
        CHILD_CHECK(dark > 50);  // and so is the message
        update->Click(*update->Find("cancelButton"));

        CHILD_CHECK(info->Click(*info->Find("gpuDetailsButton")));
        platform::Window* gpu = WindowTitled("GPU Information");
        CHILD_CHECK(gpu != nullptr);
        CHILD_CHECK(gpu->Find("messageBox")->text == "Video host does not support GPU.\n");
        why = ShotOf(*gpu, "gpu-window.png", "messageBox", dark);
        CHILD_CHECK(why.empty());
        CHILD_CHECK(dark > 20);
        m_Services.SetHost(nullptr, nullptr);
        SetUpdateServerAddress("");
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}
