// The desktop display module: windows, alerts and panels on a real X server
// (a private Xvfb), and the fall-back to the headless display whenever the
// module or the desktop is not usable. The display is chosen once per
// process, so every scenario runs in a child process of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "desktop/desktop_support.h"
#include "desktop_windows_fixture.h"
#include "platform/alert.h"
#include "platform/bundle.h"
#include "platform/display.h"
#include "platform/file_panel.h"
#include "platform/modal_session.h"
#include "platform/window_controller.h"
#include "platform/window_description.h"

namespace fs = std::filesystem;
using namespace desktop_test;

namespace {

const std::string kBundleLibrary = std::string(TAVRIN_BINARY_DIR) + "/TavrinPro.bundle/Contents/Linux/TavrinPro.so";
const std::string kResources = std::string(TAVRIN_SOURCE_DIR) + "/resources";

// Points the display loader at the built bundle's module and the X server.
void UseDesktop(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    platform::SetOwnModulePathForTesting(kBundleLibrary);
}

#define CHILD_CHECK(condition) \
    if (!(condition)) return std::string("failed: " #condition " at line ") + std::to_string(__LINE__)

template <class Predicate>
bool PumpUntil(Predicate done, int milliseconds = 8000) {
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

}  // namespace

TEST(DesktopDisplayFallback, HeadlessWheneverTheDesktopCannotServe) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    const fs::path folder = fs::path(::testing::TempDir()) / ("desktop-fallback-" + std::to_string(getpid()));
    fs::create_directories(folder);
    {
        std::ofstream corrupt(folder / "TavrinProUI.so");
        corrupt << "not a shared object";
    }
    // The real module cut short: its segments reach past the end of the
    // file, which dlopen would map and the first touch would fault on.
    fs::create_directories(folder / "truncated");
    fs::copy_file(fs::path(kBundleLibrary).parent_path() / "TavrinProUI.so", folder / "truncated" / "TavrinProUI.so");
    fs::resize_file(folder / "truncated" / "TavrinProUI.so", 20000);
    fs::create_directories(folder / "folder" / "TavrinProUI.so");
    struct Case {
        const char* name;
        const char* display;  // null: unset
        std::string module;   // the library the module is looked up beside
        bool loadGtk4;
        const char* line;  // what the one line says; null: silent
    } cases[] = {
        {"no display", nullptr, kBundleLibrary, false, nullptr},
        {"display without a server", ":9371", kBundleLibrary, false, "GTK could not open the display"},
        {"GTK 4 in the host", ":9371", kBundleLibrary, true, "GTK 4"},
        {"module missing", ":9371", (folder / "missing" / "TavrinPro.so").string(), false, "TavrinProUI.so"},
        {"module corrupt", ":9371", (folder / "TavrinPro.so").string(), false, "TavrinProUI.so"},
        {"module truncated", ":9371", (folder / "truncated" / "TavrinPro.so").string(), false, "TavrinProUI.so"},
        {"module a folder", ":9371", (folder / "folder" / "TavrinPro.so").string(), false, "TavrinProUI.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.loadGtk4 && dlopen("libgtk-4.so.1", RTLD_LAZY | RTLD_NOLOAD) == nullptr) {
            void* probe = dlopen("libgtk-4.so.1", RTLD_LAZY);
            if (probe == nullptr) {
                ADD_FAILURE() << "libgtk-4.so.1 is not installed";
                continue;
            }
            dlclose(probe);
        }
        const ChildResult result = RunInChild([&]() -> std::string {
            if (c.display != nullptr)
                setenv("DISPLAY", c.display, 1);
            else
                unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            platform::SetOwnModulePathForTesting(c.module);
            if (c.loadGtk4) CHILD_CHECK(dlopen("libgtk-4.so.1", RTLD_NOW | RTLD_GLOBAL) != nullptr);
            CHILD_CHECK(std::string(platform::ActiveDisplay().Name()) == "headless");
            CHILD_CHECK(&platform::ActiveDisplay() == &platform::Headless());
            const platform::Alert alert{"Header", "Message", "Okay", "", "", platform::AlertStyle::Informational};
            CHILD_CHECK(platform::DisplayAlert(alert) == platform::AlertResponse::NoAnswer);
            return {};
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "");
        const std::string prefix = "[Corvane] No desktop display";
        const std::size_t first = result.err.find(prefix);
        if (c.line == nullptr) {
            EXPECT_EQ(first, std::string::npos) << result.err;
        } else {
            ASSERT_NE(first, std::string::npos) << result.err;
            EXPECT_EQ(result.err.find(prefix, first + 1), std::string::npos) << "said more than once: " << result.err;
            EXPECT_NE(result.err.find(c.line), std::string::npos) << result.err;
        }
    }
    fs::remove_all(folder);
}

TEST_F(DesktopDisplay, ShowsTheModelAndSendsClicksAndCloseBack) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    const std::string server = m_Server.Name();
    const ChildResult result = RunInChild([&]() -> std::string {
        UseDesktop(server);
        CHILD_CHECK(std::string(platform::ActiveDisplay().Name()) == "GTK");
        auto controller = OpenInfoWindow("Desktop Test Window");
        CHILD_CHECK(controller != nullptr);
        platform::Window& model = *controller->window();
        std::vector<std::string> ids;
        CHILD_CHECK(PumpUntil([&] { return (ids = MappedWindowsTitled("Desktop Test Window")).size() == 1; }));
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
        CHILD_CHECK(PumpUntil([&] { return MappedWindowsTitled("Desktop Test Window").empty(); }));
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
        // The answers come from another process typing into the focused dialog.
        // Each command is one xdotool run; they run in order on one thread.
        auto type = [](std::vector<std::vector<std::string>> commands) {
            return std::thread([commands] {
                for (const auto& keys : commands) {
                    std::vector<std::string> argv = {"xdotool"};
                    argv.insert(argv.end(), keys.begin(), keys.end());
                    RunTool(argv);
                }
            });
        };

        // Escape does not end an alert; Return picks the default button.
        std::thread typist = type({{"search", "--sync", "--onlyvisible", "--name", "^Desktop Alert$", "windowfocus",
                                    "--sync", "sleep", "0.3", "key", "Escape", "sleep", "0.3", "key", "Return"}});
        const platform::Alert alert{"Desktop Alert", "Answer me", "Okay", "Cancel", "", platform::AlertStyle::Warning};
        const platform::AlertResponse answer = platform::DisplayAlert(alert);
        typist.join();
        CHILD_CHECK(answer == platform::AlertResponse::Default);

        // A typed name without the type gets it; Escape cancels.
        const platform::FilePanel save{platform::FilePanelKind::Save, folder.string(), "Preset.fxpunka", "fxpunka"};
        typist =
            type({{"search", "--sync", "--onlyvisible", "--name", "^Save$", "windowfocus", "--sync", "sleep", "0.5",
                   "key", "ctrl+a", "type", "--delay", "20", "chosen"},  // type takes every word after it
                  {"search", "--sync", "--onlyvisible", "--name", "^Save$", "windowfocus", "--sync", "key", "Return"}});
        platform::FilePanelAnswer chosen = platform::RunFilePanel(save);
        typist.join();
        CHILD_CHECK(chosen.ok);
        CHILD_CHECK(chosen.path == (folder / "chosen.fxpunka").string());

        typist = type({{"search", "--sync", "--onlyvisible", "--name", "^Open$", "windowfocus", "--sync", "sleep",
                        "0.5", "key", "Escape"}});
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

TEST_F(DesktopDisplay, OtherThreadsAndALostServerGetTheHeadlessDisplay) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    XvfbServer doomed;  // killed mid-session
    ASSERT_TRUE(doomed.Started()) << doomed.Why();
    const ChildResult result = RunInChild([&]() -> std::string {
        UseDesktop(doomed.Name());
        auto controller = OpenInfoWindow("Doomed Window");
        CHILD_CHECK(controller != nullptr);
        CHILD_CHECK(controller->window()->ShownOn() == &platform::ActiveDisplay());
        CHILD_CHECK(PumpUntil([&] { return MappedWindowsTitled("Doomed Window").size() == 1; }));

        // A render thread's alert is not put on the desktop.
        platform::AlertResponse fromThread = platform::AlertResponse::Default;
        std::thread([&] {
            fromThread = platform::DisplayAlert(platform::Alert{"From a thread", "", "Okay", "", "", {}});
        }).join();
        CHILD_CHECK(fromThread == platform::AlertResponse::NoAnswer);

        doomed.Kill();
        PumpUntil([] { return false; }, 300);
        controller->window()->Refresh();
        platform::ModalSession* session = platform::BeginModalSession(*controller->window());
        const int step = platform::RunModalSession(session);
        platform::EndModalSession(session);
        CHILD_CHECK(step == platform::kModalRunAborted);
        CHILD_CHECK(platform::DisplayAlert(platform::Alert{"After", "", "Okay", "", "", {}}) ==
                    platform::AlertResponse::NoAnswer);
        controller->close();
        controller.reset();
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// A render thread's assertion before anything was shown, in a host without
// GTK: answered headless at once (GTK is opened on the main thread only),
// and the desktop is not switched off by it: the window the main thread
// opens afterwards is on the screen.
TEST_F(DesktopDisplay, ARenderThreadFirstLeavesTheDesktopToTheMainThread) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    const std::string server = m_Server.Name();
    const ChildResult result = RunInChild([&]() -> std::string {
        UseDesktop(server);
        auto answer = std::make_shared<std::promise<platform::AlertResponse>>();
        std::future<platform::AlertResponse> answered = answer->get_future();
        std::thread([answer] {
            answer->set_value(platform::DisplayAlert(
                platform::Alert{"Assertion failed", "From a render thread", "Ignore", "Debug", "Abort", {}}));
        }).detach();
        CHILD_CHECK(answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        CHILD_CHECK(answered.get() == platform::AlertResponse::NoAnswer);
        CHILD_CHECK(std::string(platform::ActiveDisplay().Name()) == "GTK");
        auto controller = OpenInfoWindow("After The Render Thread");
        CHILD_CHECK(controller != nullptr);
        CHILD_CHECK(PumpUntil([&] { return MappedWindowsTitled("After The Render Thread").size() == 1; }));
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
    EXPECT_NE(result.err.find("[alert, no display: no answer] Assertion failed"), std::string::npos) << result.err;
}

// The X server killed under an open alert, save panel, modal window and
// window: the call returns its cancel answer within a few seconds, and the
// host's loop then waits for input instead of spinning on the dead
// connection (measured as processor time, not as speed).
TEST(DesktopDisplayLost, EveryOpenDialogEndsAndTheLoopDoesNotSpin) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    enum class Open { Alert, SavePanel, ModalWindow, Window };
    const fs::path folder = fs::path(::testing::TempDir()) / ("desktop-lost-" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (const Open what : {Open::Alert, Open::SavePanel, Open::ModalWindow, Open::Window}) {
        SCOPED_TRACE(int(what));
        XvfbServer doomed;
        if (!doomed.Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << doomed.Why();
        const ChildResult result = RunInChild(
            [&]() -> std::string {
                UseDesktop(doomed.Name());
                const std::string title = what == Open::Alert       ? "Doomed Alert"
                                          : what == Open::SavePanel ? "Save"
                                                                    : "Doomed Window";
                // Any window for the alert, whatever its title says.
                auto shown = [&] {
                    return what == Open::Alert ? !RunTool({"xdotool", "search", "--onlyvisible", "--name", "."}).empty()
                                               : !MappedWindowsTitled(title).empty();
                };
                std::atomic<bool> killed{false};
                std::chrono::steady_clock::time_point killedAt;
                // The server dies while the window sits open, not while it
                // is still being mapped and drawn.
                std::thread killer([&] {
                    for (int i = 0; i < 400 && !shown(); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(25));
                    std::this_thread::sleep_for(std::chrono::milliseconds(700));
                    doomed.Kill();
                    killedAt = std::chrono::steady_clock::now();
                    killed = true;
                });
                std::unique_ptr<RecordingController> controller;
                bool cancelled = false;
                switch (what) {
                    case Open::Alert:
                        cancelled = platform::DisplayAlert(platform::Alert{title, "", "Okay", "Cancel", "", {}}) ==
                                    platform::AlertResponse::NoAnswer;
                        break;
                    case Open::SavePanel:
                        cancelled =
                            !platform::RunFilePanel(platform::FilePanel{platform::FilePanelKind::Save, folder.string(),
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
                    case Open::Window:
                        controller = OpenInfoWindow(title);
                        while (!killed) HostLoopTurn(100);
                        cancelled = true;
                        break;
                }
                const auto returned = std::chrono::steady_clock::now();
                killer.join();
                CHILD_CHECK(cancelled);
                CHILD_CHECK(returned - killedAt < std::chrono::seconds(5));
                // The host goes on with its loop on the headless display.
                const double before = ProcessCpuSeconds();
                const auto until = returned + std::chrono::milliseconds(2000);
                while (std::chrono::steady_clock::now() < until) {
                    HostLoopTurn(100);
                    platform::ProcessPendingEvents();
                }
                const double used = ProcessCpuSeconds() - before;
                CHILD_CHECK(used < 0.5);
                if (controller) {
                    controller->close();
                    controller.reset();
                }
                return {};
            },
            20);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.error, "") << result.err;
    }
    fs::remove_all(folder);
}
