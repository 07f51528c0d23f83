// A small GTK 3 host, as a video editor built on GTK is: it initialises GTK,
// runs gtk_main on its main thread and loads the bundle with dlopen and
// GetEffectsLibrary. The desktop tests run it under a private X server.
//
//   tavrin-gtk-test-host [GTK options] BUNDLE SCENARIO [SIGNAL_FILE]
//
//   assert        a render thread's assertion report while gtk_main runs;
//                 ends once the render thread returned
//   playback      the same, while the loop's one-second playback tick waits
//                 for the render thread to finish its frame
//   two           two render threads' assertion reports at once: the first
//                 at the start, the second once SIGNAL_FILE exists
//   info          the information window opened from the main loop; runs
//                 until the host's own display ends it
//   stopped       the information window; once SIGNAL_FILE exists (the
//                 display helper was stopped), the loop asks for the window
//                 100 times, then reports an assertion (an alert), then opens
//                 the window once more; ends once SIGNAL_FILE.end exists
//   locked-alert  the information window, and a host timeout that holds a
//                 host mutex while it renders a frame whose assertion report
//                 waits for the person
//   nested        the information window, and a host timeout that holds a
//                 host mutex while it turns the loop itself
//
// In the last two, SIGNAL_FILE appears once the desktop display is gone:
// the host then reports whether its mutex is free once its timeouts stop
// taking it, and, after its loop ended, the loop's depth and whether
// another thread can take the main context.
//
// It says what happened on standard output, one line each.
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assertion_report.h"
#include "plugin.h"

namespace {

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

// Waits for `path` to exist; false after a minute without it.
bool WaitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    struct stat info;
    while (stat(path.c_str(), &info) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The processor time this process used so far, all threads; over a wait
// after an event, its share of the wait tells a spin from a sleep.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void QuitSoon() {
    g_idle_add(
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

struct Host {
    host::Plugin plugin;
    std::string scenario;
    std::string signalFile;
    std::vector<std::thread> threads;
    std::atomic<int> running{0};
    // The host's own lock, held by its timeout while it runs.
    std::mutex hostLock;
    std::atomic<bool> stopping{false};

    IEffectLibrary* Library() { return plugin.Library(); }

    void InfoWindow() {
        IProductServices* services = Library()->GetProductServices();
        services->InfoDialog(nullptr, false);
        Say("information window opened");
        services->Release();
    }

    // Render thread `number`, started now or once the signal file exists.
    // The last one to return ends the loop, unless the playback tick does.
    void StartRenderThread(int number, bool afterSignal) {
        ++running;
        threads.emplace_back([this, number, afterSignal] {
            if (afterSignal && !WaitForFile(signalFile)) return;
            const bool done = host::BlendIntoABrokenFrame(Library());
            Say("render thread %d released: %s", number, done ? "blended" : "refused");
            if (--running == 0 && scenario != "playback") QuitSoon();
        });
    }
};

// The playback tick: waits for the render thread's frame, as a player
// waits for the frame it is about to show.
gboolean PlaybackTick(gpointer data) {
    auto* h = static_cast<Host*>(data);
    Say("playback tick: waiting for the render thread's frame");
    for (std::thread& thread : h->threads) thread.join();
    h->threads.clear();
    Say("playback tick: the frame is finished");
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// Renders on the main thread, holding the host's lock: the assertion's
// alert waits for the person inside the host's timeout.
gboolean LockedAlert(gpointer data) {
    auto* h = static_cast<Host*>(data);
    std::lock_guard<std::mutex> hold(h->hostLock);
    const bool done = host::BlendIntoABrokenFrame(h->Library());
    Say("render in the host's timeout returned: %s", done ? "blended" : "refused");
    return G_SOURCE_REMOVE;
}

// Holds the host's lock while it turns the loop itself: blocking for a while,
// then whatever is still pending.
gboolean NestedTurns(gpointer data) {
    auto* h = static_cast<Host*>(data);
    if (h->stopping) return G_SOURCE_REMOVE;
    std::lock_guard<std::mutex> hold(h->hostLock);
    bool done = false;
    g_timeout_add(
        150,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &done);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return G_SOURCE_CONTINUE;
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

gboolean QuitAtTheEnd(gpointer data) {
    auto* h = static_cast<Host*>(data);
    if (!Exists(h->signalFile + ".end")) return G_SOURCE_CONTINUE;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// Once the display helper was stopped: each request from the loop, and how
// long it held the loop.
gboolean AskTheStoppedHelper(gpointer data) {
    auto* h = static_cast<Host*>(data);
    if (!Exists(h->signalFile)) return G_SOURCE_CONTINUE;
    IProductServices* services = h->Library()->GetProductServices();
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    double longest = 0;
    const auto first = Clock::now();
    for (int i = 0; i < 100; ++i) {
        const auto asked = Clock::now();
        services->InfoDialog(nullptr, false);
        longest = std::max(longest, seconds(Clock::now() - asked));
    }
    services->Release();
    Say("100 information windows asked in %.2f s, the longest call %.2f s", seconds(Clock::now() - first), longest);
    const double processor = CpuSeconds();
    const auto asked = Clock::now();
    host::BlendIntoABrokenFrame(h->Library());
    const double took = seconds(Clock::now() - asked);
    Say("alert returned after %.1f s, using %.2f of a core", took, (CpuSeconds() - processor) / took);
    h->InfoWindow();
    g_timeout_add(20, QuitAtTheEnd, h);
    return G_SOURCE_REMOVE;
}

// Once the desktop display is gone: whether the host's lock is free.
void WatchAfterTheLoss(Host* h) {
    if (!WaitForFile(h->signalFile)) {
        Say("no signal file");
        return;
    }
    // The host's timeouts stop taking the lock; the one running, if any,
    // gives it back when it returns.
    h->stopping = true;
    bool isFree = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!(isFree = h->hostLock.try_lock()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (isFree) h->hostLock.unlock();
    Say("host mutex free: %s", isFree ? "yes" : "no");
    QuitSoon();
}

gboolean Start(gpointer data) {
    auto* h = static_cast<Host*>(data);
    if (h->scenario == "assert") {
        h->StartRenderThread(1, false);
    } else if (h->scenario == "playback") {
        h->StartRenderThread(1, false);
        g_timeout_add(1000, PlaybackTick, h);
    } else if (h->scenario == "two") {
        h->StartRenderThread(1, false);
        h->StartRenderThread(2, true);
    } else if (h->scenario == "locked-alert") {
        h->InfoWindow();
        g_timeout_add(10, LockedAlert, h);
        h->threads.emplace_back(WatchAfterTheLoss, h);
    } else if (h->scenario == "stopped") {
        h->InfoWindow();
        g_timeout_add(20, AskTheStoppedHelper, h);
    } else if (h->scenario == "nested") {
        h->InfoWindow();
        g_timeout_add(20, NestedTurns, h);
        h->threads.emplace_back(WatchAfterTheLoss, h);
    } else {
        h->InfoWindow();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "tavrin-gtk-test-host: no display\n");
        return 2;
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: tavrin-gtk-test-host [GTK options] BUNDLE SCENARIO [SIGNAL_FILE]\n");
        return 2;
    }
    Host h;
    h.scenario = argv[2];
    if (argc == 4) h.signalFile = argv[3];
    if (!h.plugin.Load(argv[1])) {
        std::fprintf(stderr, "tavrin-gtk-test-host: %s\n", h.plugin.Error().c_str());
        return 2;
    }
    g_idle_add(Start, &h);
    gtk_main();
    for (std::thread& thread : h.threads) thread.join();
    Say("main loop ended; loop depth outside it: %d", g_main_depth());
    bool acquired = false;
    std::thread([&] {
        acquired = g_main_context_acquire(nullptr);
        if (acquired) g_main_context_release(nullptr);
    }).join();
    Say("another thread takes the main context: %s", acquired ? "yes" : "no");
    return 0;
}
