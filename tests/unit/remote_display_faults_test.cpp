// The desktop display's client under the faults a host meets: threads racing
// a failing start, a helper that stops answering or dies unseen, signals
// that interrupt its waits, oversized windows, a helper of another version,
// starts that keep failing, hosts that reap their own children, close their
// standard descriptors, fork without exec or exit while threads wait. The
// helper is the stand-in of tests/fake_helper; its log shows what it got.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_support.h"
#include "platform/alert.h"
#include "platform/bundle.h"
#include "platform/display.h"
#include "platform/display_protocol.h"
#include "platform/file_panel.h"
#include "platform/remote_display.h"
#include "platform/window_model.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using desktop_test::ChildResult;
using desktop_test::Count;
using desktop_test::DescriptorTarget;
using desktop_test::PumpUntil;
using desktop_test::RunInChild;
using desktop_test::WaitFor;

// An allocation of exactly t_nFailAllocation bytes on the thread that set it
// fails once with bad_alloc: an exception at a chosen point of the client,
// as a host short of memory has it. Nothing of the library is changed for it.
namespace {
thread_local std::size_t t_nFailAllocation = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (size != 0 && size == t_nFailAllocation) {
        t_nFailAllocation = 0;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
    throw std::bad_alloc();
}
// Every other form of the plain allocation goes the same way, so whatever
// one form allocates another may free (a sanitizer checks that they match).
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

// Whether a sanitizer runtime is built in: such a runtime sees no fork made
// by the raw system call.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif
#else
constexpr bool kSanitizer = false;
#endif

// Whether the thread sanitizer is built in: it ends a child that starts
// threads after its parent, with threads of its own, forked.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

const platform::Alert kAlert{"Header", "Message", "OK", "Cancel", "", platform::AlertStyle::Informational};

// The client's figures, shortened so that each fault shows within a second
// or two; a test that needs one longer sets it.
platform::RemoteDisplayTiming Quick() {
    platform::RemoteDisplayTiming timing;
    timing.startMs = 5000;
    timing.probeAfterMs = 150;
    timing.hungAfterMs = 1500;
    timing.firstBackoffMs = 300;
    timing.shortLifeMs = 500;
    return timing;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Whether the process has ended (a zombie or gone). Read from /proc, so
// nothing is signalled and nothing reaped.
bool Exited(pid_t pid) { return !desktop_test::Running(pid); }

// Whether the process is gone for good: ended and reaped.
bool Reaped(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

// Whether `pid` is a running stand-in helper (a zombie has no program).
bool IsFakeHelper(pid_t pid) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && program == fs::canonical(TAVRIN_FAKE_HELPER);
}

// Signals `pid` only when it is a running stand-in helper: a pid of -1 from
// a client without a helper must never reach kill(), which would signal
// every process the user owns.
bool SignalHelper(pid_t pid, int signal) { return pid > 0 && IsFakeHelper(pid) && kill(pid, signal) == 0; }

// This process's open descriptors and what each leads to.
std::map<int, std::string> OpenDescriptors() {
    std::map<int, std::string> open;
    std::vector<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) fds.push_back(std::stoi(entry.path().filename()));
    for (int fd : fds)
        if (fcntl(fd, F_GETFD) >= 0) open[fd] = DescriptorTarget(getpid(), fd);
    return open;
}

int OpenSockets() {
    int sockets = 0;
    for (const auto& [fd, target] : OpenDescriptors())
        if (target.rfind("socket:", 0) == 0) ++sockets;
    return sockets;
}

// The value of "<key>=" in a start line of the stand-in's log.
std::string Field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "(none)";
    const std::size_t begin = at + key.size() + 2;
    return line.substr(begin, line.find(' ', begin) - begin);
}

// A window of `views` text views of `bytes` bytes each and a label after them.
std::unique_ptr<platform::Window> TextWindow(const std::string& title, int views, std::size_t bytes) {
    auto window = std::make_unique<platform::Window>();
    window->title = title;
    window->frame = {0, 0, 400, 300};
    for (int i = 0; i < views; ++i) {
        platform::Control view;
        view.kind = platform::ControlKind::TextView;
        view.text = std::string(bytes, char('a' + i % 26));
        window->controls.push_back(view);
    }
    platform::Control label;
    label.outlet = "status";
    window->controls.push_back(label);
    return window;
}

// A desktop named for the client, a mode for the stand-in and a log of what
// it got, for one test. Stand-ins a failing test leaves running are ended.
class DisplayFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Log = fs::path(::testing::TempDir()) /
                ("fake-helper-faults-" + std::to_string(getpid()) + "-" + test->name() + ".log");
        fs::remove(m_Log);
        if (const char* wayland = std::getenv("WAYLAND_DISPLAY")) m_Wayland = wayland;
        unsetenv("WAYLAND_DISPLAY");
        setenv("DISPLAY", ":fake", 1);
        setenv("TAVRIN_FAKE_HELPER_LOG", m_Log.c_str(), 1);
        Mode("serve");
    }
    void TearDown() override {
        for (pid_t pid : Started())
            if (IsFakeHelper(pid)) {
                SignalHelper(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        unsetenv("DISPLAY");
        unsetenv("TAVRIN_FAKE_HELPER");
        unsetenv("TAVRIN_FAKE_HELPER_LOG");
        unsetenv("TAVRIN_FAKE_HELPER_DELAY_MS");
        if (!m_Wayland.empty()) setenv("WAYLAND_DISPLAY", m_Wayland.c_str(), 1);
        fs::remove(m_Log);
    }
    static void Mode(const char* mode) { setenv("TAVRIN_FAKE_HELPER", mode, 1); }

    // The log's lines that start with `prefix`.
    std::vector<std::string> Lines(const std::string& prefix) const {
        std::vector<std::string> lines;
        std::ifstream in(m_Log);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        return lines;
    }
    std::size_t Starts() const { return Lines("start ").size(); }
    // The descriptors a program the host starts now inherits: a stand-in
    // run in exit mode lists those it was started with ("0,1,2").
    std::string InheritedByAProgram() const {
        const fs::path log = m_Log.string() + ".program";
        std::string mode = "TAVRIN_FAKE_HELPER=exit", logVariable = "TAVRIN_FAKE_HELPER_LOG=" + log.string();
        char* const argv[] = {const_cast<char*>(TAVRIN_FAKE_HELPER), nullptr};
        char* const environment[] = {mode.data(), logVariable.data(), nullptr};
        fs::remove(log);
        pid_t pid = -1;
        if (posix_spawn(&pid, TAVRIN_FAKE_HELPER, nullptr, nullptr, argv, environment) != 0) return "(not started)";
        waitpid(pid, nullptr, 0);
        std::ifstream in(log);
        std::string line;
        std::getline(in, line);
        fs::remove(log);
        return Field(line, "fds");
    }
    std::vector<pid_t> Started() const {
        std::vector<pid_t> pids;
        for (const std::string& line : Lines("start ")) pids.push_back(pid_t(std::stol(line.substr(6))));
        return pids;
    }

    fs::path m_Log;
    std::string m_Wayland;
};

// Kills the stand-in helpers a test started when the test still runs after
// `seconds`: a client that waits on a stopped helper for ever then fails
// the test instead of holding the suite. Its thread takes no signals.
class Watchdog {
public:
    Watchdog(std::function<std::vector<pid_t>()> helpers, int seconds)
        : m_Thread([this, helpers, seconds] {
              sigset_t all;
              sigfillset(&all);
              pthread_sigmask(SIG_BLOCK, &all, nullptr);
              std::unique_lock<std::mutex> lock(m_Lock);
              // Each Progress() starts the time again: only a wait that
              // long without any fires it.
              while (
                  m_Changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_bDone || m_bProgressed; })) {
                  if (m_bDone) return;
                  m_bProgressed = false;
              }
              m_bFired = true;
              for (pid_t pid : helpers()) SignalHelper(pid, SIGKILL);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            m_bDone = true;
        }
        m_Changed.notify_all();
        m_Thread.join();
    }
    bool Fired() {
        std::lock_guard<std::mutex> hold(m_Lock);
        return m_bFired;
    }
    // The watched thread got on: its time starts again.
    void Progress() {
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            m_bProgressed = true;
        }
        m_Changed.notify_all();
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bDone = false;
    bool m_bProgressed = false;
    bool m_bFired = false;
    std::thread m_Thread;
};

// SIGALRM every few milliseconds, handled without SA_RESTART, as a profiler
// or a frame timer in a host has it, for one scope.
class PeriodicSignal {
public:
    explicit PeriodicSignal(int everyMs) {
        s_nCount = 0;
        struct sigaction action {};
        action.sa_handler = [](int) { ++s_nCount; };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGALRM, &action, &m_Before);
        const itimerval every{{0, everyMs * 1000}, {0, everyMs * 1000}};
        setitimer(ITIMER_REAL, &every, &m_TimerBefore);
    }
    ~PeriodicSignal() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &m_Before, nullptr);
        setitimer(ITIMER_REAL, &m_TimerBefore, nullptr);
    }
    static int Count() { return s_nCount; }

private:
    static inline std::atomic<int> s_nCount{0};
    struct sigaction m_Before {};
    itimerval m_TimerBefore{};
};

// Standard error captured for a scope and released however the scope ends,
// so a failed assertion leaves no capture behind for the next test.
class CapturedStderr {
public:
    CapturedStderr() { ::testing::internal::CaptureStderr(); }
    ~CapturedStderr() {
        if (!m_bTaken) ::testing::internal::GetCapturedStderr();
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    std::string Take() {
        m_bTaken = true;
        return ::testing::internal::GetCapturedStderr();
    }

private:
    bool m_bTaken = false;
};

class CountingTarget : public platform::WindowActionTarget {
public:
    explicit CountingTarget(std::function<void()> onClick = nullptr) : m_OnClick(std::move(onClick)) {}
    bool ClickControl(platform::Control&) override {
        ++clicks;
        if (m_OnClick) m_OnClick();
        return true;
    }
    void PerformClose() override { ++closes; }
    bool PerformKeyEquivalent(const platform::KeyEvent&) override { return false; }
    int clicks = 0;
    int closes = 0;

private:
    std::function<void()> m_OnClick;
};

}  // namespace

// Threads that ask while a start fails: none may take a connection that is
// half ended, each gets no answer, and one start serves them all until the
// back-off is over.
TEST_F(DisplayFaultsTest, ThreadsAskingWhileAStartFailsGetNoAnswerAndShareOneStart) {
    Mode("exit");
    platform::RemoteDisplayTiming timing = Quick();
    timing.firstBackoffMs = 60000;  // no second start within a round, however slow the machine
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            for (int round = 0; round < 50; ++round) {
                const std::size_t before = Starts();
                platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
                std::atomic<int> ready{0}, answered{0};
                std::vector<std::thread> threads;
                for (int i = 0; i < 8; ++i)
                    threads.emplace_back([&, i] {
                        ++ready;
                        while (ready < 8) std::this_thread::yield();
                        for (int k = 0; k < 3; ++k) {
                            platform::AlertResponse answer = platform::AlertResponse::NoAnswer;
                            if (i % 2 == 0 ? display.Sync() : display.RunAlert(kAlert, answer)) ++answered;
                        }
                    });
                for (std::thread& thread : threads) thread.join();
                const std::size_t starts = Starts() - before;
                if (answered != 0 || starts != 1)
                    return "round " + std::to_string(round) + ": " + std::to_string(answered) + " answers, " +
                           std::to_string(starts) + " starts";
            }
            return {};
        },
        120);
    EXPECT_EQ(result.status, 0) << "a negative status is the signal that ended the host";
    EXPECT_EQ(result.error, "");
}

// A helper stopped (SIGSTOP) while a window is up: showing and refreshing it
// queues what the helper cannot read yet, and never holds the thread.
TEST_F(DisplayFaultsTest, SendsToAStoppedHelperNeverHoldTheCallingThread) {
    Mode("quiet");
    platform::RemoteDisplayTiming timing = Quick();
    timing.hungAfterMs = 10000;  // the helper works through the queue before it answers
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
    platform::ScopedDisplay active(display);
    auto window = TextWindow("Big", 2, 60000);  // each show is 120 kB: a few fill the socket
    ASSERT_TRUE(display.Sync());
    const pid_t helper = display.HelperPid();
    ASSERT_TRUE(SignalHelper(helper, SIGSTOP));
    constexpr int kCalls = 2000, kShowEvery = 200;
    double slowest = 0;
    const auto start = Clock::now();
    bool fired = false;
    {
        // Fires when one call is held for 20 s, however long all of them
        // take on a slow build.
        Watchdog watchdog([&] { return Started(); }, 20);
        for (int i = 0; i < kCalls; ++i) {
            const auto call = Clock::now();
            if (i % kShowEvery == 0) {
                window->Show();
            } else {
                window->controls.back().text = std::to_string(i);
                window->Refresh();
            }
            slowest = std::max(slowest, SecondsSince(call));
            watchdog.Progress();
        }
        fired = watchdog.Fired();
    }
    EXPECT_FALSE(fired) << "the thread was held in a send until the helper was killed, " << SecondsSince(start)
                        << " s; the slowest call took " << slowest << " s";
    SignalHelper(helper, SIGCONT);
    // Once it reads again it gets everything, in order, from the same helper.
    EXPECT_TRUE(display.Sync());
    EXPECT_EQ(display.HelperPid(), helper);
    EXPECT_EQ(Starts(), 1u);
    EXPECT_EQ(Lines("ShowWindow ").size(), std::size_t(kCalls / kShowEvery));
    const std::vector<std::string> refreshes = Lines("RefreshWindow ");
    ASSERT_EQ(refreshes.size(), std::size_t(kCalls - kCalls / kShowEvery));
    EXPECT_EQ(refreshes.back(), "RefreshWindow 1/3 [" + std::to_string(kCalls - 1) + "]");
}

// An alert on a stopped helper: the waiter probes it, finds it hung, ends
// it and gives its headless answer; the next request gets a new helper.
TEST_F(DisplayFaultsTest, AnAlertOnAStoppedHelperEndsItAfterTheHangTimeAndTheNextRequestStartsAnother) {
    const platform::RemoteDisplayTiming timing = Quick();
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
    ASSERT_TRUE(display.Sync());
    const pid_t stopped = display.HelperPid();
    ASSERT_TRUE(SignalHelper(stopped, SIGSTOP));
    bool answered = true, fired = false;
    double took = 0;
    CapturedStderr captured;
    {
        Watchdog watchdog([&] { return Started(); }, 15);
        const auto start = Clock::now();
        platform::AlertResponse answer = platform::AlertResponse::NoAnswer;
        answered = display.RunAlert(kAlert, answer);
        took = SecondsSince(start);
        fired = watchdog.Fired();
    }
    const std::string said = captured.Take();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(fired) << "the alert waited for a stopped helper until it was killed (" << took << " s)";
    // Probe after 0.15 s of silence, hung 1.5 s later: well within 12 s.
    EXPECT_LT(took, 12.0);
    EXPECT_EQ(Count(said, "[Corvane]"), 1) << said;
    EXPECT_EQ(Count(said,
                    "The desktop display ended, windows stay headless: the display helper stopped answering for "
                    "1.5 s"),
              1)
        << said;
    EXPECT_TRUE(display.Sync());
    EXPECT_NE(display.HelperPid(), stopped);
    EXPECT_EQ(Starts(), 2u);
    EXPECT_TRUE(WaitFor(
        [&] {
            display.HelperPid();
            return Reaped(stopped);
        },
        5000))
        << "the hung helper was left running or unreaped";
}

TEST_F(DisplayFaultsTest, ARoundTripToAStoppedHelperEndsAtItsDeadline) {
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
    ASSERT_TRUE(display.Sync());
    ASSERT_TRUE(SignalHelper(display.HelperPid(), SIGSTOP));
    Watchdog watchdog([&] { return Started(); }, 15);
    const auto start = Clock::now();
    EXPECT_FALSE(display.Sync());
    const double took = SecondsSince(start);
    EXPECT_FALSE(watchdog.Fired()) << "the round trip waited until the helper was killed (" << took << " s)";
    EXPECT_LT(took, 12.0) << "its deadline is 1.5 s";
}

// SIGALRM every 5 ms without SA_RESTART: every wait still ends at its
// deadline counted from the call's start, not from the last signal.
TEST_F(DisplayFaultsTest, WaitsEndAtTheirDeadlinesUnderAPeriodicSignal) {
    {
        SCOPED_TRACE("a start that never gets ready");
        Mode("mute");
        platform::RemoteDisplayTiming timing = Quick();
        timing.startMs = 1500;  // nothing ever gets ready here, so no start is cut short
        platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
        Watchdog watchdog([&] { return Started(); }, 15);
        bool synced = true;
        double took = 0;
        int signals = 0;
        CapturedStderr captured;
        {
            PeriodicSignal alarm(5);
            const auto start = Clock::now();
            synced = display.Sync();
            took = SecondsSince(start);
            signals = PeriodicSignal::Count();
        }
        EXPECT_FALSE(synced);
        EXPECT_GT(signals, 20) << "the signal did not reach the waiting thread";
        EXPECT_FALSE(watchdog.Fired()) << "the start waited until the helper was killed (" << took << " s)";
        EXPECT_LT(took, 5.0) << "the start's limit is 1.5 s";
    }
    {
        SCOPED_TRACE("a modal step");
        Mode("quiet");
        platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
        platform::ScopedDisplay active(display);
        auto window = TextWindow("Modal", 1, 10);
        window->Show();
        ASSERT_TRUE(display.Sync());
        Watchdog watchdog([&] { return Started(); }, 15);
        bool onScreen = false;
        double took = 0;
        {
            PeriodicSignal alarm(5);
            const auto start = Clock::now();
            onScreen = display.ModalStep(*window);
            took = SecondsSince(start);
        }
        EXPECT_FALSE(watchdog.Fired()) << "the step waited until the helper was killed (" << took << " s)";
        EXPECT_TRUE(onScreen);
        EXPECT_LT(took, 2.0) << "a step waits 50 ms at most";
    }
}

// A helper that died between requests is reaped when the next request
// notices it, not only once that request ends: an alert the person takes
// long to answer leaves no zombie meanwhile.
TEST_F(DisplayFaultsTest, AHelperThatDiedBetweenRequestsIsReapedWhileTheNextOneWaits) {
    Mode("quiet");  // alerts stay unanswered
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
    ASSERT_TRUE(display.Sync());
    const pid_t first = display.HelperPid();
    ASSERT_TRUE(SignalHelper(first, SIGKILL));
    ASSERT_TRUE(WaitFor([&] { return Exited(first); }, 5000));
    std::atomic<bool> returned{false};
    std::thread asking([&] {
        platform::AlertResponse answer;
        display.RunAlert(kAlert, answer);
        returned = true;
    });
    const bool reaped = WaitFor([&] { return Reaped(first); }, 3000);
    const bool waited = !returned;
    display.Shutdown();
    asking.join();
    EXPECT_TRUE(waited) << "the alert was not left waiting";
    EXPECT_TRUE(reaped) << "the killed helper stayed a zombie while the alert waited";
}

// In a host without a GLib loop nobody reads between requests: a helper
// that died then is noticed by the next request, which a new helper serves;
// the old helper's window is on no screen.
TEST_F(DisplayFaultsTest, AHelperThatDiedBetweenRequestsIsNoticedAndTheNextRequestIsServedByANewOne) {
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
    platform::ScopedDisplay active(display);
    CountingTarget target;
    auto window = TextWindow("Shown", 1, 10);
    window->target = &target;
    window->Show();
    ASSERT_TRUE(display.Sync());
    ASSERT_TRUE(display.OnScreen(*window));
    const pid_t first = display.HelperPid();
    ASSERT_TRUE(SignalHelper(first, SIGKILL));
    ASSERT_TRUE(WaitFor([&] { return Exited(first); }, 5000));
    EXPECT_FALSE(display.OnScreen(*window)) << "the window of a dead helper counts as on screen";
    platform::AlertResponse answer = platform::AlertResponse::NoAnswer;
    EXPECT_TRUE(display.RunAlert(kAlert, answer)) << "the alert went to the dead helper";
    EXPECT_EQ(answer, platform::AlertResponse::Alternate);
    EXPECT_EQ(Starts(), 2u);
    EXPECT_FALSE(display.OnScreen(*window)) << "the new helper never got the window";
    EXPECT_FALSE(display.ModalStep(*window));
}

// A window whose texts add up past the message cap reaches the helper with
// its texts cut, in a message it accepts, and one line says so.
TEST_F(DisplayFaultsTest, AWindowTooLargeForOneMessageArrivesWithItsTextsCutAndKeepsTheHelper) {
    Mode("quiet");
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
    platform::ScopedDisplay active(display);
    auto window = TextWindow("Huge", 20, 60000);
    CapturedStderr captured;
    window->Show();
    const bool synced = display.Sync();
    const std::string said = captured.Take();
    EXPECT_TRUE(synced) << said;
    EXPECT_EQ(Starts(), 1u) << "the helper gave up on the stream and was replaced";
    const std::vector<std::string> shows = Lines("ShowWindow ");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].rfind("ShowWindow 21/21 [<", 0), 0u) << shows[0].substr(0, 200);
    EXPECT_EQ(shows[0].find("<60000 bytes>"), std::string::npos) << shows[0].substr(0, 200);
    EXPECT_EQ(Count(said, "\"Huge\""), 1) << said;
    EXPECT_NE(said.find("\"Huge\" was too large for the desktop display; its longest texts were cut"),
              std::string::npos)
        << said;
}

// A window too large for one message, refreshed again and again with every
// text changed: each refresh is cut, and one line says so for the window.
TEST_F(DisplayFaultsTest, AWindowTooLargeIsSaidOnceHoweverOftenItIsRefreshed) {
    Mode("quiet");
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
    platform::ScopedDisplay active(display);
    auto window = TextWindow("Huge", 20, 60000);
    CapturedStderr captured;
    window->Show();
    for (int i = 0; i < 200; ++i) {
        for (int view = 0; view < 20; ++view) window->controls[view].text[0] = char('A' + i % 26);
        window->Refresh();
        if (i % 10 == 9) ASSERT_TRUE(display.Sync()) << "refresh " << i;  // the helper keeps up
    }
    const std::string said = captured.Take();
    EXPECT_EQ(Lines("RefreshWindow ").size(), 200u);
    EXPECT_EQ(Count(said, "was too large for the desktop display"), 1) << said.substr(0, 2000);
}

// A window shown while starts are held back after a failed start waits on
// the desktop display, off screen, and appears with the next helper, which
// the next request starts once the back-off is over.
TEST_F(DisplayFaultsTest, AWindowShownWhileStartsAreHeldBackAppearsWithTheNextHelper) {
    Mode("exit");
    platform::RemoteDisplayTiming timing = Quick();
    timing.firstBackoffMs = 1000;
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
    platform::ScopedDisplay active(display);
    CapturedStderr captured;
    EXPECT_FALSE(display.Sync());
    ASSERT_EQ(Starts(), 1u);
    auto window = TextWindow("Held", 1, 10);
    window->Show();
    EXPECT_EQ(Starts(), 1u) << "the window started a helper during the back-off";
    EXPECT_EQ(window->ShownOn(), &display) << "the window went headless for good";
    EXPECT_FALSE(display.OnScreen(*window));
    Mode("quiet");
    EXPECT_TRUE(WaitFor([&] { return display.Sync(); }, 10000));
    EXPECT_EQ(Starts(), 2u);
    EXPECT_EQ(Lines("ShowWindow ").size(), 1u) << "the new helper never got the window";
    EXPECT_TRUE(display.OnScreen(*window));
    // Closed while held back, it stays closed.
    window->Close();
    ASSERT_TRUE(SignalHelper(display.HelperPid(), SIGKILL));
    Mode("exit");
    EXPECT_FALSE(display.Sync());
    window->Show();
    window->Close();
    Mode("quiet");
    EXPECT_TRUE(WaitFor([&] { return display.Sync(); }, 10000));
    EXPECT_EQ(Lines("ShowWindow ").size(), 1u) << "a window closed while held back appeared";
    captured.Take();
}

// A host thread with a small stack (24 KiB, as some hosts give their
// workers) makes every kind of display call: the library keeps its large
// buffers off the stack.
TEST_F(DisplayFaultsTest, AHostThreadWithASmallStackCanUseTheDisplay) {
    struct Work {
        platform::RemoteDisplay* display;
        std::string error = "not run";
    };
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
            platform::ScopedDisplay active(display);
            Work work{&display};
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            CHILD_CHECK(pthread_attr_setstacksize(&attributes, 24 * 1024) == 0);
            pthread_t thread;
            CHILD_CHECK(pthread_create(
                            &thread, &attributes,
                            [](void* data) -> void* {
                                Work& work = *static_cast<Work*>(data);
                                platform::RemoteDisplay& display = *work.display;
                                platform::AlertResponse answer = platform::AlertResponse::NoAnswer;
                                auto window = TextWindow("Small Stack", 2, 10);
                                window->Show();
                                display.ProcessPendingEvents();
                                window->controls[0].text = "changed";
                                window->Refresh();
                                if (!display.Sync())
                                    work.error = "no round trip";
                                else if (!display.RunAlert(kAlert, answer) || answer != platform::AlertResponse::Alternate)
                                    work.error = "no answer to the alert";
                                else
                                    work.error.clear();
                                window.reset();
                                return nullptr;
                            },
                            &work) == 0);
            pthread_join(thread, nullptr);
            pthread_attr_destroy(&attributes);
            return work.error;
        },
        30);
    EXPECT_EQ(result.status, 0) << "a negative status is the signal that ended the host\n" << result.err;
    EXPECT_EQ(result.error, "");
}

// An exception (no memory) that leaves the reader's turn, here while it
// reads a long edit, lets go of the reader's role and wakes the waiters: an
// alert asked afterwards on another thread is answered, not left asleep.
TEST_F(DisplayFaultsTest, AnExceptionInTheReadersTurnReleasesTheRole) {
    Mode("long-edit");
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
            platform::ScopedDisplay active(display);
            auto window = TextWindow("Edited", 2, 10);
            window->Show();
            // The decoded edit is a string of 50,000 bytes: its allocation fails.
            t_nFailAllocation = 50001;
            bool thrown = false;
            for (int i = 0; i < 500 && !thrown; ++i) {
                try {
                    display.ProcessPendingEvents();
                } catch (const std::bad_alloc&) {
                    thrown = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            t_nFailAllocation = 0;
            CHILD_CHECK(thrown);
            std::atomic<bool> returned{false};
            std::thread asking([&] {
                platform::AlertResponse answer = platform::AlertResponse::NoAnswer;
                display.RunAlert(kAlert, answer);
                returned = true;
            });
            const bool answered = WaitFor([&] { return returned.load(); }, desktop_test::kStepDeadline);
            if (!answered) display.Shutdown();
            asking.join();
            CHILD_CHECK(answered);
            return {};
        },
        60);
    EXPECT_EQ(result.status, 0) << "a negative status is the signal that ended the host\n" << result.err;
    EXPECT_EQ(result.error, "");
}

// The same exception on the thread that turns the host's GLib loop never
// leaves through the loop's own frames: the host's loop turns on, and the
// display still answers afterwards.
TEST_F(DisplayFaultsTest, AnExceptionOnTheHostsLoopNeverLeavesThroughTheLoop) {
    Mode("long-edit");
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
            if (glib == nullptr) return {};  // nothing to turn
            using Iterate = int (*)(void*, int);
            auto iterate = reinterpret_cast<Iterate>(dlsym(glib, "g_main_context_iteration"));
            CHILD_CHECK(iterate != nullptr);
            platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
            platform::ScopedDisplay active(display);
            auto window = TextWindow("Edited", 2, 10);
            window->Show();
            // The decoded edit is a string of 50,000 bytes: its allocation
            // fails on this thread, which runs the loop's watches.
            t_nFailAllocation = 50001;
            for (int i = 0; i < 200 && t_nFailAllocation != 0; ++i) {
                try {
                    iterate(nullptr, 0);
                } catch (...) {
                    return "an exception left through the host's loop";
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            CHILD_CHECK(t_nFailAllocation == 0);  // the allocation was made, and failed
            for (int i = 0; i < 20; ++i) iterate(nullptr, 0);
            CHILD_CHECK(display.Sync());
            return {};
        },
        60);
    EXPECT_EQ(result.status, 0) << "a negative status is the signal that ended the host\n" << result.err;
    EXPECT_EQ(result.error, "");
}

TEST_F(DisplayFaultsTest, AHelperOfAnotherProtocolVersionFailsTheStartAtOnceNamingBothVersions) {
    Mode("version2");
    platform::RemoteDisplayTiming timing = Quick();
    timing.startMs = 10000;
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
    CapturedStderr captured;
    const auto start = Clock::now();
    const bool synced = display.Sync();
    const double took = SecondsSince(start);
    const std::string said = captured.Take();
    EXPECT_FALSE(synced);
    EXPECT_LT(took, 3.0) << "the start waited for a Ready of this version";
    const int ours = platform::display_protocol::kProtocolVersion;
    EXPECT_NE(said.find("the display helper speaks protocol version " + std::to_string(ours + 1) +
                        ", this library version " + std::to_string(ours)),
              std::string::npos)
        << said;
}

// After a failed start no start for the back-off, doubled for each failure
// in a row; a start after it recovers from a passing failure, and a start
// that succeeds makes the next failure wait the first back-off again.
TEST_F(DisplayFaultsTest, FailedStartsBackOffDoublingAndASuccessfulStartResetsTheCount) {
    using std::chrono::milliseconds;
    Mode("exit");
    platform::RemoteDisplayTiming timing = Quick();
    // Back-offs of 2 s and then 4 s: each "no start yet" below is looked at
    // 1.4 s before its back-off ends, a margin no busy machine eats.
    constexpr int kBackoff = 2000;
    timing.firstBackoffMs = kBackoff;
    timing.shortLifeMs = 300;
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
    CapturedStderr captured;
    EXPECT_FALSE(display.Sync());
    const auto firstFailed = Clock::now();
    EXPECT_FALSE(display.Sync());
    EXPECT_FALSE(display.Sync());
    EXPECT_EQ(Starts(), 1u) << "a failed start was tried again at once";

    std::this_thread::sleep_until(firstFailed + milliseconds(kBackoff + 600));
    EXPECT_FALSE(display.Sync());
    const auto secondFailed = Clock::now();
    EXPECT_EQ(Starts(), 2u) << "no start once the back-off was over";

    // Within twice the back-off of the second failure in a row: no start.
    std::this_thread::sleep_until(secondFailed + milliseconds(kBackoff + 600));
    EXPECT_FALSE(display.Sync());
    EXPECT_EQ(Starts(), 2u) << "the back-off did not double";

    Mode("serve");
    std::this_thread::sleep_until(secondFailed + milliseconds(2 * kBackoff + 600));
    EXPECT_TRUE(display.Sync()) << "no recovery from a passing failure";
    EXPECT_EQ(Starts(), 3u);

    // The helper ends long after its last request (no early end), and the
    // start that replaces it fails: the next is tried after the first
    // back-off, not after the third.
    const pid_t helper = display.HelperPid();
    std::this_thread::sleep_for(milliseconds(600));
    Mode("exit");
    ASSERT_TRUE(SignalHelper(helper, SIGKILL));
    ASSERT_TRUE(WaitFor([&] { return Exited(helper); }, 5000));
    EXPECT_FALSE(display.Sync());
    const auto thirdFailed = Clock::now();
    EXPECT_EQ(Starts(), 4u);
    std::this_thread::sleep_until(thirdFailed + milliseconds(kBackoff + 600));
    EXPECT_FALSE(display.Sync());
    EXPECT_EQ(Starts(), 5u) << "a successful start did not reset the count of failed starts";
}

// A helper that ends right after every window it gets (one that crashes on
// it, say) counts against the back-off, so it is not restarted without end.
TEST_F(DisplayFaultsTest, AHelperThatDiesAfterEveryRequestIsNotRestartedWithoutEnd) {
    Mode("die-after-show");
    platform::RemoteDisplayTiming timing = Quick();
    timing.firstBackoffMs = 5000;
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
    auto window = TextWindow("Fatal", 1, 10);
    CapturedStderr captured;
    for (int i = 0; i < 20; ++i) {
        display.ShowWindow(*window);
        display.Sync();
    }
    display.ForgetWindow(*window);
    // Two early ends in a row start the back-off; the 20 rounds take far
    // less than its 5 s.
    EXPECT_LE(Starts(), 4u);
}

// A helper that fails soon after it starts, whichever way (it ends right
// after its Ready, often in the same read; it shuts its socket after its
// Ready; it ends on its first request), counts against the back-off: over a
// stretch of requests it is started no more often than a doubling back-off
// allows. Once it works again it is served after the back-off, and once it
// has lived well the count starts again.
TEST_F(DisplayFaultsTest, AHelperThatFailsSoonAfterItsStartBacksOffDoublingAndRecovers) {
    using std::chrono::milliseconds;
    platform::RemoteDisplayTiming timing = Quick();
    timing.firstBackoffMs = 200;
    timing.shortLifeMs = 1000;
    // The first failure of a helper that got ready is replaced at once, the
    // next ones wait 0.2, 0.4, 0.8 and 1.6 s: starts at 0, 0, 0.2, 0.6, 1.4
    // and 3 s, so six at most within 3 s of requests; a slower machine
    // starts fewer.
    constexpr int kRequestsMs = 3000;
    constexpr std::size_t kMostStarts = 6;
    for (const char* mode : {"ready-exit", "ready-shut", "die-on-request"}) {
        SCOPED_TRACE(mode);
        fs::remove(m_Log);
        Mode(mode);
        platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
        CapturedStderr captured;
        const auto start = Clock::now();
        while (Clock::now() < start + milliseconds(kRequestsMs)) {
            EXPECT_FALSE(display.Sync());
            std::this_thread::sleep_for(milliseconds(5));
        }
        const std::size_t starts = Starts();
        EXPECT_GE(starts, 3u);
        EXPECT_LE(starts, kMostStarts) << "a helper that fails at once was restarted without end";

        Mode("serve");
        EXPECT_TRUE(WaitFor([&] { return display.Sync(); }, 10000)) << "no recovery from a passing failure";

        // It lived well past its Ready, so a request starts the count
        // again: killed right after that request it is a first failure,
        // replaced at once (by one that fails at once, held back).
        const pid_t helper = display.HelperPid();
        std::this_thread::sleep_for(milliseconds(timing.shortLifeMs + 300));
        ASSERT_TRUE(display.Sync());
        ASSERT_TRUE(SignalHelper(helper, SIGKILL));
        ASSERT_TRUE(WaitFor([&] { return Exited(helper); }, 5000));
        Mode(mode);
        const std::size_t before = Starts();
        EXPECT_FALSE(display.Sync());
        EXPECT_EQ(Starts() - before, 1u) << "a helper that lived well did not start the count again";
        captured.Take();
    }
}

TEST_F(DisplayFaultsTest, SendingToAHelperThatDiedUnreadNeverRaisesSigpipe) {
    Mode("quiet");
    const ChildResult result = RunInChild([&]() -> std::string {
        signal(SIGPIPE, SIG_DFL);
        platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
        platform::ScopedDisplay active(display);
        auto window = TextWindow("Piped", 1, 10);
        window->Show();
        CHILD_CHECK(display.Sync());
        const pid_t helper = display.HelperPid();
        CHILD_CHECK(SignalHelper(helper, SIGKILL));
        CHILD_CHECK(WaitFor([&] { return Exited(helper); }, 5000));
        window->controls[0].text = "changed";
        window->Refresh();
        window->Close();
        window->Show();
        display.Sync();
        window.reset();
        return {};
    });
    EXPECT_EQ(result.status, 0) << "13 is SIGPIPE\n" << result.err;
    EXPECT_EQ(result.error, "");
}

// What the stand-in sends after a ShowWindow: a click on control 0, clicks
// on a control and a window that do not exist, a message of unknown type, a
// close request and an edit of control 1.
TEST_F(DisplayFaultsTest, UserActionsReachTheControllerAndItsChangesReachTheHelper) {
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
    platform::ScopedDisplay active(display);
    auto window = TextWindow("Actions", 0, 0);
    window->controls.insert(window->controls.begin(), 2, platform::Control{});
    window->controls[0].kind = platform::ControlKind::Button;
    window->controls[0].outlet = "okButton";
    window->controls[0].text = "OK";
    window->controls[1].kind = platform::ControlKind::TextView;
    window->controls[1].text = "fixed";  // not editable
    window->controls[2].text = "before";
    CountingTarget target([&] { window->controls[2].text = "after click"; });
    window->target = &target;
    // A window without a controller gets the same actions.
    auto orphan = TextWindow("No controller", 2, 10);
    window->Show();
    orphan->Show();
    CapturedStderr captured;
    ASSERT_TRUE(display.Sync());
    display.ProcessPendingEvents();
    ASSERT_TRUE(display.Sync());
    EXPECT_EQ(target.clicks, 1);
    EXPECT_EQ(target.closes, 1);
    EXPECT_EQ(window->controls[1].text, "fixed") << "an edit changed text that is not editable";
    // The clicked control is sent whatever it holds, with the controller's change.
    const std::vector<std::string> refreshes = Lines("RefreshWindow ");
    EXPECT_NE(std::find(refreshes.begin(), refreshes.end(), "RefreshWindow 2/3 [OK] [after click]"), refreshes.end())
        << ::testing::PrintToString(refreshes);
}

TEST_F(DisplayFaultsTest, WindowsReachTheHelperKeptAboveAsTheModelSaysAndAreForgottenThere) {
    Mode("quiet");
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
    platform::ScopedDisplay active(display);
    int hostWindow = 0;
    struct Case {
        const char* name;
        int level;
        bool hostParented;
        bool above;
    };
    const Case cases[] = {{"plain", 0, false, false}, {"host-parented", 0, true, true}, {"floating", 1, false, true}};
    std::vector<std::unique_ptr<platform::Window>> windows;
    for (const Case& c : cases) {
        windows.push_back(TextWindow(c.name, 0, 0));
        windows.back()->level = c.level;
        if (c.hostParented) windows.back()->hostParent = reinterpret_cast<OpaqueWindowPtr*>(&hostWindow);
        windows.back()->Show();
    }
    ASSERT_TRUE(display.Sync());
    const std::vector<std::string> shows = Lines("ShowWindow ");
    ASSERT_EQ(shows.size(), std::size(cases));
    for (std::size_t i = 0; i < shows.size(); ++i)
        EXPECT_EQ(shows[i], std::string("ShowWindow 1/1") + (cases[i].above ? " above" : "") + " []") << cases[i].name;
    windows.clear();
    ASSERT_TRUE(display.Sync());
    EXPECT_EQ(Lines("ForgetWindow ").size(), std::size(cases));
}

// The stand-in answers each alert and panel twice: first with an answer of
// the other kind (1: Alternate, or a chosen file), then with the right one
// (Default, "/right/file"). The first is no answer: the call takes the
// second or gives its headless answer, never the first read as its own.
TEST_F(DisplayFaultsTest, AnAnswerOfTheWrongTypeIsNoAnswer) {
    Mode("wrong-answers");
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
    CapturedStderr captured;
    platform::AlertResponse answer = platform::AlertResponse::NoAnswer;
    if (display.RunAlert(kAlert, answer)) {
        EXPECT_EQ(answer, platform::AlertResponse::Default);
    }
    platform::FilePanelAnswer chosen;
    if (display.RunFilePanel({platform::FilePanelKind::Open, "/", "", "fxpunka"}, chosen)) {
        EXPECT_TRUE(chosen.ok);
        EXPECT_EQ(chosen.path, "/right/file");
    }
    EXPECT_TRUE(display.Sync()) << "the same helper goes on serving";
}

TEST_F(DisplayFaultsTest, AnEmptyDisplayNameIsHeadlessWithoutAWord) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        SCOPED_TRACE(name);
        unsetenv("DISPLAY");
        setenv(name, "", 1);
        platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
        auto window = TextWindow("Nowhere", 1, 10);
        CapturedStderr captured;
        EXPECT_FALSE(display.Sync());
        EXPECT_FALSE(display.ShowWindow(*window));
        platform::AlertResponse answer;
        EXPECT_FALSE(display.RunAlert(kAlert, answer));
        display.ForgetWindow(*window);
        EXPECT_EQ(captured.Take(), "");
        EXPECT_EQ(Starts(), 0u);
        unsetenv(name);
    }
}

// A host that reaps its own children (SIGCHLD ignored, or a thread in
// waitpid(-1)) may have reaped the helper before the client learns it
// ended: the client must not signal that pid, which may name another
// process by then, and must not wait for a reap that never comes; also on
// a kernel without process descriptors, where only the pid names the helper.
TEST_F(DisplayFaultsTest, AHostThatReapsItsOwnChildrenGetsItsLineAtOnceAndNoSignalGoesToThePid) {
    Mode("break-on-show");
    platform::RemoteDisplayTiming timing = Quick();
    timing.endGraceMs = 3000;
    struct Case {
        bool ignoreSigchld;
        bool withPidfd;
    };
    for (const auto [ignoreSigchld, withPidfd] :
         {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(ignoreSigchld ? "SIGCHLD ignored" : "a thread in waitpid(-1)");
        SCOPED_TRACE(withPidfd ? "with process descriptors" : "without process descriptors");
        const ChildResult result = RunInChild([&]() -> std::string {
            if (!withPidfd) {
                // pidfd_open fails with ENOSYS, as on a kernel older than 5.3.
                sock_filter filter[] = {
                    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
                    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pidfd_open, 0, 1),
                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                };
                const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
                if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0)
                    return std::string("skip: no seccomp filter: ") + std::strerror(errno);
            }
            if (ignoreSigchld) {
                signal(SIGCHLD, SIG_IGN);
            } else {
                std::thread([] {
                    for (;;)
                        if (waitpid(-1, nullptr, 0) < 0 && errno == ECHILD)
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }).detach();
            }
            platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
            auto window = TextWindow("Breaking", 1, 10);
            CHILD_CHECK(display.Sync());
            const pid_t helper = display.HelperPid();
            // From here a kill() naming the helper's pid ends this process with SIGSYS.
            sock_filter filter[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_kill, 0, 3),
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(helper), 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
            if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0)
                return std::string("skip: no seccomp filter: ") + std::strerror(errno);
            // The stand-in answers the window with a length past the cap and ends; the host reaps it.
            display.ShowWindow(*window);
            CHILD_CHECK(WaitFor([&] { return Reaped(helper); }, 5000));
            // The next request reads the end (and may be served by a new helper).
            const auto start = Clock::now();
            display.Sync();
            const double took = SecondsSince(start);
            if (took > 2.0) return "the request waited " + std::to_string(took) + " s for a reap the host had done";
            display.ForgetWindow(*window);
            return {};
        });
        if (result.error.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.error;
        EXPECT_EQ(result.status, 0) << "-31 (SIGSYS): the client signalled the pid of a helper the host had reaped\n"
                                    << result.err;
        EXPECT_EQ(result.error, "") << result.err;
        EXPECT_EQ(Count(result.err,
                        "[Corvane] The desktop display ended, windows stay headless: the display helper "
                        "sent a message length of 4294967295 bytes"),
                  1)
            << result.err;
    }
}

// A helper that stays after its socket closed is killed and reaped within
// about a second, after a shutdown and after a start that failed.
TEST_F(DisplayFaultsTest, AHelperThatIgnoresTheSocketsEndIsKilledAndReapedWithinTheGrace) {
    struct Case {
        const char* name;
        const char* mode;
        std::function<bool(platform::RemoteDisplay&)> end;  // false: the helper was not as the case needs
    };
    const Case cases[] = {
        {"after a shutdown", "linger",
         [](platform::RemoteDisplay& display) {
             const bool synced = display.Sync();
             display.Shutdown();
             return synced;
         }},
        {"after a start that never got ready", "mute",
         [](platform::RemoteDisplay& display) { return !display.Sync(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mode(c.mode);
        const std::size_t before = Starts();
        const ChildResult result = RunInChild(
            [&]() -> std::string {
                platform::RemoteDisplayTiming timing = Quick();
                timing.startMs = 1500;  // the mute helper never gets ready
                platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
                CHILD_CHECK(c.end(display));
                const auto ended = Clock::now();
                CHILD_CHECK(Started().size() == before + 1);
                const pid_t helper = Started()[before];
                // endGraceMs is 1 s.
                if (!WaitFor(
                        [&] {
                            display.HelperPid();
                            return Reaped(helper);
                        },
                        5000))
                    return "the helper was still there " + std::to_string(SecondsSince(ended)) + " s after the end";
                return {};
            },
            30);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.error, "") << result.err;
    }
}

TEST_F(DisplayFaultsTest, EveryDescriptorOfTheClientIsClosedOnExec) {
    const std::map<int, std::string> before = OpenDescriptors();
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
    platform::ScopedDisplay active(display);
    auto window = TextWindow("Exec", 1, 10);
    window->Show();
    ASSERT_TRUE(display.Sync());
    display.ProcessPendingEvents();
    int added = 0;
    for (const auto& [fd, target] : OpenDescriptors()) {
        if (before.count(fd) != 0 && before.at(fd) == target) continue;
        ++added;
        // Without close-on-exec every program the host starts later holds a copy.
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd << " " << target;
    }
    EXPECT_GT(added, 0);
}

TEST_F(DisplayFaultsTest, ASpawnThatFailsLeaksNoSocket) {
    const int sockets = OpenSockets();
    platform::RemoteDisplay display("/nonexistent/TavrinProUI", Quick());
    CapturedStderr captured;
    EXPECT_FALSE(display.Sync());
    const std::string said = captured.Take();
    EXPECT_NE(said.find("cannot start /nonexistent/TavrinProUI"), std::string::npos) << said;
    EXPECT_EQ(OpenSockets(), sockets);
}

// Started from a thread that blocks every signal, in a host that ignores
// SIGPIPE and SIGUSR1: the helper gets none of that, /dev/null as 0 and 1,
// the host's standard error as 2 and its socket as 3, nothing else.
TEST_F(DisplayFaultsTest, TheHelperStartsWithNullInputAndOutputAndNoSignalBlockedOrIgnored) {
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction pipeBefore {};
    struct sigaction usr1Before {};
    sigaction(SIGPIPE, &ignore, &pipeBefore);
    sigaction(SIGUSR1, &ignore, &usr1Before);
    // The host's standard input and output are pipes, not /dev/null.
    int input[2], output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    std::fflush(stdout);
    const int inputBefore = dup(0), outputBefore = dup(1);
    dup2(input[0], 0);
    dup2(output[1], 1);
    bool synced = false;
    std::thread([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        synced = display.Sync();
    }).join();
    dup2(inputBefore, 0);
    dup2(outputBefore, 1);
    for (int fd : {inputBefore, outputBefore, input[0], input[1], output[0], output[1]}) close(fd);
    sigaction(SIGPIPE, &pipeBefore, nullptr);
    sigaction(SIGUSR1, &usr1Before, nullptr);
    ASSERT_TRUE(synced);
    const std::vector<std::string> starts = Lines("start ");
    ASSERT_EQ(starts.size(), 1u);
    const std::string& line = starts[0];
    EXPECT_EQ(Field(line, "0"), "/dev/null") << line;
    EXPECT_EQ(Field(line, "1"), "/dev/null") << line;
    EXPECT_EQ(Field(line, "2"), DescriptorTarget(getpid(), 2)) << line;
    EXPECT_EQ(Field(line, "3").rfind("socket:", 0), 0u) << line;
    EXPECT_EQ(Field(line, "blocked"), "0000000000000000") << line;
    // glibc's posix_spawn leaves its own two internal signals (32 and 33)
    // ignored in every child it starts; every other signal must be at its default.
    const uint64_t internal = (uint64_t(1) << 31) | (uint64_t(1) << 32);
    EXPECT_EQ(std::stoull(Field(line, "ignored"), nullptr, 16) & ~internal, 0u) << line;
    EXPECT_EQ(Field(line, "fds"), "0,1,2,3") << line;
}

// A host that closed some of descriptors 0, 1 and 2 before the library
// came: the client's descriptors stay off them, so nothing the host or the
// library prints there reaches the helper, and the helper gets valid 0 to 2.
TEST_F(DisplayFaultsTest, AHostWithClosedStandardDescriptorsKeepsItsConnectionApartFromThem) {
    struct Case {
        const char* name;
        std::vector<int> closed;
    };
    const Case cases[] = {{"0, 1 and 2", {0, 1, 2}}, {"2", {2}}, {"0 and 1", {0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = Starts();
        const ChildResult result = RunInChild([&]() -> std::string {
            const std::string hostError = DescriptorTarget(getpid(), 2);
            for (int fd : c.closed) close(fd);
            const bool errorClosed = std::find(c.closed.begin(), c.closed.end(), 2) != c.closed.end();
            const std::string inherited = InheritedByAProgram();
            platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
            platform::ScopedDisplay active(display);
            auto window = TextWindow("Closed", 2, 10);
            // The stand-in answers the window with actions the client drops with a line on fd 2.
            window->Show();
            CHILD_CHECK(display.Sync());
            display.ProcessPendingEvents();
            // The host prints where its standard descriptors were.
            for (int fd : {1, 2}) {
                const std::string text = "Assertion failed: frame != NULL\n";
                if (write(fd, text.data(), text.size()) < 0) {
                }
            }
            std::printf("host output\n");
            std::fflush(stdout);
            CHILD_CHECK(display.Sync());
            CHILD_CHECK(Starts() == before + 1);
            for (int fd : c.closed)
                if (fcntl(fd, F_GETFD) >= 0) return "the client took descriptor " + std::to_string(fd);
            const std::string line = Lines("start ")[before];
            if (Field(line, "fds") != "0,1,2,3" || Field(line, "0") != "/dev/null" || Field(line, "1") != "/dev/null" ||
                Field(line, "2") != (errorClosed ? "/dev/null" : hostError) ||
                Field(line, "3").rfind("socket:", 0) != 0)
                return "the helper started with " + line;
            // The client's descriptors, moved off 0 to 2, stay closed on exec.
            if (InheritedByAProgram() != inherited)
                return "a program the host started got descriptors " + InheritedByAProgram() + ", not " + inherited;
            window.reset();
            return {};
        });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.error, "") << result.err;
    }
}

// A host that forks without exec: the child's copy of the connection is not
// the parent's, so the helper ends with the parent even while the child
// lives, and the child's requests go to a helper of its own.
TEST_F(DisplayFaultsTest, AForkedChildNeitherKeepsTheParentsHelperNorReadsItsAnswers) {
    struct Shared {
        char verdict[1024];
    };
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = static_cast<Shared*>(memory);
    std::snprintf(shared->verdict, sizeof shared->verdict, "the forked child hung and was ended by its alarm");
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
            platform::ScopedDisplay active(display);
            auto window = TextWindow("Parent's", 1, 10);
            window->Show();
            CHILD_CHECK(display.Sync());
            const pid_t parentsHelper = display.HelperPid();
            int alive[2], done[2];
            CHILD_CHECK(pipe2(alive, O_CLOEXEC) == 0 && pipe2(done, O_CLOEXEC) == 0);
            const pid_t forked = fork();
            if (forked == 0) {
                alarm(20);  // never outlives the test, whatever the client does
                close(alive[1]);
                close(done[0]);
                std::string verdict;
                platform::AlertResponse answer = platform::AlertResponse::NoAnswer;
                const bool answered = display.RunAlert(kAlert, answer);
                const pid_t own = display.HelperPid();
                close(done[1]);
                char byte;
                if (!answered || answer != platform::AlertResponse::Alternate) {
                    verdict = "the child's alert was not answered";
                } else if (own <= 0 || own == parentsHelper) {
                    verdict = "the child's alert went to its parent's helper";
                } else {
                    // Wait for the parent to end (the pipe's far end closes with it).
                    while (read(alive[0], &byte, 1) < 0 && errno == EINTR) {
                    }
                    if (!WaitFor([&] { return Exited(parentsHelper); }, 5000))
                        verdict = "the parent's helper outlived the parent while the child lived";
                }
                std::snprintf(shared->verdict, sizeof shared->verdict, "%s", verdict.c_str());
                _exit(0);
            }
            close(alive[0]);
            close(done[1]);
            // The parent goes on with its helper while the child asks.
            int failed = 0;
            const auto start = Clock::now();
            pollfd childDone{done[0], POLLIN, 0};
            while (poll(&childDone, 1, 0) == 0 && SecondsSince(start) < 10)
                if (!display.Sync()) ++failed;
            CHILD_CHECK(failed == 0);
            // Ends without a shutdown, as a host that is killed does.
            return {};
        },
        40);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.error, "") << result.err;
    EXPECT_STREQ(shared->verdict, "") << result.err;
    munmap(memory, sizeof(Shared));
}

// Children made without the fork handlers, by the raw system call or glibc's
// _Fork, that exit() as a host's worker does, so the exit hook shuts the
// process-wide display down in them: the parent's helper lives on (the same
// one answers), nothing is said of its end, and a child that asks for the
// desktop first gets a helper of its own. With another thread of the parent
// inside the display when it forks, no child hangs in exit().
TEST_F(DisplayFaultsTest, AChildForkedWithoutTheForkHandlersLeavesTheParentsHelperAlone) {
    const fs::path folder = fs::path(::testing::TempDir()) / ("raw-fork-bundle-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "TavrinPro.so").put('\0');
    fs::remove(folder / TAVRIN_DISPLAY_HELPER_FILE);
    fs::create_symlink(TAVRIN_FAKE_HELPER, folder / TAVRIN_DISPLAY_HELPER_FILE);
    struct Case {
        const char* name;
        pid_t (*fork)();
        bool asks;  // the child asks for the desktop before it exits
        bool busy;  // another thread of the parent calls the display meanwhile
    };
    const auto raw = []() { return pid_t(syscall(SYS_fork)); };
    const Case cases[] = {
        {"syscall(SYS_fork), exit", raw, false, false},
        {"syscall(SYS_fork), a request, exit", raw, true, false},
        {"_Fork, exit", _Fork, false, false},
        {"syscall(SYS_fork) beside a thread in the display, exit", raw, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sanitizer runtime sees no fork made by the raw system call: it
        // takes the parent's other threads for still running in the child,
        // and one of them may have held the runtime's own locks.
        if (c.busy && kSanitizer) continue;
        const ChildResult result = RunInChild(
            [&]() -> std::string {
                platform::SetOwnModulePathForTesting((folder / "TavrinPro.so").string());
                auto* display = dynamic_cast<platform::RemoteDisplay*>(&platform::ActiveDisplay());
                CHILD_CHECK(display != nullptr);
                auto window = TextWindow("Parent's", 1, 10);
                window->Show();
                CHILD_CHECK(display->Sync());
                const pid_t helper = display->HelperPid();
                CHILD_CHECK(IsFakeHelper(helper));
                std::atomic<bool> stop{false};
                std::thread busy;
                if (c.busy)
                    busy = std::thread([&] {
                        while (!stop) {
                            display->Sync();
                            window->Refresh();
                        }
                    });
                const int kChildren = c.busy ? 40 : 3;
                int hung = 0, failed = 0;
                for (int i = 0; i < kChildren; ++i) {
                    const pid_t child = c.fork();
                    if (child == 0) {
                        alarm(20);  // never outlives the test, whatever the client does
                        if (c.asks && (!display->Sync() || display->HelperPid() == helper)) _exit(3);
                        std::exit(0);
                    }
                    CHILD_CHECK(child > 0);
                    int status = 0;
                    if (!WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 20000)) {
                        ++hung;
                        kill(child, SIGKILL);
                        waitpid(child, &status, 0);
                    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                        ++failed;
                    }
                }
                stop = true;
                if (busy.joinable()) busy.join();
                if (hung != 0 || failed != 0)
                    return std::to_string(hung) + " of " + std::to_string(kChildren) + " children hung in exit(), " +
                           std::to_string(failed) + " ended badly";
                CHILD_CHECK(display->Sync());
                if (display->HelperPid() != helper) return std::string("the parent's helper was replaced");
                window.reset();
                return {};
            },
            120);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.error, "") << result.err;
        EXPECT_EQ(Count(result.err, "The desktop display ended"), 0) << result.err;
        EXPECT_EQ(Count(result.err, "signal 9"), 0) << result.err;
    }
    fs::remove_all(folder);
}

// A helper that closes its socket and stays: the request that notices it
// takes a short look for its end and then kills it, rather than holding on
// for the whole grace, and leaves no zombie behind it.
TEST_F(DisplayFaultsTest, AHelperThatHangsUpAndStaysIsReapedWithoutHoldingTheRequestForTheGrace) {
    Mode("hang-up");
    platform::RemoteDisplayTiming timing = Quick();
    timing.endGraceMs = 20000;  // holding a request for it is unmistakable
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
    CapturedStderr captured;
    Watchdog watchdog([&] { return Started(); }, 60);
    const auto start = Clock::now();
    const bool synced = display.Sync();
    const double took = SecondsSince(start);
    const std::string said = captured.Take();
    EXPECT_FALSE(synced);
    ASSERT_EQ(Started().size(), 1u);
    const pid_t helper = Started()[0];
    EXPECT_LT(took, 5.0) << "the request was held for the helper's grace (20 s)";
    EXPECT_TRUE(Reaped(helper)) << "the helper was left running or a zombie when the request returned";
    EXPECT_EQ(Count(said, "the display helper did not end and was killed"), 1) << said;
}

// The end of the process: Shutdown (what the exit hook calls) releases
// every thread in an alert at once, and a window destroyed afterwards, as a
// host's own global destructors do, is forgotten without a crash.
TEST_F(DisplayFaultsTest, ShutdownReleasesEveryWaiterAndAWindowDestroyedAfterItIsForgotten) {
    Mode("silent-alerts");
    const ChildResult result = RunInChild([&]() -> std::string {
        platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
        platform::ScopedDisplay active(display);
        auto window = TextWindow("Late", 1, 10);
        window->Show();
        CHILD_CHECK(display.Sync());
        std::atomic<int> returned{0}, answered{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                platform::AlertResponse answer;
                if (display.RunAlert(kAlert, answer)) ++answered;
                ++returned;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CHILD_CHECK(returned == 0);
        const auto shut = Clock::now();
        display.Shutdown();
        const bool released = WaitFor([&] { return returned == 4; }, 5000);
        const double took = SecondsSince(shut);
        for (std::thread& thread : threads) released ? thread.join() : thread.detach();
        CHILD_CHECK(released);
        // At once: not after the helper was made to end some other way.
        if (took > 0.8) return "the waiters were released " + std::to_string(took) + " s after the shutdown";
        CHILD_CHECK(answered == 0);
        window.reset();
        CHILD_CHECK(!display.Sync());
        return {};
    });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.error, "") << result.err;
}

// The same at a real exit, on the process-wide display: threads still in
// alerts, and a window object the host destroys after the display's own
// static lifetime would have ended.
TEST_F(DisplayFaultsTest, TheHostExitsCleanlyWhileThreadsWaitAndAWindowOutlivesTheDisplay) {
    Mode("silent-alerts");
    const fs::path folder = fs::path(::testing::TempDir()) / ("faults-bundle-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "TavrinPro.so").put('\0');
    fs::remove(folder / TAVRIN_DISPLAY_HELPER_FILE);
    fs::create_symlink(TAVRIN_FAKE_HELPER, folder / TAVRIN_DISPLAY_HELPER_FILE);
    for (int run = 0; run < 20; ++run) {
        const std::size_t before = Starts();
        const ChildResult result = RunInChild([&]() -> std::string {
            platform::SetOwnModulePathForTesting((folder / "TavrinPro.so").string());
            // Made before the display, so destroyed after it at exit.
            static std::unique_ptr<platform::Window> s_Late = TextWindow("Late", 1, 10);
            s_Late->Show();
            CHILD_CHECK(Starts() == before + 1);
            for (int i = 0; i < 4; ++i)
                std::thread([] {
                    platform::AlertResponse answer;
                    platform::ActiveDisplay().RunAlert(kAlert, answer);
                }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::exit(0);
        });
        if (result.status != 0 || !result.error.empty()) {
            ADD_FAILURE() << "run " << run << ": status " << result.status
                          << " (negative: the signal that ended the host) " << result.error << "\n"
                          << result.err;
            break;
        }
    }
    fs::remove_all(folder);
}

// An alert a person takes long to answer, on a helper that answers its
// probes: the helper is not taken for hung, however long the person takes.
TEST_F(DisplayFaultsTest, AnAlertAnsweredLongAfterTheHangTimeKeepsItsHelper) {
    Mode("late-alerts");
    setenv("TAVRIN_FAKE_HELPER_DELAY_MS", "4000", 1);  // probes every 0.15 s, hung after 1.5 s without an answer
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
    CapturedStderr captured;
    platform::AlertResponse answer = platform::AlertResponse::NoAnswer;
    const auto start = Clock::now();
    const bool answered = display.RunAlert(kAlert, answer);
    const double took = SecondsSince(start);
    const std::string said = captured.Take();
    EXPECT_TRUE(answered) << said;
    EXPECT_EQ(answer, platform::AlertResponse::Alternate);
    EXPECT_GE(took, 3.5) << "the alert returned before its answer came";
    EXPECT_EQ(Starts(), 1u);
    EXPECT_EQ(said, "");
}

// Two threads wait at once, one with a deadline (a measure the stand-in
// never answers) and one without (an alert answered later), whichever of
// them reads for both: the deadline's call returns at its deadline, and
// the alert once its answer came, also when the other thread read until
// then and left.
TEST_F(DisplayFaultsTest, TwoWaitingThreadsEachReturnWhenTheyShouldWhicheverReads) {
    struct Case {
        const char* name;
        bool alertFirst;  // the alert's thread asks first, so it reads
        const char* alertDelayMs;
    };
    // The alert is answered well after the measure's deadline (1 s).
    const Case cases[] = {{"the measure's thread reads", false, "2500"}, {"the alert's thread reads", true, "5000"}};
    Mode("late-alerts");
    platform::RemoteDisplayTiming timing = Quick();
    timing.hungAfterMs = 1000;    // the measure's deadline
    timing.probeAfterMs = 30000;  // a reader's turn lasts until the deadline of its own call
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("TAVRIN_FAKE_HELPER_DELAY_MS", c.alertDelayMs, 1);
        const std::size_t asked = Lines("RunAlert ").size();
        platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
        platform::ScopedDisplay active(display);
        CapturedStderr captured;  // the stand-in's answers to the window
        auto window = TextWindow("Measured", 1, 10);
        window->Show();
        ASSERT_TRUE(display.Sync());
        std::atomic<bool> alertReturned{false}, measured{false};
        bool answered = false;
        double measureTook = 0;
        const auto alert = [&] {
            platform::AlertResponse answer = platform::AlertResponse::NoAnswer;
            answered = display.RunAlert(kAlert, answer) && answer == platform::AlertResponse::Alternate;
            alertReturned = true;
        };
        const auto measure = [&] {
            const auto start = Clock::now();
            EXPECT_TRUE(display.NaturalWidths(*window).empty());
            measureTook = SecondsSince(start);
            measured = true;
        };
        std::thread first, second;
        if (c.alertFirst) {
            first = std::thread(alert);
            EXPECT_TRUE(WaitFor([&] { return Lines("RunAlert ").size() == asked + 1; }));
            second = std::thread(measure);
        } else {
            first = std::thread(measure);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the measure reads
            second = std::thread(alert);
        }
        const bool bothReturned = WaitFor([&] { return alertReturned && measured; }, 20000);
        const char* const asleep = alertReturned ? "the measure" : "the alert";
        display.Shutdown();  // releases a thread that was left asleep
        first.join();
        second.join();
        EXPECT_TRUE(bothReturned) << asleep << " never returned";
        EXPECT_TRUE(answered);
        EXPECT_LT(measureTook, 3.5) << "the measure's deadline is 1 s";
        window.reset();
    }
}

// An alert waits on a thread of the host's, reading the socket for
// everyone, when the user clicks a window: the click reaches the window's
// controller on the thread that runs the host's GLib loop at its next turn,
// not only once some other call comes.
TEST_F(DisplayFaultsTest, AnActionReadByAWaitingThreadReachesItsWindowAtTheLoopsNextTurn) {
    if (!desktop_test::HostLoopTurn(0)) GTEST_SKIP() << "no GLib on this machine";
    Mode("late-alerts");
    setenv("TAVRIN_FAKE_HELPER_DELAY_MS", "600000", 1);
    platform::RemoteDisplayTiming timing = Quick();
    timing.probeAfterMs = 30000;  // no probe's answer wakes the loop meanwhile
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
    platform::ScopedDisplay active(display);
    const pid_t loopThread = pid_t(syscall(SYS_gettid));
    std::atomic<pid_t> clickedOn{0};
    CountingTarget target([&] { clickedOn = pid_t(syscall(SYS_gettid)); });
    auto window = TextWindow("Clicked", 1, 10);
    window->target = &target;
    ASSERT_TRUE(display.Sync());
    std::thread asking([&] {
        platform::AlertResponse answer;
        display.RunAlert(kAlert, answer);
    });
    if (WaitFor([&] { return Lines("RunAlert ").size() == 1; })) {
        CapturedStderr captured;
        // The stand-in answers the window with a click; the round trip after
        // it returns once the alert's thread has read both.
        window->Show();
        EXPECT_TRUE(display.Sync());
        EXPECT_EQ(target.clicks, 0) << "a click reached its controller off the loop's thread";
        PumpUntil([] { desktop_test::HostLoopTurn(20); }, [&] { return target.clicks > 0; },
                  desktop_test::kAtOnceDeadline);
        EXPECT_EQ(target.clicks, 1) << "the click waits for the next call";
        EXPECT_EQ(clickedOn, loopThread);
    } else {
        ADD_FAILURE() << "the alert did not reach the helper";
    }
    display.Shutdown();
    asking.join();
    window.reset();
}

// A host forks while one of its threads reads in an alert and another
// waits for its own: in the child, two threads ask at once, so one waits
// while the other reads, and each gets its answer.
TEST_F(DisplayFaultsTest, AChildForkedWhileThreadsWaitServesTwoWaitingThreadsOfItsOwn) {
    if (kThreadSanitizer) GTEST_SKIP() << "the thread sanitizer ends a child that starts threads after such a fork";
    Mode("late-alerts");
    setenv("TAVRIN_FAKE_HELPER_DELAY_MS", "1500", 1);
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
            std::vector<std::thread> parents;
            for (std::size_t i = 1; i <= 2; ++i) {
                parents.emplace_back([&] {
                    platform::AlertResponse answer;
                    display.RunAlert(kAlert, answer);
                });
                // The first reads; the second then waits for it.
                if (!WaitFor([&] { return Lines("RunAlert ").size() == i; })) {
                    for (std::thread& thread : parents) thread.detach();
                    return "alert " + std::to_string(i) + " did not reach the helper";
                }
            }
            const pid_t child = fork();
            if (child == 0) {
                alarm(60);  // never outlives the test, whatever the client does
                std::atomic<int> answered{0};
                std::vector<std::thread> threads;
                for (int i = 0; i < 2; ++i)
                    threads.emplace_back([&] {
                        platform::AlertResponse answer = platform::AlertResponse::NoAnswer;
                        if (display.RunAlert(kAlert, answer) && answer == platform::AlertResponse::Alternate)
                            ++answered;
                    });
                for (std::thread& thread : threads) thread.join();
                _exit(answered == 2 ? 0 : 1);
            }
            int status = -1;
            const bool ended = WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 20000);
            if (!ended) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            }
            for (std::thread& thread : parents) thread.join();
            if (!ended) return std::string("the child's threads were still waiting 20 s after the fork");
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return "the child's alerts were not both answered (status " + std::to_string(status) + ")";
            return {};
        },
        90);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.error, "") << result.err;
}

// A helper that reads nothing while windows keep coming is hung once more
// than the cap waits for it: it is killed and its end said, so the queue
// never grows without end.
TEST_F(DisplayFaultsTest, AHelperThatReadsNothingIsEndedOnceTheQueueOutgrowsItsCap) {
    Mode("quiet");
    platform::RemoteDisplayTiming timing = Quick();
    timing.maxQueued = 1 << 20;
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, timing);
    platform::ScopedDisplay active(display);
    auto window = TextWindow("Queued", 2, 60000);  // 120 kB a show
    ASSERT_TRUE(display.Sync());
    const pid_t helper = display.HelperPid();
    ASSERT_TRUE(SignalHelper(helper, SIGSTOP));
    CapturedStderr captured;
    for (int i = 0; i < 40; ++i) window->Show();  // 4.8 MB, far past the socket's buffer and the cap
    EXPECT_TRUE(WaitFor(
        [&] {
            display.HelperPid();
            return Reaped(helper);
        },
        5000))
        << "the helper that read nothing was left running";
    const std::string said = captured.Take();
    EXPECT_EQ(Count(said,
                    "The desktop display ended, windows stay headless: the display helper read nothing while "
                    "1 MiB waited for it"),
              1)
        << said;
    window.reset();
}

// In a host with a GLib loop, windows larger than the socket takes at once
// reach the helper whole while the loop turns, with no further call.
TEST_F(DisplayFaultsTest, WindowsLargerThanTheSocketTakesReachTheHelperWhileTheLoopTurns) {
    if (!desktop_test::HostLoopTurn(0)) GTEST_SKIP() << "no GLib on this machine";
    Mode("quiet");
    platform::RemoteDisplay display(TAVRIN_FAKE_HELPER, Quick());
    platform::ScopedDisplay active(display);
    ASSERT_TRUE(display.Sync());
    CapturedStderr captured;
    std::vector<std::unique_ptr<platform::Window>> windows;
    for (int i = 0; i < 4; ++i) {
        // Cut to the message cap (1 MiB) each: 4 MiB, past any socket's buffer.
        windows.push_back(TextWindow("Large " + std::to_string(i), 20, 60000));
        windows.back()->Show();
    }
    const bool whole = PumpUntil([] { desktop_test::HostLoopTurn(20); },
                                 [&] { return Lines("ShowWindow ").size() == windows.size(); });
    EXPECT_TRUE(whole) << Lines("ShowWindow ").size() << " of " << windows.size()
                       << " windows reached the helper without a further call";
    windows.clear();
}
