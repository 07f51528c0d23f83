// The desktop display's client against a stand-in helper that speaks the
// protocol without a screen: how the helper is started and ended, what it
// inherits, how answers and window actions come back, and what the client
// does with a helper that misbehaves or dies.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/alert.h"
#include "platform/display.h"
#include "platform/file_panel.h"
#include "platform/modal_session.h"
#include "platform/remote_display.h"
#include "platform/window_model.h"

namespace fs = std::filesystem;

namespace {

// A desktop named for the client, a mode for the stand-in and a log of its
// starts, for one test.
class RemoteDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Log = fs::path(::testing::TempDir()) / ("fake-helper-" + std::to_string(getpid()) + ".log");
        fs::remove(m_Log);
        setenv("DISPLAY", ":fake", 1);
        setenv("TAVRIN_FAKE_HELPER_LOG", m_Log.c_str(), 1);
        Mode("serve");
    }
    void TearDown() override {
        unsetenv("DISPLAY");
        unsetenv("TAVRIN_FAKE_HELPER");
        unsetenv("TAVRIN_FAKE_HELPER_LOG");
        fs::remove(m_Log);
    }
    static void Mode(const char* mode) { setenv("TAVRIN_FAKE_HELPER", mode, 1); }
    std::vector<std::string> Starts() const {
        std::vector<std::string> lines;
        std::ifstream in(m_Log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }
    // The sockets this process has open.
    static int OpenSockets() {
        int sockets = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (fs::read_symlink(entry.path(), error).string().rfind("socket:", 0) == 0) ++sockets;
        }
        return sockets;
    }

    fs::path m_Log;
};

class RecordingTarget : public platform::WindowActionTarget {
public:
    bool ClickControl(platform::Control& control) override {
        clicks.push_back(control.outlet);
        thread = syscall(SYS_gettid);
        return true;
    }
    void PerformClose() override { ++closes; }
    bool PerformKeyEquivalent(const platform::KeyEvent&) override { return false; }
    std::vector<std::string> clicks;
    int closes = 0;
    long thread = 0;
};

std::unique_ptr<platform::Window> TwoControlWindow(platform::WindowActionTarget& target) {
    auto window = std::make_unique<platform::Window>();
    window->title = "Fake";
    window->frame = {0, 0, 200, 100};
    window->controls.resize(2);
    window->controls[0].kind = platform::ControlKind::Button;
    window->controls[0].outlet = "okButton";
    window->controls[1].kind = platform::ControlKind::TextView;
    window->controls[1].outlet = "notes";
    window->controls[1].editable = true;
    window->target = &target;
    return window;
}

}  // namespace

TEST_F(RemoteDisplayTest, StartsOnceForManyThreadsAndHandsTheHelperOnlyItsSocket) {
    // Descriptors the host left inheritable: the helper must get none.
    std::vector<int> hostFiles;
    for (int i = 0; i < 3; ++i) hostFiles.push_back(open("/dev/null", O_RDONLY));
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER);
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            platform::AlertResponse answer = platform::AlertResponse::NoAnswer;
            if (display.RunAlert(platform::Alert{"Header", "Message", "OK", "Cancel", "", {}}, answer) &&
                answer == platform::AlertResponse::Alternate)
                ++answered;
        });
    for (std::thread& thread : threads) thread.join();
    for (int file : hostFiles) close(file);
    EXPECT_EQ(answered, 6);
    const std::vector<std::string> starts = Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].ends_with(" args=--socket 3 fds=0,1,2,3")) << starts[0];
    EXPECT_EQ(display.ScreenFrame(), (platform::Rect{0, 0, 1280, 1024}));
    platform::FilePanelAnswer chosen;
    ASSERT_TRUE(display.RunFilePanel({platform::FilePanelKind::Open, "/", "", "fxpunka"}, chosen));
    EXPECT_TRUE(chosen.ok);
    EXPECT_EQ(chosen.path, "/chosen/file");
}

TEST_F(RemoteDisplayTest, EndsItsHelperWithTheSocketAndLeavesTheHostsChildrenAndSignalsAlone) {
    struct sigaction before {};
    sigaction(SIGCHLD, nullptr, &before);
    // A child of the host's own, which the client must not reap.
    const pid_t hostChild = fork();
    if (hostChild == 0) {
        pause();
        _exit(0);
    }
    pid_t helper = -1;
    {
        platform::RemoteDisplay display(TAVRIN_FAKE_HELPER);
        ASSERT_TRUE(display.Sync());
        helper = display.HelperPid();
        ASSERT_GT(helper, 0);
    }
    EXPECT_TRUE(Gone(helper)) << "the helper outlived the display or was left unreaped";
    struct sigaction after {};
    sigaction(SIGCHLD, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
    EXPECT_EQ(waitpid(hostChild, nullptr, WNOHANG), 0) << "the host's own child was reaped";
    kill(hostChild, SIGKILL);
    waitpid(hostChild, nullptr, 0);
}

TEST_F(RemoteDisplayTest, ActionsReachTheirWindowAndNothingElseDoes) {
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER);
    RecordingTarget target;
    auto window = TwoControlWindow(target);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(display.ShowWindow(*window));
    ASSERT_TRUE(display.Sync());
    display.ProcessPendingEvents();
    const std::string said = ::testing::internal::GetCapturedStderr();
    // One click on control 0; the click on a control the window lacks and
    // the one for a window that does not exist are dropped.
    EXPECT_EQ(target.clicks, std::vector<std::string>{"okButton"});
    EXPECT_EQ(target.closes, 1);
    EXPECT_EQ(window->controls[1].text, "typed");
    EXPECT_NE(said.find("dropped a message of unknown type 99"), std::string::npos) << said;
    EXPECT_TRUE(display.OnScreen(*window));

    // The helper clicks the window after it was forgotten: dropped.
    display.ForgetWindow(*window);
    ASSERT_TRUE(display.Sync());
    display.ProcessPendingEvents();
    EXPECT_EQ(target.clicks.size(), 1u);
}

TEST_F(RemoteDisplayTest, ActionsArriveOnTheThreadThatRunsTheHostsGlibLoop) {
    void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (glib == nullptr) GTEST_SKIP() << "no GLib on this machine";
    using Iterate = int (*)(void*, int);
    auto iterate = reinterpret_cast<Iterate>(dlsym(glib, "g_main_context_iteration"));
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER);
    RecordingTarget target;
    auto window = TwoControlWindow(target);
    // Shown from another thread; the host's loop runs on this one.
    std::thread([&] { display.ShowWindow(*window); }).join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (target.clicks.empty() && std::chrono::steady_clock::now() < deadline) iterate(nullptr, 0);
    ASSERT_EQ(target.clicks.size(), 1u);
    EXPECT_EQ(target.thread, syscall(SYS_gettid));
}

// Modal sessions on a worker thread while the host's GLib loop turns on the
// main thread, as a GTK host has it. The stand-in clicks control 0 (OK) of
// each window it is shown, then asks to close it; OK closes the window and
// stops the session with 1, as a window controller does. Every session
// answers 1, whichever thread read the click, and no window's actions run
// on two threads at once.
TEST_F(RemoteDisplayTest, AModalSessionOnAWorkerThreadAnswersWhatWasClickedWhileTheLoopRunsOnAnother) {
    void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (glib == nullptr) GTEST_SKIP() << "no GLib on this machine";
    using Iterate = int (*)(void*, int);
    auto iterate = reinterpret_cast<Iterate>(dlsym(glib, "g_main_context_iteration"));
    iterate(nullptr, 0);

    class OkTarget : public platform::WindowActionTarget {
    public:
        platform::Window* window = nullptr;
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
        bool ClickControl(platform::Control& control) override {
            Enter();
            if (control.outlet == "okButton") {
                window->Close();
                platform::StopModalWithCode(1);
            }
            Leave();
            return true;
        }
        // The stand-in's close request after the OK finds the window closed.
        void PerformClose() override {
            Enter();
            if (window->IsVisible()) {
                window->Close();
                platform::StopModalWithCode(0);
            }
            Leave();
        }
        bool PerformKeyEquivalent(const platform::KeyEvent&) override { return false; }

    private:
        void Enter() {
            if (++running > 1) overlapped = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        void Leave() { --running; }
    };

    constexpr int kSessions = 60;
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER);
    platform::ScopedDisplay active(display);
    std::vector<std::unique_ptr<OkTarget>> targets;
    std::vector<std::unique_ptr<platform::Window>> windows;  // kept until the loop stops
    for (int i = 0; i < kSessions; ++i) {
        targets.push_back(std::make_unique<OkTarget>());
        windows.push_back(TwoControlWindow(*targets.back()));
        targets.back()->window = windows.back().get();
    }
    std::vector<int> codes;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kSessions; ++i) {
            platform::ModalSession* session = platform::BeginModalSession(*windows[i]);
            int code = platform::kModalRunContinues;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while ((code = platform::RunModalSession(session)) == platform::kModalRunContinues &&
                   std::chrono::steady_clock::now() < deadline)
                platform::ProcessPendingEvents();
            platform::EndModalSession(session);
            codes.push_back(code);
        }
        done = true;
    });
    while (!done) iterate(nullptr, 0);
    worker.join();
    // What the stand-in sent after each OK reaches its window on the loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) iterate(nullptr, 0);
    ASSERT_EQ(codes.size(), std::size_t(kSessions));
    for (int i = 0; i < kSessions; ++i) EXPECT_EQ(codes[i], 1) << "session " << i << " (aborted is -1001)";
    for (const auto& target : targets) EXPECT_FALSE(target->overlapped) << "a window's actions ran on two threads";
    windows.clear();
}

// A window not in a modal session, its actions taken both by the host's
// loop on one thread and by ProcessPendingEvents on another: its click and
// the close request after it still run one after the other.
TEST_F(RemoteDisplayTest, AWindowsActionsNeverRunOnTwoThreadsAtOnce) {
    void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (glib == nullptr) GTEST_SKIP() << "no GLib on this machine";
    using Iterate = int (*)(void*, int);
    auto iterate = reinterpret_cast<Iterate>(dlsym(glib, "g_main_context_iteration"));
    iterate(nullptr, 0);

    class SlowTarget : public platform::WindowActionTarget {
    public:
        std::atomic<int> running{0}, actions{0};
        std::atomic<bool> overlapped{false};
        bool ClickControl(platform::Control&) override {
            Run();
            return true;
        }
        void PerformClose() override { Run(); }
        bool PerformKeyEquivalent(const platform::KeyEvent&) override { return false; }

    private:
        void Run() {
            if (++running > 1) overlapped = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            --running;
            ++actions;
        }
    };
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER);
    std::vector<std::unique_ptr<SlowTarget>> targets;
    std::vector<std::unique_ptr<platform::Window>> windows;
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) {
            display.ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 5; ++i) {
        targets.push_back(std::make_unique<SlowTarget>());
        windows.push_back(TwoControlWindow(*targets.back()));
        ASSERT_TRUE(display.ShowWindow(*windows.back()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (targets.back()->actions < 2 && std::chrono::steady_clock::now() < deadline) iterate(nullptr, 0);
    }
    done = true;
    other.join();
    for (const auto& target : targets) {
        EXPECT_EQ(target->actions, 2);
        EXPECT_FALSE(target->overlapped) << "a window's actions ran on two threads at once";
    }
}

TEST_F(RemoteDisplayTest, AHelperKilledUnderAnAlertReleasesItsCallerAndIsReplacedOnTheNextRequest) {
    Mode("silent-alerts");
    const int sockets = OpenSockets();
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER);
    ASSERT_TRUE(display.Sync());
    const pid_t first = display.HelperPid();
    std::atomic<bool> returned{false}, answered{true};
    std::thread asking([&] {
        platform::AlertResponse answer;
        answered = display.RunAlert(platform::Alert{"Header", "Message", "OK", "", "", {}}, answer);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned) << "the alert was answered without anyone";
    ::testing::internal::CaptureStderr();
    kill(first, SIGKILL);
    asking.join();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answered);
    EXPECT_EQ(OpenSockets(), sockets) << "the ended helper's socket is still open";
    EXPECT_NE(said.find("The desktop display ended, windows stay headless: the display helper was ended by signal 9"),
              std::string::npos)
        << said;
    EXPECT_TRUE(Gone(first));
    ASSERT_TRUE(display.Sync());
    EXPECT_NE(display.HelperPid(), first);
    EXPECT_EQ(Starts().size(), 2u);
}

TEST_F(RemoteDisplayTest, AHelperThatCannotStartIsNotTriedAgainUntilItsBackOffIsOver) {
    struct Case {
        const char* mode;
        std::string helper;
        const char* reason;
        std::size_t starts;  // per try
    };
    const std::vector<Case> cases = {
        {"exit", TAVRIN_FAKE_HELPER, "the display helper ended with status 1", 1},
        {"refuse", TAVRIN_FAKE_HELPER, "cannot open display :fake", 1},
        {"serve", "/nonexistent/TavrinProUI", "cannot start /nonexistent/TavrinProUI: No such file or directory", 0},
    };
    platform::RemoteDisplayTiming timing;
    timing.firstBackoffMs = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove(m_Log);
        Mode(c.mode);
        platform::RemoteDisplay display(c.helper, timing);
        ::testing::internal::CaptureStderr();
        // Requests right after a failed start are headless at once.
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(display.Sync());
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Starts().size(), c.starts);
        EXPECT_NE(said.find(std::string("No desktop display, windows stay headless: ") + c.reason +
                            "; the next start waits 1 s"),
                  std::string::npos)
            << said;
        // Once the back-off is over the next request tries again, and the
        // one after that waits twice as long.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(display.Sync());
        EXPECT_FALSE(display.Sync());
        said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Starts().size(), 2 * c.starts);
        EXPECT_NE(said.find("; the next start waits 2 s"), std::string::npos) << said;
    }
}

TEST_F(RemoteDisplayTest, AStreamThatCannotBeFramedEndsTheHelper) {
    Mode("huge");
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER);
    ::testing::internal::CaptureStderr();
    const bool synced = display.Sync();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(synced);
    EXPECT_NE(said.find("the display helper sent a message length of 4294967295 bytes"), std::string::npos) << said;
    EXPECT_EQ(display.HelperPid(), -1);
}

TEST_F(RemoteDisplayTest, ARefreshSendsOnlyTheControlsThatChanged) {
    Mode("quiet");
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER);
    platform::ScopedDisplay active(display);
    RecordingTarget target;
    auto window = TwoControlWindow(target);
    window->Show();
    window->controls[1].text = "changed";
    window->Refresh();
    window->Refresh();  // nothing changed
    // Bytes that are not UTF-8 reach the helper as their Latin-1 characters,
    // so a text sent once is not sent again.
    window->controls[0].text = "Caf\xE9";
    window->Refresh();
    window->Refresh();
    ASSERT_TRUE(display.Sync());
    std::vector<std::string> sent;
    for (const std::string& line : Starts())
        if (line.rfind("start ", 0) != 0) sent.push_back(line);
    EXPECT_EQ(sent, (std::vector<std::string>{"ShowWindow 2/2 [] []", "RefreshWindow 1/2 [changed]",
                                              "RefreshWindow 0/2", "RefreshWindow 1/2 [Caf\xC3\xA9]",
                                              "RefreshWindow 0/2"}));
    window.reset();
}
