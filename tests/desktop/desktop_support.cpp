/*
 * Helpers for desktop tests on Linux. They start an Xvfb display with an openbox window manager,
 * run test bodies in forked children under a time limit, and spawn programs whose output goes to a
 * temporary file. They also turn a GLib main loop once, read /proc for process state, children,
 * descriptors and processor use, and drive X tools (xprop, xdotool, xwininfo, xwd) to find, close
 * and click windows and to take screenshots saved as PNG. Each external program gets exactly the
 * descriptors chosen here, and XvfbServer ends its WindowManager before its display.
 */
#include "desktop_support.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace desktop_test {

namespace {

// Reads until end of file; an error other than EINTR also ends the loop, returning what was read
// so far.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, std::size_t(n));
        else if (n == 0 || errno != EINTR)
            return text;
    }
}

// Big-endian 32-bit value: the bytes 00 00 01 02 give 258.
uint32_t Big32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Counts the zero bits below the lowest set bit, which is how far a colour mask's value must move
// down: 0xFF00 gives 8, and a mask of 0 gives 0.
int Shift(uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Starts args[0] from PATH with standard output on `out`, standard error on
// `err` (-1: /dev/null) and no other descriptor. Its process id, or -1.
pid_t Spawn(const std::vector<std::string>& args, int out, int err) {
    // argv needs mutable char pointers, so they point into a private copy of the arguments that
    // lives until the spawn returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // When the same descriptor is duplicated onto both 1 and 2, as Program does, both streams go
    // to one file.
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nothing else of the test's: a test runner's own descriptors (its log,
    // its job pipes) would otherwise count against a host's descriptor limit.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // posix_spawnp searches PATH and returns an error number instead of setting errno; any failure
    // gives -1.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

// -displayfd lets Xvfb choose a free display number and write it to the pipe's write end, which
// Xvfb inherits because the pipe is not close-on-exec. The child closes the read end, and -noreset
// keeps the server from resetting when its last client leaves.
XvfbServer::XvfbServer() {
    int fds[2];
    if (pipe(fds) != 0) {
        m_Why = "no pipe";
        return;
    }
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb",         "-displayfd", fd,    "-screen", "0",
                                     "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, an Xvfb that exits without writing makes the read see
    // end of file, so the wait ends at once instead of at the deadline.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        m_Why = "Xvfb is not installed";
        return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepDeadline);
    // Reads one byte at a time until the newline; the 200 ms poll lets the deadline be checked
    // while nothing arrives.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (poll(&p, 1, 200) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            number += c;
        }
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        m_Why = "Xvfb did not start";
        return;
    }
    m_Pid = pid;
    // A reply of 99 followed by a newline gives the name :99.
    m_Name = number.substr(0, number.find('\n'));
    m_Name.insert(0, 1, ':');
    m_pWindowManager = std::make_unique<WindowManager>(m_Name);
    if (!m_pWindowManager->Started()) {
        // A window manager that fails to start also ends the server, through Kill, which keeps the
        // display number bound.
        m_Why = m_pWindowManager->Why();
        Kill();
    }
}

XvfbServer::~XvfbServer() {
    m_pWindowManager.reset();  // ends before its display
    if (m_Pid > 0) {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
    }
    if (m_Hold >= 0) close(m_Hold);
}

void XvfbServer::Kill() {
    if (m_Pid <= 0) return;
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);  // fails in a child process, where the server is not its own
    m_Pid = -1;
    // A new server takes the lowest number whose socket name it can bind:
    // the dead server's name is bound here (without listening, so clients
    // are refused) as soon as it is free.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // For :99 the name is /tmp/.X11-unix/X99. sun_path[0] stays zero from the value-initialised
    // address, which puts the name in the abstract namespace.
    const std::string name = "/tmp/.X11-unix/X" + m_Name.substr(1);  // abstract: after a NUL byte
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length covers the family, the leading zero byte and the name exactly, because abstract
    // names have no terminator and every byte counts.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    m_Hold = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Bind fails while the killed server's socket still holds the name, so it is retried every 2
    // ms for up to 2 s. After that m_Hold is -1 and nothing is held; a failed socket() skips the
    // loop.
    while (m_Hold >= 0 && bind(m_Hold, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            close(m_Hold);
            m_Hold = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

WindowManager::WindowManager(const std::string& display) {
    // A private temporary home means openbox reads no user configuration and writes its own files
    // into a folder that the destructor removes.
    char folder[] = "/tmp/tavrin-wm-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        m_Why = "no temporary folder";
        return;
    }
    m_Home = folder;
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // Drops DISPLAY, HOME and every variable starting with XDG_ (rfind at position 0 is a
        // prefix test), then points the four home variables at the temporary folder and DISPLAY at
        // the new display.
        if (name != "DISPLAY" && name != "HOME" && name.rfind("XDG_", 0) != 0) env.push_back(text);
    }
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.push_back(std::string(name) + "=" + m_Home);
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {"openbox", "--sm-disable"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "openbox", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_Why = "openbox is not installed";
        return;
    }
    m_Pid = pid;
    // Ready once it has named itself on the root window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepDeadline);
    // Polls with xprop every 50 ms until the root window's _NET_SUPPORTING_WM_CHECK shows a window
    // id; on timeout openbox is killed and reaped.
    while (RunTool({"xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") ==
           std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            m_Why = "openbox did not start";
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
            m_Pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

WindowManager::~WindowManager() {
    if (m_Pid > 0) {
        // SIGTERM lets openbox exit by itself; waitpid reaps it before its temporary home is
        // removed, with any errors ignored.
        kill(m_Pid, SIGTERM);
        waitpid(m_Pid, nullptr, 0);
    }
    std::error_code error;
    if (!m_Home.empty()) std::filesystem::remove_all(m_Home, error);
}

// The child runs body, writes the returned text to the report pipe with its standard error going
// to a second pipe, and then leaves by _exit so that the parent's exit handlers and static
// destructors do not run in it. An empty report therefore means the body returned an empty string.
ChildResult RunInChild(const std::function<std::string()>& body, int timeoutSeconds) {
    ChildResult result;
    int report[2], err[2];
    if (pipe(report) != 0 || pipe(err) != 0) return result;
    // Flushing stdio first keeps output buffered before the fork from being written a second time
    // by the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        close(err[0]);
        dup2(err[1], 2);
        std::string what;
        try {
            what = body();
        } catch (...) {
            what = "exception";
        }
        if (write(report[1], what.data(), what.size()) < 0) {
        }
        std::fflush(nullptr);
        _exit(0);
    }
    close(report[1]);
    close(err[1]);
    // Read both pipes while waiting, with a limit so a hang fails the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    std::string reported, errText;
    bool reportOpen = true, errOpen = true;
    while ((reportOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        pollfd p[2] = {{report[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // The 200 ms timeout lets the deadline be checked, and a poll interrupted by a signal
        // simply loops again.
        if (poll(p, 2, 200) <= 0) continue;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is included so a closed writer is noticed: the read then returns 0 and marks
            // that pipe closed.
            if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                (i == 0 ? reportOpen : errOpen) = false;
            } else {
                (i == 0 ? reported : errText).append(buffer, std::size_t(n));
            }
        }
    }
    int status = 0;
    // A pipe still open at the deadline means the child has not finished; it is killed and its
    // report is replaced.
    if (reportOpen || errOpen) {
        kill(pid, SIGKILL);
        reported = "the child hung";
    }
    waitpid(pid, &status, 0);
    close(report[0]);
    close(err[0]);
    // An exit code is kept as it is, and a signal becomes its negated number: a child killed with
    // SIGKILL gives -9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    result.error = reported;
    result.err = errText;
    return result;
}

Program::Program(const std::vector<std::string>& args) {
    char path[] = "/tmp/tavrin-program-XXXXXX";
    // O_CLOEXEC keeps the file out of other children. Spawn duplicates it onto the program's
    // standard output and error, and the parent closes its copy because Output reopens the file by
    // path.
    const int fd = mkostemp(path, O_CLOEXEC);
    if (fd < 0) return;
    m_OutputPath = path;
    m_Pid = Spawn(args, fd, fd);
    close(fd);
}

Program::~Program() {
    if (m_Pid > 0) {
        kill(m_Pid, SIGKILL);
        Wait(5000);
    }
    if (!m_OutputPath.empty()) unlink(m_OutputPath.c_str());
}

// Polls with WNOHANG every 20 ms until the program is reaped, an error other than EINTR occurs
// (such as no such child), or the deadline passes. Once the program is reaped m_Pid is -1, so
// later calls return true at once.
bool Program::Wait(int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (m_Pid > 0) {
        int status = 0;
        const pid_t ended = waitpid(m_Pid, &status, WNOHANG);
        if (ended == m_Pid) {
            m_Pid = -1;
            m_bEnded = true;
            m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            break;
        }
        if (ended < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_bEnded;
}

std::string Program::Output() const {
    const int fd = open(m_OutputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text = ReadAll(fd);
    close(fd);
    return text;
}

bool HostLoopTurn(int milliseconds) {
    using Iterate = int (*)(void*, int);
    using AddTimeout = unsigned (*)(unsigned, int (*)(void*), void*);
    using FindSource = void* (*)(void*, unsigned);
    using DestroySource = void (*)(void*);
    // Kept loaded for the life of the process, as a host's GLib is.
    static void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    // Returns false when GLib cannot be loaded; the four symbols are looked up only on the first
    // call.
    if (glib == nullptr) return false;
    static auto iterate = reinterpret_cast<Iterate>(dlsym(glib, "g_main_context_iteration"));
    static auto addTimeout = reinterpret_cast<AddTimeout>(dlsym(glib, "g_timeout_add"));
    static auto find = reinterpret_cast<FindSource>(dlsym(glib, "g_main_context_find_source_by_id"));
    static auto destroy = reinterpret_cast<DestroySource>(dlsym(glib, "g_source_destroy"));
    // A timeout that returns 0, and so removes itself, caps the blocking iteration: the loop wakes
    // after about milliseconds if no other source fires first.
    const unsigned wake = addTimeout(
        unsigned(milliseconds), [](void*) { return 0; }, nullptr);
    iterate(nullptr, 1);
    // If another source woke the loop first, the timeout is still pending, so it is destroyed here
    // and cannot wake a later turn.
    if (void* source = find(nullptr, wake)) destroy(source);
    return true;
}

// Reads until end of file instead of trusting a file size, because /proc files report a size of 0.
std::string ReadProcFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, std::size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) text.clear();  // the process ended meanwhile
        break;
    }
    close(fd);
    return text;
}

bool ProcessStat(pid_t pid, char& state, pid_t& parent, std::string& name) {
    const std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    // "pid (comm) state ppid ..."; comm may hold spaces and brackets.
    const std::size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    int parentId = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parentId) != 2) return false;
    parent = parentId;
    name = text.substr(open + 1, close - open - 1);
    return true;
}

bool Running(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    std::string name;
    // Z is a zombie and X a dead task; a pid of 0 or less, or a stat file that cannot be read,
    // also counts as not running.
    return pid > 0 && ProcessStat(pid, state, parent, name) && state != 'Z' && state != 'X';
}

std::vector<pid_t> ChildrenOf(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        char state = 0;
        pid_t parentId = 0;
        std::string comm;
        // The kernel keeps only the first 15 bytes of a process name, so name is cut the same way
        // before comparing.
        if (pid > 0 && ProcessStat(pid, state, parentId, comm) && parentId == parent && state != 'Z' && state != 'X' &&
            comm == name.substr(0, 15))
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

std::string DescriptorTarget(pid_t pid, int fd) {
    std::error_code error;
    const std::filesystem::path target =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.string();
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    // Resuming one byte after each match counts overlapping matches: aa occurs 3 times in aaaa.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Adds what each thread of `pid`, and of every process under it, has used
// so far: from its schedstat (nanoseconds run and waited while ready), or,
// where the kernel keeps none, the processor time in its stat.
void ProcessorShare::ReadThreads(pid_t pid, std::map<pid_t, Use>& seen) {
    // One that ended and waits to be reaped (a zombie) counts as gone.
    const std::string head = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = head.rfind(')');
    // The state follows the last ')' after one space, so ') Z' marks a zombie.
    if (name == std::string::npos || head.compare(name, 3, ") Z") == 0) return;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) return;
    std::vector<pid_t> children;
    while (const dirent* entry = readdir(folder)) {
        const pid_t tid = std::atoi(entry->d_name);
        if (tid <= 0) continue;
        const std::string task = tasks + "/" + entry->d_name;
        Use use;
        unsigned long long ran = 0, waited = 0;
        // The first two numbers in schedstat are nanoseconds run on a processor and nanoseconds
        // waited in the run queue.
        if (std::istringstream(ReadProcFile(task + "/schedstat")) >> ran >> waited) {
            use.ran = double(ran) / 1e9;
            use.waited = double(waited) / 1e9;
        } else {
            // "tid (comm) state" then fields 4 to 13, utime and stime in clock ticks.
            const std::string text = ReadProcFile(task + "/stat");
            const std::size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(text.substr(close + 2));
            std::string skip;
            // The text after ') ' starts at field 3 (the state), so skipping fields 3 to 13 leaves
            // utime (14) and stime (15) to read; waited stays 0 on this path.
            for (int field = 3; field < 14; ++field) fields >> skip;
            unsigned long long user = 0, system = 0;
            if (!(fields >> user >> system)) continue;
            use.ran = double(user + system) / double(sysconf(_SC_CLK_TCK));
        }
        seen[tid] = use;
        // Each thread's children file lists the processes it started. They are visited after
        // closedir, so only one directory is open at a time.
        std::istringstream list(ReadProcFile(task + "/children"));
        for (pid_t child; list >> child;) children.push_back(child);
    }
    closedir(folder);
    for (const pid_t child : children) ReadThreads(child, seen);
}

ProcessorShare::ProcessorShare(pid_t pid) : m_Pid(pid) {
    Sample();
    // The first sample becomes every known thread's baseline, so Wanted starts at 0 and m_Start
    // equals m_Last.
    for (auto& [tid, readings] : m_Threads) readings.first = readings.second;
    m_Start = m_Last;
}

bool ProcessorShare::Sample() {
    if (m_bGone) return false;  // its number may be another process's by now
    const auto now = std::chrono::steady_clock::now();
    std::map<pid_t, Use> seen;
    ReadThreads(m_Pid, seen);
    // A process with no readable thread is gone, and m_bGone then makes every later call return
    // false without reading.
    if (seen.empty()) {
        m_bGone = true;
        return false;
    }
    m_Last = now;
    for (const auto& [tid, use] : seen) m_Threads[tid].second = use;  // a new thread's first reading stays 0
    return true;
}

// Sums each thread's use since its baseline; a thread that has ended keeps its last reading and
// still counts.
ProcessorShare::Use ProcessorShare::Wanted() const {
    Use wanted;
    for (const auto& [tid, readings] : m_Threads) {
        wanted.ran += readings.second.ran - readings.first.ran;
        wanted.waited += readings.second.waited - readings.first.waited;
    }
    return wanted;
}

double ProcessorShare::Cores() const {
    const double seconds = std::chrono::duration<double>(m_Last - m_Start).count();
    const Use wanted = Wanted();
    // Processor demand per second of wall time: 1.5 s run plus 0.5 s waiting over 4 s gives 0.5,
    // and the result is 0 before a second sample.
    return seconds > 0 ? (wanted.ran + wanted.waited) / seconds : 0;
}

std::string ProcessorShare::Text() const {
    const Use wanted = Wanted();
    char text[160];
    std::snprintf(text, sizeof text, "%.3f of a core over %.2f s (ran %.3f s, waited for a processor %.3f s)", Cores(),
                  std::chrono::duration<double>(m_Last - m_Start).count(), wanted.ran, wanted.waited);
    return text;
}

std::string RunTool(const std::vector<std::string>& args, int* status) {
    int out[2];
    // O_CLOEXEC keeps both ends out of other children, and Spawn's dup2 gives the tool a copy of
    // the write end as its standard output without that flag.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = Spawn(args, out[1], -1);
    // The parent's write end must be closed before reading, or ReadAll would never see end of
    // file.
    close(out[1]);
    std::string text = pid > 0 ? ReadAll(out[0]) : std::string();
    close(out[0]);
    int wstatus = 0;
    if (pid > 0)
        while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
    if (status != nullptr) *status = pid > 0 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return text;
}

std::vector<std::string> MappedWindowsTitled(const std::string& title) {
    // xdotool matches names by regular expression: anchor and escape.
    std::string pattern = "^";
    for (char c : title) {
        if (std::strchr(".^$*+?()[]{}|\\", c) != nullptr) pattern += '\\';
        pattern += c;
    }
    pattern += "$";
    const std::string out = RunTool({"xdotool", "search", "--onlyvisible", "--name", pattern});
    std::vector<std::string> ids;
    std::size_t start = 0;
    // xdotool prints one decimal window id per line, and blank lines are skipped.
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) ids.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return ids;
}

void RequestClose(const std::string& id) {
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(id);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
}

bool ClickCloseButton(const std::string& id) {
    Geometry client;
    if (!WindowGeometry(id, client)) return false;
    const std::string out = RunTool({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
    int left = 0, right = 0, top = 0, bottom = 0;
    const std::size_t at = out.find(" = ");
    // _NET_FRAME_EXTENTS lists left, right, top and bottom; a top under 8 pixels is treated as no
    // title bar.
    if (at == std::string::npos ||
        std::sscanf(out.c_str() + at, " = %d, %d, %d, %d", &left, &right, &top, &bottom) != 4 || top < 8)
        return false;
    // The button is about as wide as the title bar is tall, flush with the
    // frame's right end: its middle lies half a title bar in from both.
    const int x = client.x + client.width + right - top / 2;
    // A client at x 100 with width 400, right border 1 and title bar 24 gives x = 100 + 400 + 1 -
    // 12 = 489, and y is 12 above the client's top.
    const int y = client.y - top / 2;
    // --sync waits for the pointer to arrive, and button 1 is clicked 0.2 s later. The tool's
    // result is not checked, so true only means the click was attempted.
    RunTool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"});
    return true;
}

bool WindowGeometry(const std::string& id, Geometry& geometry) {
    const std::string out = RunTool({"xwininfo", "-id", id});
    auto value = [&](const char* key, int& v) {
        const std::size_t at = out.find(key);
        if (at == std::string::npos) return false;
        v = std::atoi(out.c_str() + at + std::strlen(key));
        return true;
    };
    // Each value follows its label in xwininfo's output, and any missing label fails the whole
    // lookup.
    return value("Absolute upper-left X:", geometry.x) && value("Absolute upper-left Y:", geometry.y) &&
           value("Width:", geometry.width) && value("Height:", geometry.height);
}

bool TakeScreenshot(Screenshot& shot) {
    const std::string xwd = RunTool({"xwd", "-root", "-silent"});
    if (xwd.size() < 100) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(xwd.data());
    auto field = [&](int i) { return Big32(p + 4 * i); };
    // XWD header words, read big-endian: header size, width, height, pixel byte order, bits per
    // pixel, bytes per line, the three colour masks and the number of colour-map entries.
    const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                   bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14), greenMask = field(15),
                   blueMask = field(16), colours = field(19);
    // Packed pixels of three or four bytes; rows may be padded.
    const uint32_t bytesPerPixel = bitsPerPixel / 8;
    if ((bytesPerPixel != 3 && bytesPerPixel != 4) || width == 0 || height == 0 || bytesPerLine < width * bytesPerPixel)
        return false;
    // Pixels start after the header and a colour map of 12 bytes per entry.
    const std::size_t offset = headerSize + std::size_t(colours) * 12;
    if (xwd.size() < offset + std::size_t(bytesPerLine) * height) return false;
    shot.width = int(width);
    shot.height = int(height);
    shot.rgb.resize(std::size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char* row = p + offset + std::size_t(y) * bytesPerLine;
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* q = row + bytesPerPixel * x;
            uint32_t pixel = 0;
            for (uint32_t i = 0; i < bytesPerPixel; ++i)
                pixel |= uint32_t(q[i]) << (8 * (byteOrder == 0 ? i : bytesPerPixel - 1 - i));
            unsigned char* out = &shot.rgb[(std::size_t(y) * width + x) * 3];
            out[0] = static_cast<unsigned char>((pixel & redMask) >> Shift(redMask));
            out[1] = static_cast<unsigned char>((pixel & greenMask) >> Shift(greenMask));
            out[2] = static_cast<unsigned char>((pixel & blueMask) >> Shift(blueMask));
        }
    }
    return true;
}

bool WritePng(const Screenshot& shot, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by a longjmp back to this point, where both structs and the file are
    // freed and false is returned.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(shot.width), png_uint_32(shot.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < shot.height; ++y) png_write_row(png, const_cast<png_bytep>(shot.At(0, y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose flushes the last data, so a failed final write shows up in this result.
    return std::fclose(file) == 0;
}

}  // namespace desktop_test
