// A plain host, as a video editor without a toolkit is: it loads the bundle
// with dlopen and GetEffectsLibrary, loads GLib itself for its main loop and
// links no toolkit and no X library. The desktop tests run it under a
// private X server and answer its panel and alert with xdotool.
//
//   tavrin-plain-test-host BUNDLE HOME
//
// With HOME as the panels' starting folder it opens the information window,
// runs its loop until the window is on the screen, then loads a preset on
// its main thread (an open panel, and an alert when the chosen file is no
// preset). It then lists the toolkit and X libraries in its address space,
// one "mapped: " line each, and exits 0 when there are none, 3 when there
// are, 1 when something failed before.
//
//   tavrin-plain-test-host SCENARIO BUNDLE FOLDER [ARGUMENT]
//
// Hosts of other kinds, each meeting the display in a way of its own. The
// host writes what happens to FOLDER/report, one line each (the first
// "host <pid>"), and waits at each step for a file the test creates in
// FOLDER ("go-1", "go-2", ..., "end"). Alerts are the bundle's assertion
// reports (tests/host/assertion_report.h).
//
//   closed-fds LIST    a daemon: closes the descriptors in LIST ("2", "0,1")
//                      before it loads GLib and the bundle; opens the
//                      information window, then twice (go-1, go-2) writes a
//                      line to its standard output and error, as its logging
//                      does, and reports an assertion; exits 0 at "end"
//   no-loop KIND       no GLib at all: opens the information window, then at
//                      go-1 asks once more, KIND "info" (the window again)
//                      or "alert" (an assertion report); exits 0 at "end"
//   exit-waiting N     N render threads report assertions; once they all
//                      asked, the host calls exit(0) while they wait
//   late-window        opens the information window and keeps the product
//                      services in a global object, whose destructor opens
//                      the window again and releases them after exit began
//   fork-kill          opens the information window, then forks a worker
//                      that does not exec and lives until "end"
//   fork-alert         GLib's loop turned; a thread reports an assertion; at
//                      go-1 the host forks a worker that reports one too;
//                      joins both at "end"
//   timer              a frame timer: SIGALRM every 5 ms, its handler set
//                      without SA_RESTART before GLib and the bundle load,
//                      so every wait is interrupted; otherwise as closed-fds
//                      with nothing closed, and reports the signals it got
//   threads-assert N   N render threads start at the same moment and each
//                      reports an assertion for each of 10 frames; exits 0
//                      once all returned
//   exit-join          a render thread reports an assertion; main returns
//                      while it waits, and a global object of the host's,
//                      made before the bundle loaded, joins it from its
//                      destructor, then reports "joined at exit"
//   unload             turns GLib's loop on a thread of its own, opens the
//                      information window, then closes the bundle's library
//                      (dlclose, whatever CanUnloadDLLNow says) while the
//                      loop turns on for a second; reports "loop stopped"
//   nofile N           a soft limit of N descriptors (RLIMIT_NOFILE) set
//                      before GLib and the bundle load; reports an assertion
//                      at go-1 and at go-2; exits 0 at "end"
//   relative           moves into the bundle's folder, loads the library by
//                      a path relative to it, moves to "/", gets the library
//                      object, then as nofile with no limit set
//   fork-busy N        GLib's loop turned without pause on the main thread
//                      (an idle source, as during playback) with the
//                      information window up, while a worker thread forks N
//                      children that call exit(0) at once; reports "N
//                      children forked, H hung, F failed" once every child
//                      ended or 20 s passed for them all (the hung are
//                      killed), and exits 0
#include <dlfcn.h>
#include <filesystem>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assertion_report.h"
#include "bundle_loader.h"
#include "plugin.h"
#include "services/window_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

int Fail(const char* what) {
    std::printf("failed: %s\n", what);
    return 1;
}

bool OnScreen(IWindowModelProbe* probe) {
    std::vector<char> text(std::size_t(probe->DescribeWindows(nullptr, 0)) + 1);
    probe->DescribeWindows(text.data(), int(text.size()));
    const std::string description(text.data());
    return description.find(" visible=yes") != std::string::npos &&
           description.find(" screen=yes") != std::string::npos;
}

// The host's own main loop: GLib's default main context, loaded by the host.
struct HostLoop {
    using Iterate = int (*)(void*, int);
    Iterate iterate = nullptr;

    bool Load() {
        void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW);
        if (glib != nullptr) iterate = reinterpret_cast<Iterate>(dlsym(glib, "g_main_context_iteration"));
        return iterate != nullptr;
    }
    // Whatever is pending; nothing when the host has no loop.
    void Turn() const {
        if (iterate != nullptr)
            while (iterate(nullptr, 0)) {
            }
    }
};

int InformationWindowAndPanel(const char* bundle, const char* home) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("HOME", home, 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);  // the panels keep no settings

    // The host's own main loop, loaded before the bundle shows anything.
    HostLoop loop;
    if (!loop.Load()) return Fail("no GLib");

    host::Plugin plugin;
    if (!plugin.Load(bundle)) return Fail("the bundle did not load");
    IProductServices* services = plugin.Library()->GetProductServices();
    if (services == nullptr) return Fail("no product services");
    void* probeInterface = nullptr;
    if (services->QueryInterface(IID_WindowModelProbe, &probeInterface) != S_OK) return Fail("no window probe");
    auto* probe = static_cast<IWindowModelProbe*>(probeInterface);

    services->InfoDialog(nullptr, false);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!OnScreen(probe)) {
        if (Clock::now() > deadline) return Fail("the information window is not on the screen");
        loop.Turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("information window shown\n");

    // Slot 5: Load(parent, library, effect, preset, name).
    IPresetSaver* saver = plugin.Library()->GetPresetSaver();
    if (saver == nullptr) return Fail("no preset saver");
    CEffectPreset preset{};
    const int loaded = host::CallSlot<int>(saver, 5, static_cast<OpaqueWindowPtr*>(nullptr), plugin.Library(), 0u,
                                           &preset, static_cast<char*>(nullptr));
    std::printf("load answered %d\n", loaded);
    saver->Release();

    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/'), slash = line.rfind('/');
        if (path == std::string::npos) continue;
        const std::string name = line.substr(slash + 1);
        for (const char* library : {"libgtk", "libgdk", "libX11", "libxcb"})
            if (name.rfind(library, 0) == 0 && found.insert(line.substr(path)).second)
                std::printf("mapped: %s\n", line.substr(path).c_str());
    }
    services->Release();
    return found.empty() ? 0 : 3;
}

// ---- The scenarios -------------------------------------------------------

// The report and the test's go-ahead files. The report is opened before the
// host closes any of its standard descriptors and kept far above them, so it
// never takes their place.
class Steps {
public:
    bool Open(const std::string& folder) {
        m_Folder = folder;
        const int fd = open((folder + "/report").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        m_Report = fcntl(fd, F_DUPFD_CLOEXEC, 100);
        close(fd);
        return m_Report >= 0;
    }

    // One line of the report.
    void Say(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[512];
        va_list args;
        va_start(args, format);
        const int length = std::vsnprintf(line, sizeof line - 1, format, args);
        va_end(args);
        if (length < 0) return;
        std::size_t size = std::min(std::size_t(length), sizeof line - 2);
        line[size++] = '\n';
        [[maybe_unused]] const ssize_t written = write(m_Report, line, size);
    }

    int Failed(const char* what) {
        Say("failed: %s", what);
        return 1;
    }

    // Waits for the test to create `name`, turning the host's loop
    // meanwhile; false after two minutes without it.
    bool WaitFor(const std::string& name, const HostLoop& loop = HostLoop()) const {
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        struct stat info;
        while (stat((m_Folder + "/" + name).c_str(), &info) != 0) {
            if (Clock::now() > deadline) return false;
            loop.Turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    std::string m_Folder;
    int m_Report = -1;
};

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The bundle as these hosts hold it: its library, the product services and
// their window probe.
struct Bundle {
    host::Plugin plugin;
    IProductServices* services = nullptr;
    IWindowModelProbe* probe = nullptr;

    bool Load(const char* path) {
        if (!plugin.Load(path)) return false;
        services = plugin.Library()->GetProductServices();
        void* probeInterface = nullptr;
        if (services == nullptr || services->QueryInterface(IID_WindowModelProbe, &probeInterface) != S_OK)
            return false;
        probe = static_cast<IWindowModelProbe*>(probeInterface);
        return true;
    }
    // Opens the information window as from a menu and turns the loop until
    // the window model says it is on the screen.
    bool ShowInformationWindow(const HostLoop& loop) const {
        services->InfoDialog(nullptr, false);
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!OnScreen(probe)) {
            if (Clock::now() > deadline) return false;
            loop.Turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
};

// Loads the bundle at `path` and opens its information window; the report
// says how far it got.
bool OpenInformationWindow(Steps& steps, Bundle& bundle, const char* path, const HostLoop& loop) {
    if (!bundle.Load(path)) {
        steps.Failed("the bundle did not load");
        return false;
    }
    if (!bundle.ShowInformationWindow(loop)) {
        steps.Failed("the information window is not on the screen");
        return false;
    }
    steps.Say("information window on the screen");
    return true;
}

// A host's registry of the plug-in objects it holds: a global object, made
// before main and destroyed after main returned, as many hosts keep one.
// Its destructor opens the information window once more, as a host that
// restores its panels on the way out, and gives the services back.
struct PluginObjects {
    IProductServices* services = nullptr;

    ~PluginObjects() {
        if (services == nullptr) return;
        services->InfoDialog(nullptr, false);
        services->Release();
    }
} g_PluginObjects;

int ClosedDescriptors(Steps& steps, const char* path, const std::string& list) {
    std::stringstream fds(list);
    for (std::string fd; std::getline(fds, fd, ',');) close(std::atoi(fd.c_str()));
    HostLoop loop;
    if (!loop.Load()) return steps.Failed("no GLib");
    Bundle bundle;
    if (!OpenInformationWindow(steps, bundle, path, loop)) return 1;
    for (int round = 1; round <= 2; ++round) {
        if (!steps.WaitFor("go-" + std::to_string(round), loop)) return 1;
        std::printf("host: round %d on standard output\n", round);
        std::fflush(stdout);
        std::fprintf(stderr, "host: round %d on standard error\n", round);
        const auto asked = Clock::now();
        host::BlendIntoABrokenFrame(bundle.plugin.Library());
        steps.Say("alert %d returned after %.1f s", round, Since(asked));
    }
    if (!steps.WaitFor("end", loop)) return 1;
    bundle.services->Release();
    return 0;
}

std::atomic<int> g_nTimerSignals{0};

int PeriodicSignal(Steps& steps, const char* path) {
    struct sigaction action {};
    action.sa_handler = [](int) { ++g_nTimerSignals; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait the signal interrupts returns EINTR
    sigaction(SIGALRM, &action, nullptr);
    const itimerval every{{0, 5000}, {0, 5000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    const int status = ClosedDescriptors(steps, path, "");
    steps.Say("%d timer signals", g_nTimerSignals.load());
    return status;
}

int NoLoop(Steps& steps, const char* path, const std::string& kind) {
    Bundle bundle;
    if (!OpenInformationWindow(steps, bundle, path, HostLoop())) return 1;
    if (!steps.WaitFor("go-1")) return 1;
    if (kind == "info") {
        bundle.services->InfoDialog(nullptr, false);
        steps.Say("information window asked again");
    } else {
        const auto asked = Clock::now();
        host::BlendIntoABrokenFrame(bundle.plugin.Library());
        steps.Say("alert returned after %.1f s", Since(asked));
    }
    if (!steps.WaitFor("end")) return 1;
    bundle.services->Release();
    return 0;
}

int ExitWhileWaiting(Steps& steps, const char* path, int count) {
    // Never destroyed, as a host that ends without tearing its plug-ins down.
    auto* plugin = new host::Plugin;
    if (!plugin->Load(path)) return steps.Failed("the bundle did not load");
    static IEffectLibrary* library = plugin->Library();
    static std::atomic<int> asking{0};
    for (int i = 0; i < count; ++i)
        std::thread([] {
            ++asking;
            host::BlendIntoABrokenFrame(library);
        }).detach();
    while (asking < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Time for every report to reach its alert, which waits for good.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    steps.Say("exiting with %d threads in alerts", count);
    std::exit(0);
}

int LateWindow(Steps& steps, const char* path) {
    Bundle bundle;
    if (!OpenInformationWindow(steps, bundle, path, HostLoop())) return 1;
    g_PluginObjects.services = bundle.services;
    steps.Say("returning from main");
    return 0;
}

int ForkAndGetKilled(Steps& steps, const char* path) {
    Bundle bundle;
    if (!OpenInformationWindow(steps, bundle, path, HostLoop())) return 1;
    const pid_t worker = fork();
    if (worker == 0) {
        steps.WaitFor("end");
        _exit(0);
    }
    steps.Say("worker %d", int(worker));
    steps.WaitFor("end");
    waitpid(worker, nullptr, 0);
    return 0;
}

int ForkWhileAnAlertIsUp(Steps& steps, const char* path) {
    HostLoop loop;
    if (!loop.Load()) return steps.Failed("no GLib");
    host::Plugin plugin;
    if (!plugin.Load(path)) return steps.Failed("the bundle did not load");
    std::thread asking([&] {
        host::BlendIntoABrokenFrame(plugin.Library());
        steps.Say("parent alert returned");
    });
    if (!steps.WaitFor("go-1", loop)) return 1;
    const pid_t worker = fork();
    if (worker == 0) {
        host::BlendIntoABrokenFrame(plugin.Library());
        steps.Say("worker alert returned");
        _exit(0);
    }
    steps.Say("worker %d", int(worker));
    if (!steps.WaitFor("end", loop)) return 1;
    asking.join();
    waitpid(worker, nullptr, 0);
    return 0;
}

int ThreadsAssertAtOnce(Steps& steps, const char* path, int count) {
    host::Plugin plugin;
    if (!plugin.Load(path)) return steps.Failed("the bundle did not load");
    std::mutex lock;
    std::condition_variable started;
    int ready = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&] {
            {
                std::unique_lock<std::mutex> hold(lock);
                ++ready;
                started.notify_all();
                started.wait(hold, [&] { return ready == count; });
            }
            for (int frame = 0; frame < 10; ++frame) host::BlendIntoABrokenFrame(plugin.Library());
        });
    for (std::thread& thread : threads) thread.join();
    steps.Say("all %d returned", count);
    return 0;
}

// A host's pool of worker threads: a global object whose destructor, run
// after main returned, joins its threads.
struct JoinAtExit {
    Steps steps;
    std::thread thread;

    ~JoinAtExit() {
        if (!thread.joinable()) return;
        thread.join();
        steps.Say("joined at exit");
    }
} g_JoinAtExit;

int ReturnWhileAThreadWaits(Steps& steps, const char* path) {
    // Never destroyed, as a host that ends without tearing its plug-ins down.
    auto* plugin = new host::Plugin;
    if (!plugin->Load(path)) return steps.Failed("the bundle did not load");
    static std::atomic<bool> asking{false};
    g_JoinAtExit.steps = steps;
    g_JoinAtExit.thread = std::thread([plugin] {
        asking = true;
        host::BlendIntoABrokenFrame(plugin->Library());
    });
    while (!asking) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Time for the report to reach its alert, which waits for good.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    steps.Say("returning from main with a thread in an alert");
    return 0;
}

int UnloadWhileTheLoopTurns(Steps& steps, const char* path) {
    HostLoop loop;
    if (!loop.Load()) return steps.Failed("no GLib");
    std::atomic<bool> stop{false};
    std::thread turning([&] {
        while (!stop) {
            loop.Turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    host::BundleLoader loader;
    bool shown = false;
    if (loader.Load(path)) {
        IEffectLibrary* library = loader.GetEffectsLibrary()();
        IProductServices* services = library->GetProductServices();
        void* probe = nullptr;
        services->QueryInterface(IID_WindowModelProbe, &probe);
        services->InfoDialog(nullptr, false);
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!(shown = OnScreen(static_cast<IWindowModelProbe*>(probe))) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        static_cast<IWindowModelProbe*>(probe)->Release();
        services->Release();
        library->Release();
    }
    if (shown) {
        steps.Say("information window on the screen");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        loader.Unload();
        std::ifstream maps("/proc/self/maps");
        bool mapped = false;
        for (std::string line; std::getline(maps, line);)
            mapped = mapped || line.find("/TavrinPro.so") != std::string::npos;
        steps.Say("unloaded; the library is %s", mapped ? "still mapped" : "gone");
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    stop = true;
    turning.join();
    if (!shown) return steps.Failed("the information window is not on the screen");
    steps.Say("loop stopped");
    return 0;
}

// Reports an assertion at go-1 and at go-2, each waiting for its answer
// while the loop is not turned, then waits for "end".
int TwoAlerts(Steps& steps, IEffectLibrary* library, const HostLoop& loop) {
    for (int round = 1; round <= 2; ++round) {
        if (!steps.WaitFor("go-" + std::to_string(round), loop)) return 1;
        const auto asked = Clock::now();
        host::BlendIntoABrokenFrame(library);
        steps.Say("alert %d returned after %.1f s", round, Since(asked));
    }
    return steps.WaitFor("end", loop) ? 0 : 1;
}

int FewDescriptors(Steps& steps, const char* path, int count) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = rlim_t(count);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return steps.Failed("the limit was not taken");
    HostLoop loop;
    if (!loop.Load()) return steps.Failed("no GLib");
    host::Plugin plugin;
    if (!plugin.Load(path)) return steps.Failed("the bundle did not load");
    steps.Say("loaded with at most %d descriptors", count);
    {
        std::string open;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            char target[256] = {};
            readlink(entry.path().c_str(), target, sizeof target - 1);
            open += entry.path().filename().string() + "=" + target + " ";
        }
        steps.Say("open descriptors: %s", open.c_str());
    }
    return TwoAlerts(steps, plugin.Library(), loop);
}

// As a host that scans its plug-in folder: the library loaded by a path
// relative to that folder, the folder left, and only then GetEffectsLibrary.
int RelativeLoad(Steps& steps, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return steps.Failed("the bundle's path has no folder");
    HostLoop loop;
    if (!loop.Load()) return steps.Failed("no GLib");
    if (chdir(path.substr(0, slash).c_str()) != 0) return steps.Failed("cannot enter the bundle's folder");
    host::BundleLoader loader;
    if (!loader.Load(path.substr(slash + 1) + "/Contents/Linux/TavrinPro.so") || loader.GetEffectsLibrary() == nullptr)
        return steps.Failed("the bundle did not load");
    if (chdir("/") != 0) return steps.Failed("cannot move to /");
    IEffectLibrary* library = loader.GetEffectsLibrary()();
    if (library == nullptr) return steps.Failed("no library object");
    steps.Say("loaded by a relative path");
    const int status = TwoAlerts(steps, library, loop);
    library->Release();
    if (!loader.CanUnloadDLLNow()()) loader.Detach();
    return status;
}

int ForkWhileTheLoopSpins(Steps& steps, const char* path, int count) {
    HostLoop loop;
    if (!loop.Load()) return steps.Failed("no GLib");
    Bundle bundle;
    if (!OpenInformationWindow(steps, bundle, path, loop)) return 1;
    using IdleAdd = unsigned (*)(int (*)(void*), void*);
    void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    const auto idleAdd = reinterpret_cast<IdleAdd>(glib != nullptr ? dlsym(glib, "g_idle_add") : nullptr);
    if (idleAdd == nullptr) return steps.Failed("no g_idle_add");
    idleAdd([](void*) { return 1; }, nullptr);  // the loop never waits from here on
    std::atomic<bool> done{false};
    int forked = 0, hung = 0, failed = 0;
    std::thread worker([&] {
        std::vector<pid_t> children;
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) std::exit(0);
            if (child > 0) children.push_back(child);
        }
        forked = int(children.size());
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        for (pid_t child : children) {
            int status = 0;
            pid_t ended = 0;
            while ((ended = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (ended != child) {
                ++hung;
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                ++failed;
            }
        }
        done = true;
    });
    while (!done) loop.iterate(nullptr, 0);
    worker.join();
    steps.Say("%d children forked, %d hung, %d failed", forked, hung, failed);
    bundle.services->Release();
    return 0;
}

int RunScenario(const std::string& scenario, const char* bundle, const char* folder, const std::string& argument) {
    Steps steps;
    if (!steps.Open(folder)) return Fail("no report file");
    steps.Say("host %d", int(getpid()));
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (scenario == "closed-fds") return ClosedDescriptors(steps, bundle, argument);
    if (scenario == "no-loop") return NoLoop(steps, bundle, argument);
    if (scenario == "timer") return PeriodicSignal(steps, bundle);
    if (scenario == "exit-waiting") return ExitWhileWaiting(steps, bundle, std::max(1, std::atoi(argument.c_str())));
    if (scenario == "late-window") return LateWindow(steps, bundle);
    if (scenario == "fork-kill") return ForkAndGetKilled(steps, bundle);
    if (scenario == "fork-alert") return ForkWhileAnAlertIsUp(steps, bundle);
    if (scenario == "nofile") return FewDescriptors(steps, bundle, std::max(4, std::atoi(argument.c_str())));
    if (scenario == "relative") return RelativeLoad(steps, bundle);
    if (scenario == "fork-busy") return ForkWhileTheLoopSpins(steps, bundle, std::max(1, std::atoi(argument.c_str())));
    if (scenario == "threads-assert")
        return ThreadsAssertAtOnce(steps, bundle, std::max(1, std::atoi(argument.c_str())));
    if (scenario == "exit-join") return ReturnWhileAThreadWaits(steps, bundle);
    if (scenario == "unload") return UnloadWhileTheLoopTurns(steps, bundle);
    return steps.Failed("no such scenario");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) return InformationWindowAndPanel(argv[1], argv[2]);
    if (argc == 4 || argc == 5) return RunScenario(argv[1], argv[2], argv[3], argc == 5 ? argv[4] : "");
    std::fprintf(stderr,
                 "usage: tavrin-plain-test-host BUNDLE HOME\n"
                 "       tavrin-plain-test-host SCENARIO BUNDLE FOLDER [ARGUMENT]\n");
    return 2;
}
