// Helpers for the tests of the desktop display: a private X server (Xvfb)
// started and stopped by the test itself, a child process for each scenario
// (the display is chosen once per process), the X tools that read the
// screen and synthesise input, and screenshots.
#pragma once

#include <chrono>
#include <functional>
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

// Turns `pump` (one pass of the main loop) until `done` holds or the time
// is up; whether it held.
template <class Pump, class Predicate>
bool PumpUntil(Pump pump, Predicate done, int milliseconds = 8000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pump();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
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
    // Waits up to `milliseconds` for it to end; whether it did.
    bool Wait(int milliseconds);
    // Once ended: the exit code, or -signal; and the processor time it used.
    int Status() const { return m_Status; }
    double CpuSeconds() const { return m_CpuSeconds; }
    // What it wrote so far.
    std::string Output() const;

private:
    int m_Pid = -1;
    bool m_bEnded = false;
    int m_Status = -1;
    double m_CpuSeconds = 0;
    std::string m_OutputPath;
};

// One turn of a GLib main loop as a host runs it (waiting for input, here
// at most `milliseconds`), through the GLib this process loads itself, as a
// host with a GLib loop has it. The library finds that GLib and watches its
// display connection on it once it is loaded, so a test whose window actions
// should arrive through the loop turns it once before the first window.
// False when GLib cannot be loaded.
bool HostLoopTurn(int milliseconds);

// The processor time this process used so far, all threads, in seconds.
double ProcessCpuSeconds();

// Runs an X tool with DISPLAY as set in this process; its standard output.
std::string RunTool(const std::vector<std::string>& argv, int* status = nullptr);

// The ids of the mapped top-level windows whose title is `title` exactly.
std::vector<std::string> MappedWindowsTitled(const std::string& title);

// The id of the one mapped window titled `title`, waited for while `pump`
// turns the main loop; empty when it does not appear in time.
template <class Pump>
std::string WaitForWindow(const std::string& title, Pump pump, int milliseconds = 8000) {
    std::vector<std::string> ids;
    PumpUntil(
        pump, [&] { return (ids = MappedWindowsTitled(title)).size() == 1; }, milliseconds);
    return ids.size() == 1 ? ids[0] : std::string();
}

// Asks the window to close as a window manager's close button does.
void RequestClose(const std::string& id);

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
