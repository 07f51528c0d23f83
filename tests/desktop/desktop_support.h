// Helpers for the tests of the desktop display: a private X server (Xvfb)
// started and stopped by the test itself, a child process for each scenario
// (the display is chosen once per process), the X tools that read the
// screen and synthesise input, and screenshots.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace desktop_test {

// GTK and the X libraries are not built with the sanitizers, and their
// one-time allocations read as leaks there: the desktop runs in the plain
// build only. The reason, or null in a plain build.
inline const char* SanitizerSkipReason() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "the desktop tests run in the plain build (GTK is not built for the sanitizers)";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return "the desktop tests run in the plain build (GTK is not built for the sanitizers)";
#endif
#endif
    return nullptr;
}

// A window manager (openbox) on a display, so windows are framed, placed
// and focused as on a user's desktop. Its settings and cache go to a
// temporary folder, never the real home. Started() is false when none runs.
class WindowManager {
public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool Started() const { return m_Pid > 0; }
    const std::string& Why() const { return m_Why; }

private:
    int m_Pid = -1;
    std::string m_Home;
    std::string m_Why;
};

// An Xvfb server of the test's own on a free display number, with a window
// manager on it, as on a user's desktop. It never listens on TCP. Started()
// is false when no Xvfb or window manager could be started; the reason is in
// Why().
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Started() const { return m_Pid > 0; }
    const std::string& Why() const { return m_Why; }
    // ":N"
    const std::string& Name() const { return m_Name; }
    // Ends the server at once (a display that goes away). Its display
    // number stays taken (connections are refused) until this object is
    // destroyed or the process ends, so no other test's server answers
    // there meanwhile.
    void Kill();

private:
    int m_Pid = -1;
    int m_Hold = -1;  // the server's socket name, held once it was killed
    std::string m_Name;
    std::string m_Why;
    std::unique_ptr<WindowManager> m_pWindowManager;
};

struct ChildResult {
    int status = -1;    // exit code, or -signal
    std::string error;  // what the child reported as wrong; empty when it passed
    std::string err;    // what it wrote to standard error
};

// Runs `body` in a forked child with standard error captured; the body
// answers an empty text when everything held, else what went wrong. The
// child never returns into the test framework.
ChildResult RunInChild(const std::function<std::string()>& body, int timeoutSeconds = 60);

// In a child's body: returns what failed, with its line, unless `condition` holds.
#define CHILD_CHECK(condition) \
    if (!(condition)) return std::string("failed: " #condition " at line ") + std::to_string(__LINE__)

// A hang is a step that does not end within many times its normal
// duration. HangDeadline is the deadline for a step that takes
// `normalMilliseconds` on an idle machine: a machine running twice the
// suite's load stretches a step a few times at most, far inside it, while
// a step that waits for something that never comes still fails.
constexpr int kHangFactor = 20;
constexpr int HangDeadline(int normalMilliseconds) { return normalMilliseconds * kHangFactor; }

// A step on the desktop: a server or window manager starting, a window
// showing or going, keys reaching it, a program saying something or ending.
// The slowest, a new helper's first window or a file chooser, takes a
// second or so on an idle machine.
constexpr int kStepDeadline = HangDeadline(1000);

// What follows at once from an event, with nothing to start or draw: the
// callers of a killed helper answered (some 30 ms).
constexpr int kAtOnceDeadline = HangDeadline(50);

// Turns `pump` (one pass of the main loop) until `done` holds or the time
// is up; whether it held.
template <class Pump, class Predicate>
bool PumpUntil(Pump pump, Predicate done, int milliseconds = kStepDeadline) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pump();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The pump of a host with no loop to turn while it waits.
inline void NoLoop() {}

// Waits until `done` holds or the time is up, turning no loop; whether it
// held.
template <class Predicate>
bool WaitFor(Predicate done, int milliseconds = kStepDeadline) {
    return PumpUntil(NoLoop, done, milliseconds);
}

// Turns `pump` for `milliseconds`.
template <class Pump>
void PumpFor(Pump pump, int milliseconds) {
    PumpUntil(
        pump, [] { return false; }, milliseconds);
}

// A program run beside the test with DISPLAY as set in this process, its
// standard output and error together in a file. Killed if still running
// when destroyed.
class Program {
public:
    explicit Program(const std::vector<std::string>& argv);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return m_Pid > 0 || m_bEnded; }
    // While it runs; -1 once it ended.
    pid_t Pid() const { return m_Pid; }
    // Waits up to `milliseconds` for it to end; whether it did.
    bool Wait(int milliseconds);
    // Once ended: the exit code, or -signal.
    int Status() const { return m_Status; }
    // What it wrote so far.
    std::string Output() const;

private:
    int m_Pid = -1;
    bool m_bEnded = false;
    int m_Status = -1;
    std::string m_OutputPath;
};

// The whole of a file under /proc, read without streams: a process that
// ends while it is read gives a read error, which a stream would throw as
// an exception. Empty when it cannot be read.
std::string ReadProcFile(const std::string& path);

// A process's state letter, parent and name (the kernel keeps the first 15
// bytes of a name) from /proc; false when there is no such process.
bool ProcessStat(pid_t pid, char& state, pid_t& parent, std::string& name);

// Whether `pid` exists and has not ended (a zombie has ended).
bool Running(pid_t pid);

// The running children of `parent` named `name`.
std::vector<pid_t> ChildrenOf(pid_t parent, const std::string& name);

// What descriptor `fd` of `pid` leads to ("/dev/null", "socket:[inode]"),
// empty when it is closed.
std::string DescriptorTarget(pid_t pid, int fd);

// How often `part` occurs in `text`.
int Count(const std::string& text, const std::string& part);

// A spin is a process that wants a processor while it should be waiting.
// It is measured over a window that starts after the event in question
// (start-up, which loads GTK and fonts and draws the first window, never
// counts), as the share of one core that the process and every process
// under it (a display helper) wanted: the time their threads ran plus the
// time they were ready to run but waited for a processor, over the window's
// length. A thread that spins wants a whole core however busy the machine
// is; a process that waits wants almost none, also on a loaded machine.
class ProcessorShare {
public:
    // The window starts now.
    explicit ProcessorShare(pid_t pid);

    // Reads every thread again, so a thread or a helper that ends before
    // the window does counts up to its last reading. False once `pid` has
    // ended: the window ends at the last reading that found it running.
    bool Sample();
    // The share of one core wanted over the window: 1 for one thread that
    // spins throughout, 0 for a process that only waits.
    double Cores() const;
    bool Spins() const { return Cores() > kSpin; }
    // What was measured, for a failure message.
    std::string Text() const;

    // More than half a core: a spin. A process that waits wants a few
    // hundredths; up to a sixth on a machine running the suite twice over,
    // where each of its wake-ups waits for a processor.
    static constexpr double kSpin = 0.5;

private:
    struct Use {
        double ran = 0, waited = 0;  // seconds
    };
    static void ReadThreads(pid_t pid, std::map<pid_t, Use>& seen);
    Use Wanted() const;

    pid_t m_Pid;
    bool m_bGone = false;
    std::chrono::steady_clock::time_point m_Start, m_Last;
    std::map<pid_t, std::pair<Use, Use>> m_Threads;  // each thread's first and last reading
};

// One turn of a GLib main loop as a host runs it (waiting for input, here
// at most `milliseconds`), through the GLib this process loads itself, as a
// host with a GLib loop has it. The library finds that GLib and watches its
// display connection on it once it is loaded, so a test whose window actions
// should arrive through the loop turns it once before the first window.
// False when GLib cannot be loaded.
bool HostLoopTurn(int milliseconds);

// Runs an X tool with DISPLAY as set in this process; its standard output.
std::string RunTool(const std::vector<std::string>& argv, int* status = nullptr);

// The ids of the mapped top-level windows whose title is `title` exactly.
std::vector<std::string> MappedWindowsTitled(const std::string& title);

// The id of the one mapped window titled `title`, waited for while `pump`
// turns the main loop; empty when it does not appear in time.
template <class Pump>
std::string WaitForWindow(const std::string& title, Pump pump, int milliseconds = kStepDeadline) {
    std::vector<std::string> ids;
    PumpUntil(
        pump, [&] { return (ids = MappedWindowsTitled(title)).size() == 1; }, milliseconds);
    return ids.size() == 1 ? ids[0] : std::string();
}

// Asks the window to close as a window manager's close button does.
void RequestClose(const std::string& id);

// Clicks the close button of the window's title bar with the mouse, as a
// person does: openbox draws it at the right end of the title bar, which
// fills the top of the frame (_NET_FRAME_EXTENTS). False when the window or
// its frame cannot be read.
bool ClickCloseButton(const std::string& id);

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;  // the client area on the root window, y downward
};
bool WindowGeometry(const std::string& id, Geometry& geometry);

// A picture of the whole screen, 8-bit R,G,B per pixel, top row first.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};
bool TakeScreenshot(Screenshot& shot);
bool WritePng(const Screenshot& shot, const std::string& path);

}  // namespace desktop_test
