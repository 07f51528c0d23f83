// The desktop display: windows, alerts and panels shown by the display helper
// on a real X server (a private Xvfb), from any thread; the fall-back to the
// headless display whenever the helper or the desktop is not usable; and the
// display or the helper lost under an open dialog. The display is chosen
// once per process, so every scenario runs in a child process of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "desktop/desktop_support.h"
#include "desktop_windows_fixture.h"
#include "platform/alert.h"
#include "platform/bundle.h"
#include "platform/display.h"
#include "platform/file_panel.h"
#include "platform/modal_session.h"
#include "platform/remote_display.h"
#include "platform/window_controller.h"
#include "platform/window_description.h"

namespace fs = std::filesystem;
using namespace desktop_test;

namespace {

const std::string kBundleLibrary = std::string(TAVRIN_BINARY_DIR) + "/TavrinPro.bundle/Contents/Linux/TavrinPro.so";
const std::string kHelper = std::string(TAVRIN_BINARY_DIR) + "/TavrinPro.bundle/Contents/Linux/TavrinProUI";
const std::string kResources = std::string(TAVRIN_SOURCE_DIR) + "/resources";

template <class Predicate>
bool PumpUntil(Predicate done, int milliseconds = kStepDeadline) {
    return desktop_test::PumpUntil(platform::ProcessPendingEvents, done, milliseconds);
}

// A controller that records the actions it receives.
class RecordingController : public platform::WindowController {
public:
    std::vector<std::string> actions;
    bool PerformAction(const std::string& action, platform::Control* sender) override {
        actions.push_back(action);
        if (action == "cancel:") close();
        return platform::WindowController::PerformAction(action, sender) || true;
    }
};

std::unique_ptr<RecordingController> OpenInfoWindow(const std::string& title) {
    auto window = platform::LoadWindowDescription(kResources + "/Info.nib");
    if (!window) return nullptr;
    auto controller = std::make_unique<RecordingController>();
    controller->InitWithWindow(std::move(window));
    platform::Window* w = controller->window();
    w->title = title;
    w->Find("okButton")->text = "OK";
    w->Find("cancelButton")->text = "Cancel";
    w->Find("productLabel")->text = "TavrinPro";
    w->Find("knobsButton")->text = "Knobs Drag Vertical";
    w->Find("gpuDetailsButton")->hidden = true;
    w->Center();
    controller->showWindow(nullptr);
    return controller;
}

int DarkPixels(const Screenshot& shot, const Geometry& area) {
    int dark = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) {
            const unsigned char* p = shot.At(x, y);
            if (p[0] + p[1] + p[2] < 300) ++dark;
        }
    return dark;
}

void Click(const Geometry& area) {
    RunTool({"xdotool", "mousemove", "--sync", std::to_string(area.x + area.width / 2),
             std::to_string(area.y + area.height / 2), "click", "1"});
}

class DesktopDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_Server.Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << m_Server.Why();
    }
    XvfbServer m_Server;
};
using DesktopDisplayFallback = DesktopDisplay;

}  // namespace

// Whenever the desktop cannot serve (no display named, no X server, the
// helper damaged or missing), every request gets its headless answer at once,
// one line says why after the first request, the process lives on, and a
// helper that cannot start is not tried again before its back-off is over.
TEST_F(DesktopDisplayFallback, HeadlessWheneverTheDesktopCannotServe) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    const fs::path folder = fs::path(::testing::TempDir()) / ("desktop-fallback-" + std::to_string(getpid()));
    fs::remove_all(folder);
    // Each case's library in a folder of its own, its helper beside it.
    auto helperIn = [&](const std::string& name) {
        fs::create_directories(folder / name);
        return folder / name / "TavrinProUI";
    };
    {
        std::ofstream text(helperIn("text"));
        text << "not a program\n";
    }
    // The real helper cut short: the loader finds its segments past the end.
    fs::copy_file(kHelper, helperIn("truncated"));
    fs::resize_file(folder / "truncated" / "TavrinProUI", 20000);
    // The real helper's size with everything from byte 20,000 on zeroed.
    fs::copy_file(kHelper, helperIn("zeroed"));
    {
        const auto size = fs::file_size(kHelper);
        std::fstream zeroed(folder / "zeroed" / "TavrinProUI", std::ios::in | std::ios::out | std::ios::binary);
        zeroed.seekp(20000);
        const std::string zeros(std::size_t(size - 20000), '\0');
        zeroed.write(zeros.data(), std::streamsize(zeros.size()));
    }
    fs::create_directories(helperIn("folder"));
    fs::create_directories(folder / "missing");
    for (const char* name : {"text", "truncated", "zeroed"})
        fs::permissions(folder / name / "TavrinProUI", fs::perms::owner_all, fs::perm_options::add);

    const std::string server = m_Server.Name();
    struct Case {
        const char* name;
        const char* display;  // null: unset
        std::string library;  // the helper is looked up beside it
        const char* line;     // what the one line says; null: silent
    } cases[] = {
        {"no display", nullptr, kBundleLibrary, nullptr},
        {"display without a server", ":9371", kBundleLibrary, "GTK could not open the display"},
        {"helper not a program", server.c_str(), (folder / "text" / "TavrinPro.so").string(), "TavrinProUI"},
        {"helper cut short", server.c_str(), (folder / "truncated" / "TavrinPro.so").string(), "the display helper"},
        {"helper zeroed from byte 20000", server.c_str(), (folder / "zeroed" / "TavrinPro.so").string(),
         "the display helper"},
        {"helper missing", server.c_str(), (folder / "missing" / "TavrinPro.so").string(), "TavrinProUI"},
        {"helper a folder", server.c_str(), (folder / "folder" / "TavrinPro.so").string(), "TavrinProUI"},
    };
    const std::string kFailed = "[Corvane] No desktop display, windows stay headless: ";
    const std::string kMore = "--- more requests ---\n";
    const std::string kTook = "--- milliseconds: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = RunInChild([&]() -> std::string {
            if (c.display != nullptr)
                setenv("DISPLAY", c.display, 1);
            else
                unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            platform::SetOwnModulePathForTesting(c.library);
            const platform::Alert alert{"Header", "Message", "Okay", "", "", platform::AlertStyle::Informational};
            const auto began = std::chrono::steady_clock::now();
            CHILD_CHECK(platform::DisplayAlert(alert) == platform::AlertResponse::NoAnswer);
            std::fputs(kMore.c_str(), stderr);
            // Every kind of request, more than the starts allowed.
            for (int round = 0; round < 2; ++round) {
                const platform::FilePanel save{platform::FilePanelKind::Save, "/tmp", "a.fxpunka", "fxpunka"};
                CHILD_CHECK(!platform::RunFilePanel(save).ok);
                auto controller = OpenInfoWindow("Fallback Window");
                CHILD_CHECK(controller != nullptr && controller->window()->IsVisible());
                CHILD_CHECK(!controller->window()->ShownOn()->OnScreen(*controller->window()));
                controller->close();
                CHILD_CHECK(platform::DisplayAlert(alert) == platform::AlertResponse::NoAnswer);
            }
            if (c.display == nullptr) CHILD_CHECK(&platform::ActiveDisplay() == &platform::Headless());
            const auto took = std::chrono::steady_clock::now() - began;
            std::fprintf(stderr, "%s%lld\n", kTook.c_str(),
                         (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
            return {};
        });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.error, "") << result.err;
        const std::size_t more = result.err.find(kMore);
        ASSERT_NE(more, std::string::npos) << result.err;
        const std::string first = result.err.substr(0, more);
        if (c.line == nullptr) {
            EXPECT_EQ(result.err.find("[Corvane]"), std::string::npos) << result.err;
            continue;
        }
        // One line for the first request, saying when the next start may
        // be; one per start after it. A start is tried again only once its
        // back-off (1 s, doubled for each failure in a row) is over, so a
        // burst of requests over `took` gives at most 1 + k starts, where
        // the k-th retry comes 2^k - 1 seconds after the first failure.
        EXPECT_EQ(Count(first, kFailed), 1) << result.err;
        EXPECT_NE(first.find(c.line), std::string::npos) << result.err;
        EXPECT_NE(first.find("; the next start waits 1 s"), std::string::npos) << result.err;
        const std::size_t took = result.err.find(kTook);
        ASSERT_NE(took, std::string::npos) << result.err;
        const long long seconds = std::stoll(result.err.substr(took + kTook.size())) / 1000;
        int starts = 1;
        while ((1LL << starts) - 1 <= seconds) ++starts;
        EXPECT_GE(Count(result.err, kFailed), 1) << result.err;
        EXPECT_LE(Count(result.err, kFailed), starts) << result.err;
    }
    fs::remove_all(folder);
}

TEST_F(DesktopDisplay, ShowsTheModelAndSendsClicksAndCloseBack) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    const std::string server = m_Server.Name();
    const ChildResult result = RunInChild([&]() -> std::string {
        UseDesktop(server);
        CHILD_CHECK(std::string(platform::ActiveDisplay().Name()) == "desktop");
        // A title in Latin-1, as some hosts' texts come, shows as such.
        auto controller = OpenInfoWindow("Desktop Test Window Caf\xE9");
        CHILD_CHECK(controller != nullptr);
        platform::Window& model = *controller->window();
        std::vector<std::string> ids;
        CHILD_CHECK(
            PumpUntil([&] { return (ids = MappedWindowsTitled("Desktop Test Window Caf\u00E9")).size() == 1; }));
        Geometry window;
        CHILD_CHECK(WindowGeometry(ids[0], window));
        CHILD_CHECK(window.width == int(model.contentFrame.width) && window.height == int(model.contentFrame.height));
        PumpUntil([] { return false; }, 500);  // let it draw

        // The screenshot shows the OK button's label where the model puts
        // the button, and nothing in the empty band above it.
        Screenshot shot;
        CHILD_CHECK(TakeScreenshot(shot));
        fs::create_directories(fs::path(TAVRIN_BINARY_DIR) / "screenshots");
        WritePng(shot, std::string(TAVRIN_BINARY_DIR) + "/screenshots/info-window.png");
        const platform::Control& ok = *model.Find("okButton");
        const Geometry okArea = ControlOnScreen(window, model, ok.frame);
        platform::Rect empty = ok.frame;
        empty.y = ok.frame.Top() + 4;  // between the OK button and the update button's band
        empty.height = 20;
        CHILD_CHECK(DarkPixels(shot, okArea) > 5);
        CHILD_CHECK(DarkPixels(shot, ControlOnScreen(window, model, empty)) == 0);

        // A click on a check box toggles it in the model; a click on OK
        // sends its action.
        const int before = model.Find("knobsButton")->state;
        Click(ControlOnScreen(window, model, model.Find("knobsButton")->frame));
        CHILD_CHECK(PumpUntil([&] { return model.Find("knobsButton")->state != before; }));
        Click(okArea);
        CHILD_CHECK(PumpUntil([&] { return !controller->actions.empty() && controller->actions.back() == "ok:"; }));

        // The close button of the title bar closes as cancel: does.
        RequestClose(ids[0]);
        CHILD_CHECK(PumpUntil([&] { return !controller->actions.empty() && controller->actions.back() == "cancel:"; }));
        CHILD_CHECK(PumpUntil([&] { return MappedWindowsTitled("Desktop Test Window Caf\u00E9").empty(); }));
        CHILD_CHECK(!model.IsVisible());
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

TEST_F(DesktopDisplay, AlertAndSavePanelAnsweredFromTheKeyboard) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    const std::string server = m_Server.Name();
    const fs::path folder = fs::path(::testing::TempDir()) / ("desktop-panel-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const ChildResult result = RunInChild([&]() -> std::string {
        UseDesktop(server);
        // The answers come from a person at the keyboard: each step focuses
        // the window titled `title` and types into whatever has the focus, as
        // real keys do. (Keys aimed at a window that xdotool searched for are
        // synthetic events, which the file chooser ignores.)
        auto type = [](std::string title, std::vector<std::vector<std::string>> steps) {
            return std::thread([title, steps] {
                for (const auto& keys : steps) {
                    const std::string id = WaitForWindow(title, [] {});
                    if (id.empty()) return;
                    std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", id, "sleep", "0.3"};
                    argv.insert(argv.end(), keys.begin(), keys.end());
                    RunTool(argv);
                }
            });
        };

        // Escape answers an alert as its second button (Cancel), Return as
        // its default. Its Latin-1 title shows as such.
        const platform::Alert alert{"Desktop Alert Caf\xE9",      "Answer me", "Okay", "Cancel", "",
                                    platform::AlertStyle::Warning};
        for (const auto& [key, expected] : {std::pair{"Escape", platform::AlertResponse::Alternate},
                                            std::pair{"Return", platform::AlertResponse::Default}}) {
            std::thread typist = type("Desktop Alert Caf\u00E9", {{"key", key}});
            const platform::AlertResponse answer = platform::DisplayAlert(alert);
            typist.join();
            if (answer != expected) return std::string(key) + " gave answer " + std::to_string(int(answer));
        }

        // A typed name without the type gets it.
        const platform::FilePanel save{platform::FilePanelKind::Save, folder.string(), "Preset.fxpunka", "fxpunka"};
        std::thread typist = type("Save", {{"key", "ctrl+a", "type", "--delay", "20", "chosen"},  // type takes every word after it
                               {"key", "Return"}});
        platform::FilePanelAnswer chosen = platform::RunFilePanel(save);
        typist.join();
        CHILD_CHECK(chosen.ok);
        CHILD_CHECK(chosen.path == (folder / "chosen.fxpunka").string());

        // Escape cancels, also in an open panel after a save panel.
        typist = type("Open", {{"key", "Escape"}});
        const platform::FilePanel open{platform::FilePanelKind::Open, folder.string(), "", "fxpunka"};
        const platform::FilePanelAnswer cancelled = platform::RunFilePanel(open);
        typist.join();
        CHILD_CHECK(!cancelled.ok && cancelled.path.empty());
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
    fs::remove_all(folder);
}

// Any thread may ask: a render thread's assertion is put on the desktop and
// answered there (Return picks the default button) while the main thread,
// turning no loop, is blocked joining that thread; the main thread's window
// afterwards is on the screen too.
TEST_F(DesktopDisplay, ARenderThreadsAlertIsAnsweredWhileTheMainThreadJoinsIt) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    const std::string server = m_Server.Name();
    const ChildResult result = RunInChild([&]() -> std::string {
        UseDesktop(server);
        // A person reads the alert and presses Return.
        std::thread user([] {
            std::vector<std::string> ids;
            desktop_test::PumpUntil([] {}, [&] { return (ids = MappedWindowsTitled("Assertion failed")).size() == 1; });
            if (ids.size() == 1) RunTool({"xdotool", "windowfocus", "--sync", ids[0], "sleep", "0.3", "key", "Return"});
        });
        platform::AlertResponse answer = platform::AlertResponse::NoAnswer;
        std::thread render([&] {
            answer = platform::DisplayAlert(
                platform::Alert{"Assertion failed", "From a render thread", "Ignore", "Debug", "Abort", {}});
        });
        render.join();
        user.join();
        CHILD_CHECK(answer == platform::AlertResponse::Default);
        CHILD_CHECK(MappedWindowsTitled("Assertion failed").empty());

        auto controller = OpenInfoWindow("After The Render Thread");
        CHILD_CHECK(controller != nullptr);
        CHILD_CHECK(PumpUntil([&] { return MappedWindowsTitled("After The Render Thread").size() == 1; }));
        CHILD_CHECK(Desktop() != nullptr && Desktop()->OnScreen(*controller->window()));
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
    EXPECT_EQ(result.err.find("no display"), std::string::npos) << result.err;
}

// Modal sessions on a worker thread while the main thread turns the host's
// GLib loop, as a GTK host has them: a person answers each with Return (its
// OK button, whose action closes the window and stops the session with 1).
// Every session answers 1, whichever thread read the key.
TEST_F(DesktopDisplay, ModalSessionsOnAWorkerThreadAnswerWhatThePersonPressedWhileTheLoopTurnsOnTheMainThread) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    const std::string server = m_Server.Name();
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            UseDesktop(server);
            CHILD_CHECK(HostLoopTurn(0));  // the host has GLib before the display starts
            class OkController : public platform::WindowController {
            public:
                bool PerformAction(const std::string& action, platform::Control*) override {
                    close();
                    platform::StopModalWithCode(action == "ok:" ? 1 : 0);
                    return true;
                }
            };
            constexpr int kSessions = 40;
            std::vector<int> codes;
            std::atomic<bool> done{false};
            std::thread worker([&] {
                for (int i = 0; i < kSessions; ++i) {
                    auto window = platform::LoadWindowDescription(kResources + "/Info.nib");
                    if (!window) break;
                    OkController controller;
                    controller.InitWithWindow(std::move(window));
                    platform::Window& model = *controller.window();
                    model.title = "Modal Session " + std::to_string(i);
                    model.Find("okButton")->text = "OK";
                    model.Center();
                    // The person: Return once the window is up.
                    std::thread person([title = model.title] {
                        const std::string id = WaitForWindow(title, [] {});
                        if (!id.empty()) RunTool({"xdotool", "windowfocus", "--sync", id, "sleep", "0.2", "key", "Return"});
                    });
                    platform::ModalSession* session = platform::BeginModalSession(model);
                    int code = platform::kModalRunContinues;
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepDeadline);
                    while ((code = platform::RunModalSession(session)) == platform::kModalRunContinues &&
                           std::chrono::steady_clock::now() < deadline)
                        platform::ProcessPendingEvents();
                    platform::EndModalSession(session);
                    person.join();
                    codes.push_back(code);
                }
                done = true;
            });
            while (!done) HostLoopTurn(10);
            worker.join();
            CHILD_CHECK(codes.size() == std::size_t(kSessions));
            std::string wrong;
            for (int i = 0; i < kSessions; ++i)
                if (codes[i] != 1) wrong += " session " + std::to_string(i) + ": " + std::to_string(codes[i]);
            return wrong.empty() ? std::string() : "answers other than OK (aborted is -1001):" + wrong;
        },
        600);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

namespace {

enum class Open { Alert, SavePanel, ModalWindow, Window };
enum class Lost { XServer, Helper };

const char* Name(Open what) {
    switch (what) {
        case Open::Alert:
            return "alert";
        case Open::SavePanel:
            return "save panel";
        case Open::ModalWindow:
            return "modal window";
        case Open::Window:
            return "window";
    }
    return "";
}

// In a child: puts up `what`, ends the X server or the helper (SIGKILL)
// under it while it sits open, and checks that the call returns its
// headless or cancel answer within `limit` of the end, that the process then
// turns its GLib loop without spinning, and what a later request does: with
// the server gone it starts a helper that fails; after the helper alone
// died, a new helper shows the window.
std::string LoseUnder(Open what, Lost lost, XvfbServer& server, const fs::path& folder,
                      std::chrono::milliseconds limit) {
    UseDesktop(server.Name());
    HostLoopTurn(0);  // the host has GLib before the display starts
    const std::string title = what == Open::SavePanel ? "Save" : std::string("Doomed ") + Name(what);
    pid_t helper = -1;
    std::atomic<bool> ended{false};
    std::chrono::steady_clock::time_point endedAt;
    // The end comes while the dialog sits open, not while it is mapped.
    std::thread killer([&] {
        desktop_test::PumpUntil([] {}, [&] { return !MappedWindowsTitled(title).empty(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        helper = Desktop() != nullptr ? Desktop()->HelperPid() : -1;
        if (lost == Lost::XServer)
            server.Kill();
        else if (helper > 0)
            kill(helper, SIGKILL);
        endedAt = std::chrono::steady_clock::now();
        ended = true;
    });
    std::unique_ptr<RecordingController> controller;
    bool cancelled = false;
    switch (what) {
        case Open::Alert:
            cancelled = platform::DisplayAlert(platform::Alert{title, "", "Okay", "Cancel", "", {}}) ==
                        platform::AlertResponse::NoAnswer;
            break;
        case Open::SavePanel:
            cancelled = !platform::RunFilePanel(platform::FilePanel{platform::FilePanelKind::Save, folder.string(),
                                                                    "a.fxpunka", "fxpunka"})
                             .ok;
            break;
        case Open::ModalWindow: {
            controller = OpenInfoWindow(title);
            platform::ModalSession* session = platform::BeginModalSession(*controller->window());
            int code = platform::kModalRunContinues;
            while ((code = platform::RunModalSession(session)) == platform::kModalRunContinues)
                platform::ProcessPendingEvents();
            platform::EndModalSession(session);
            cancelled = code == platform::kModalRunAborted;
            break;
        }
        case Open::Window: {
            // Only the host's loop runs: it learns of the end through it.
            controller = OpenInfoWindow(title);
            platform::Display& desktop = *controller->window()->ShownOn();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepDeadline);
            while ((!ended || desktop.OnScreen(*controller->window())) && std::chrono::steady_clock::now() < deadline)
                HostLoopTurn(100);
            cancelled = !desktop.OnScreen(*controller->window());
            break;
        }
    }
    const auto returned = std::chrono::steady_clock::now();
    killer.join();
    CHILD_CHECK(ended);
    CHILD_CHECK(cancelled);
    CHILD_CHECK(returned - endedAt < limit);
    if (controller) CHILD_CHECK(controller->window()->IsVisible());  // it stays in the model

    // The host goes on with its loop, which waits instead of spinning.
    ProcessorShare use(getpid());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (std::chrono::steady_clock::now() < until) {
        HostLoopTurn(100);
        platform::ProcessPendingEvents();
        use.Sample();
    }
    if (use.Spins()) return "the loop spins: the process wanted " + use.Text();

    std::fputs("--- a later request ---\n", stderr);
    if (lost == Lost::XServer) {
        CHILD_CHECK(platform::DisplayAlert(platform::Alert{"After", "", "Okay", "", "", {}}) ==
                    platform::AlertResponse::NoAnswer);
    } else {
        auto after = OpenInfoWindow("After The Helper");
        CHILD_CHECK(after != nullptr);
        CHILD_CHECK(PumpUntil([&] { return MappedWindowsTitled("After The Helper").size() == 1; }));
        CHILD_CHECK(Desktop() != nullptr && Desktop()->Connected());
        CHILD_CHECK(Desktop()->HelperPid() > 0 && Desktop()->HelperPid() != helper);
        CHILD_CHECK(Desktop()->OnScreen(*after->window()));
        after->close();
    }
    if (controller) controller->close();
    return {};
}

}  // namespace

// The X server killed, or the helper killed with SIGKILL, under an open
// alert, save panel, modal window and window: the call returns its headless
// or cancel answer (within 5 s of a lost server, at once for a killed
// helper), one line says why, the host's loop then waits for input instead
// of spinning (measured as processor time, not as speed), and a later
// request starts a helper again.
TEST(DesktopDisplayLost, EveryOpenDialogEndsAndTheLoopDoesNotSpin) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    const fs::path folder = fs::path(::testing::TempDir()) / ("desktop-lost-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string kEnded = "[Corvane] The desktop display ended, windows stay headless: ";
    const std::string kFailed = "[Corvane] No desktop display, windows stay headless: ";
    for (const Lost lost : {Lost::XServer, Lost::Helper}) {
        for (const Open what : {Open::Alert, Open::SavePanel, Open::ModalWindow, Open::Window}) {
            SCOPED_TRACE(
                std::string(lost == Lost::XServer ? "X server killed under the " : "helper killed under the ") +
                Name(what));
            XvfbServer server;
            if (!server.Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << server.Why();
            const auto limit = std::chrono::milliseconds(lost == Lost::XServer ? 5000 : kAtOnceDeadline);
            const ChildResult result = RunInChild([&] { return LoseUnder(what, lost, server, folder, limit); });
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.error, "") << result.err;
            const std::size_t later = result.err.find("--- a later request ---");
            if (later == std::string::npos) {
                ADD_FAILURE() << "no later request: " << result.err;
                continue;
            }
            const std::string during = result.err.substr(0, later), after = result.err.substr(later);
            EXPECT_EQ(Count(during, kEnded), 1) << result.err;
            EXPECT_NE(during.find(kEnded + (lost == Lost::XServer ? "the display went away"
                                                                  : "the display helper was ended by signal 9")),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(Count(during, kFailed), 0) << result.err;
            // With the server gone, the later request's helper cannot open it.
            EXPECT_EQ(Count(after, kFailed), lost == Lost::XServer ? 1 : 0) << result.err;
            EXPECT_EQ(Count(after, kEnded), 0) << result.err;
        }
    }
    fs::remove_all(folder);
}
