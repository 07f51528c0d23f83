// The windows on a real display (a private Xvfb with a window manager): the
// update and graphics-support windows opened from the information window as
// a user would, the information window's layout with rows hidden, every
// shipped text whole in its control, and the forced-processor warning.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/version.h"
#include "desktop/desktop_support.h"
#include "desktop_windows_fixture.h"
#include "loopback_http_server.h"
#include "platform/alert.h"
#include "platform/display.h"
#include "platform/http.h"
#include "platform/modal_session.h"
#include "services/check_update.h"

namespace {

namespace fs = std::filesystem;
using namespace desktop_test;
using loopback_test::HttpAnswer;
using loopback_test::LoopbackHttpServer;

// The update window's title, by which its mapped X window and its model are both looked up.
const char* const kUpdateTitle = "Update Corvane Tavrin Pro for Mac";
// The loopback server's answer: a newer build 3.1 with a download path, which makes the update
// window show its download button and a message that begins "Latest available version 3.1".
const char* const kNewer = R"(<Version>
  <Download Path="http://downloads.invalid/TavrinPro-3.1.dmg"/>
  <Build Version="3.1"><Fix Date="150115" NLE="All" String="Flashes at the first frame are found"/></Build>
</Version>)";

// Waits with the platform's own event processing as the pump, so the child's windows keep being
// drawn and answered while the condition is polled; false when the deadline passes first.
template <class Predicate>
bool PumpUntil(Predicate done, int milliseconds = kStepDeadline) {
    return desktop_test::PumpUntil(platform::ProcessPendingEvents, done, milliseconds);
}

// Counts the pixels of a control's area that `test` picks.
template <class Test>
int PixelsWhere(const Screenshot& shot, const Geometry& window, const platform::Window& model,
                const platform::Rect& frame, Test test) {
    // Each pixel adds what `test` returns, so a bool predicate yields a count; the control's model
    // frame is first turned into screen coordinates with ControlOnScreen.
    int count = 0;
    const Geometry area = ControlOnScreen(window, model, frame);
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) count += test(shot.At(x, y));
    return count;
}

int DarkPixels(const Screenshot& shot, const Geometry& window, const platform::Window& model,
               const platform::Rect& frame) {
    // A pixel is dark when its red, green and blue sum below 300: black text (0+0+0) counts, white
    // (765) does not, and an even grey of 100 each (300) just misses.
    return PixelsWhere(shot, window, model, frame, [](const unsigned char* p) { return p[0] + p[1] + p[2] < 300; });
}

// Saves the screen as `file` among the test's screenshots.
bool Screen(Screenshot& shot, const std::string& file) {
    // Fails only when the screen cannot be captured; the directory is created on each call, which
    // does nothing when it already exists.
    if (!TakeScreenshot(shot)) return false;
    fs::create_directories(fs::path(TAVRIN_BINARY_DIR) / "screenshots");
    WritePng(shot, std::string(TAVRIN_BINARY_DIR) + "/screenshots/" + file);
    return true;
}

// Waits for the window on the screen, saves a screenshot and counts the
// dark (text) pixels inside a control.
std::string ShotOf(const platform::Window& model, const std::string& file, const char* outlet, int& dark) {
    // Exactly one mapped window must carry the title, so a second window with that name counts as
    // not mapped rather than letting the wrong one be measured.
    std::vector<std::string> ids;
    if (!PumpUntil([&] { return (ids = MappedWindowsTitled(model.title)).size() == 1; })) return "not mapped";
    Geometry window;
    if (!WindowGeometry(ids[0], window)) return "no geometry";
    // A fixed half second lets the window manager place the window and the helper draw it before
    // the capture; `dark` is set only when an empty reason is returned.
    PumpUntil([] { return false; }, 500);
    Screenshot shot;
    if (!Screen(shot, file)) return "no screenshot";
    dark = DarkPixels(shot, window, model, model.Find(outlet)->frame);
    return {};
}

using DesktopWindows = DesktopWindowsFixture;

}  // namespace

// Opens the update and graphics-support windows from the information window, checks their texts in
// the model and that those texts are actually drawn on the screen.
TEST_F(DesktopWindows, UpdateAndGraphicsWindowsShowTheirText) {
    MakeBundle();
    const ChildResult result = RunInChild([&]() -> std::string {
        CHILD_CHECK(UseRealDisplay().empty());

        LoopbackHttpServer http(HttpAnswer(kNewer));
        CHILD_CHECK(http.Started());
        window_test::RegisteredHost registered(m_Services);
        platform::Window* info = OpenInfoWithUpdateServer(http.Address());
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
        // Cancel closes the update window before the graphics-support window is opened.
        update->Click(*update->Find("cancelButton"));

        CHILD_CHECK(info->Click(*info->Find("gpuDetailsButton")));
        platform::Window* gpu = WindowTitled("GPU Information");
        CHILD_CHECK(gpu != nullptr);
        // The model's report must be exactly this one line with its newline before its pixels are
        // counted.
        CHILD_CHECK(gpu->Find("messageBox")->text == "Video host does not support GPU.\n");
        why = ShotOf(*gpu, "gpu-window.png", "messageBox", dark);
        CHILD_CHECK(why.empty());
        CHILD_CHECK(dark > 20);
        // Clears the update server address so that later tests in this process do not use the
        // loopback server.
        SetUpdateServerAddress("");
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// Checks the full information window for an unselected version line, then the window with rows
// hidden for its smaller height and its drawn top.
TEST_F(DesktopWindows, InformationWindowOpensUnselectedAndShrinksWithItsRows) {
    MakeBundle();
    const ChildResult result = RunInChild([&]() -> std::string {
        CHILD_CHECK(UseRealDisplay().empty());
        // Every row: the selectable version line opens without a highlighted
        // selection (the theme's selection is a saturated blue).
        m_Services.InfoDialog(nullptr, false);
        platform::Window* info = WindowTitled(kProductName);
        CHILD_CHECK(info != nullptr);
        std::vector<std::string> ids;
        CHILD_CHECK(PumpUntil([&] { return (ids = MappedWindowsTitled(kProductName)).size() == 1; }));
        Geometry shown;
        CHILD_CHECK(WindowGeometry(ids[0], shown));
        PumpUntil([] { return false; }, 500);
        Screenshot shot;
        CHILD_CHECK(Screen(shot, "info-window-full.png"));
        const platform::Rect version = info->Find("versionLabel")->frame;
        // (Selected text is drawn light on the highlight, so this comes first.)
        CHILD_CHECK(PixelsWhere(shot, shown, *info, version,
                                [](const unsigned char* p) { return p[2] > 150 && p[2] > p[0] + 80; }) == 0);
        // More than 20 dark pixels shows the version text itself is drawn, in dark rather than
        // selected colours.
        CHILD_CHECK(DarkPixels(shot, shown, *info, version) > 20);

        // The knob, overscan and processor rows hidden: the window is as
        // high as the collapsed frame, and its top shows the product name
        // rather than an empty band.
        m_Services.SetInfoDialogOptions(0x22, true);
        m_Services.InfoDialog(nullptr, true);
        info = WindowTitled(kProductName);
        CHILD_CHECK(info != nullptr && info->IsVisible());
        // Hiding the rows must take the model's height below 230.
        CHILD_CHECK(info->frame.height < 330 - 100);
        // The X window must reach the model's height rounded to the nearest pixel, e.g. a frame of
        // 212.4 needs 212 and one of 212.6 needs 213.
        CHILD_CHECK(PumpUntil([&] {
            return (ids = MappedWindowsTitled(kProductName)).size() == 1 && WindowGeometry(ids[0], shown) &&
                   shown.height == int(info->frame.height + 0.5);
        }));
        CHILD_CHECK(shown.width == int(info->frame.width + 0.5));
        PumpUntil([] { return false; }, 500);
        CHILD_CHECK(Screen(shot, "info-window-collapsed.png"));
        // Dark pixels in the product label show the name is drawn at the top rather than an empty
        // band.
        CHILD_CHECK(DarkPixels(shot, shown, *info, info->Find("productLabel")->frame) > 20);
        CHILD_CHECK(DarkPixels(shot, shown, *info, info->Find("updateButton")->frame) > 5);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// Measures every visible, non-empty control that is not a text view against the width its text
// needs at the desktop font, in all three windows at once.
TEST_F(DesktopWindows, EveryShippedTextFitsItsControl) {
    MakeBundle();
    // The server is started before RunInChild, so its address is handed to the child and a start
    // failure stops the test in the parent.
    LoopbackHttpServer http(HttpAnswer(kNewer));
    ASSERT_TRUE(http.Started());
    const ChildResult result = RunInChild([&]() -> std::string {
        CHILD_CHECK(UseRealDisplay().empty());
        // The shipped product's texts, every row shown, and the update and
        // graphics windows with everything they can show.
        m_Services.SetProductInfo(kProductName, &g_VersionInf);
        window_test::RegisteredHost registered(m_Services);
        platform::Window* info = OpenInfoWithUpdateServer(http.Address());
        CHILD_CHECK(info != nullptr);
        CHILD_CHECK(info->Click(*info->Find("updateButton")));
        CHILD_CHECK(info->Click(*info->Find("gpuDetailsButton")));

        std::string cut;
        int measured = 0;
        // One window for each shipped description.
        const char* const titles[] = {kProductName, kUpdateTitle, "GPU Information"};
        std::size_t descriptions = 0;
        // Counts the shipped .nib descriptions; the check below makes a new description fail this
        // test until its window title is added to `titles`.
        for (const auto& entry : fs::directory_iterator(fs::path(TAVRIN_SOURCE_DIR) / "resources"))
            descriptions += entry.path().extension() == ".nib";
        CHILD_CHECK(descriptions == std::size(titles));
        for (const char* title : titles) {
            const platform::Window* window = WindowTitled(title);
            CHILD_CHECK(window != nullptr && window->IsVisible());
            CHILD_CHECK(PumpUntil([&] { return MappedWindowsTitled(title).size() == 1; }));
            // NeededWidths is empty for a window not shown on the desktop, which the final
            // measured count catches.
            for (const auto& [outlet, needed] : NeededWidths(*window)) {
                const platform::Control* control = window->Find(outlet);
                if (control == nullptr || control->hidden || control->text.empty() ||
                    control->kind == platform::ControlKind::TextView)
                    continue;
                ++measured;
                // Widths compare after rounding, e.g. a need of 121 against a frame of 120.4
                // (rounded to 120) is reported as cut.
                if (needed > int(control->frame.width + 0.5))
                    cut += outlet + " \"" + control->text + "\" needs " + std::to_string(needed) + " of " +
                           std::to_string(int(control->frame.width + 0.5)) + "; ";
            }
        }
        PumpUntil([] { return false; }, 500);
        Screenshot shot;
        Screen(shot, "shipped-texts.png");
        SetUpdateServerAddress("");
        CHILD_CHECK(measured >= 12);
        // The list of cut texts becomes the child's error, so any too-narrow control fails the
        // EXPECT on result.error with the details.
        return cut;
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// Clicks OK with the processor forced for all, and from a second thread acts as a user on the
// warning that OK waits on, checking its title and its amber icon.
TEST_F(DesktopWindows, ForcedProcessorWarningHasAShortTitleAndReadableText) {
    MakeBundle();
    const ChildResult result = RunInChild([&]() -> std::string {
        CHILD_CHECK(UseRealDisplay().empty());
        m_Services.SetHostInfo(HostInfo{"Caf\xE9 Studio", "", 0, 0});  // Latin-1, as some hosts send it
        m_Services.InfoDialog(nullptr, false);
        platform::Window* info = WindowTitled(kProductName);
        CHILD_CHECK(info != nullptr);
        std::vector<std::string> infoIds;
        CHILD_CHECK(PumpUntil([&] { return (infoIds = MappedWindowsTitled(kProductName)).size() == 1; }));
        const std::string infoId = infoIds[0];

        // While OK waits on the warning, a user reads it and presses Return.
        struct Seen {
            bool found = false;
            int warm = 0;
            std::string sentenceTitles;
        } seen;
        // This thread pumps nothing: the main thread is inside the OK click's wait and keeps
        // processing the windows' events.
        std::thread user([&seen, &infoId] {
            std::vector<std::string> ids;
            // The warning carries the product name as its title, so a second such window besides
            // the information window means it has appeared.
            desktop_test::PumpUntil([] {}, [&] { return (ids = MappedWindowsTitled(kProductName)).size() >= 2; });
            // No visible window may have the warning's sentence in its title; the check after join
            // requires this search to find nothing.
            seen.sentenceTitles = RunTool({"xdotool", "search", "--onlyvisible", "--name", "GPU changes"});
            std::string alertId;
            // Whichever mapped id is not the information window's is taken as the warning.
            for (const std::string& id : ids)
                if (id != infoId) alertId = id;
            Geometry alert;
            if (alertId.empty()) {
                // Not titled as it should be: answer it anyway (it has the
                // focus), so the test ends.
                RunTool({"xdotool", "key", "Return"});
            } else if (WindowGeometry(alertId, alert)) {
                seen.found = true;
                // Gives the warning time to be drawn before its pixels are counted.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                Screenshot shot;
                if (Screen(shot, "forced-processor-warning.png"))
                    for (int y = alert.y; y < alert.y + alert.height; ++y)
                        for (int x = alert.x; x < alert.x + alert.width; ++x) {
                            const unsigned char* p = shot.At(x, y);
                            seen.warm += p[0] > 200 && p[1] > 100 && p[2] < 90;  // the warning icon's amber
                        }
                // Activates the warning so Return reaches it and answers it, which lets the main
                // thread's OK click return.
                RunTool({"xdotool", "windowactivate", "--sync", alertId, "key", "Return"});
            }
        });
        // OK's result is not checked because it returns only after the user thread has answered
        // the warning.
        CHILD_CHECK(info->Click(*info->Find("gpuForAllButton")));
        info->Click(*info->Find("okButton"));
        user.join();
        CHILD_CHECK(seen.found);
        CHILD_CHECK(seen.sentenceTitles.empty());
        CHILD_CHECK(seen.warm > 50);
        // After the warning is answered, OK closes the information window.
        CHILD_CHECK(!info->IsVisible());
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
    // The Latin-1 host name must not produce an "Invalid UTF-8" message in the child's error
    // output.
    EXPECT_EQ(result.err.find("Invalid UTF-8"), std::string::npos) << result.err;
}
