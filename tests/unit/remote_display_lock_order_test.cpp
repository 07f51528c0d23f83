// The display's lock and the loader's. An unload runs the library's exit
// hook, which takes the display's lock, under the loader's lock; so nothing
// that takes the loader's lock (dlopen, dladdr, posix_spawn) may run while
// the display's lock is held, or an unload on one thread and a display call
// on another wait for each other for good. This program's own dlopen, dladdr
// and posix_spawn stand in front of the C library's: each time one is called
// while a display is watched, another thread makes a call of that display
// (which takes its lock) and must get through well before a deadline.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_support.h"
#include "platform/remote_display.h"

namespace {

std::atomic<platform::RemoteDisplay*> g_pWatched{nullptr};
std::atomic<int> g_nLooking{0};
std::mutex g_Lock;
std::vector<std::string> g_Held;  // what was called under the display's lock
std::vector<std::string> g_Seen;  // every call looked at
thread_local bool t_bLooking = false;

// Whether another thread gets through a call of the watched display while
// the calling thread is in `what`: a call takes microseconds, so a second
// that passes without it means the caller holds the display's lock.
void Look(const char* what) {
    platform::RemoteDisplay* display = g_pWatched.load();
    if (display == nullptr || t_bLooking) return;
    auto done = std::make_shared<std::atomic<bool>>(false);
    ++g_nLooking;
    std::thread([display, done] {
        t_bLooking = true;
        display->HelperPid();
        *done = true;
        --g_nLooking;
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!*done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> hold(g_Lock);
    g_Seen.push_back(what);
    if (!*done) g_Held.push_back(what);
}

template <class Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) noexcept {
    Look("dlopen");
    static const auto next = Next<void* (*)(const char*, int)>("dlopen");
    return next(file, mode);
}

extern "C" __attribute__((visibility("default"))) int dladdr(const void* address, Dl_info* info) noexcept {
    Look("dladdr");
    static const auto next = Next<int (*)(const void*, Dl_info*)>("dladdr");
    return next(address, info);
}

extern "C" __attribute__((visibility("default"))) int posix_spawn(pid_t* pid, const char* path,
                                                                  const posix_spawn_file_actions_t* actions,
                                                                  const posix_spawnattr_t* attributes,
                                                                  char* const argv[], char* const envp[]) {
    Look("posix_spawn");
    static const auto next = Next<int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                                          const posix_spawnattr_t*, char* const[], char* const[])>("posix_spawn");
    return next(pid, path, actions, attributes, argv, envp);
}

// A helper started before the host has GLib (the library looks for it), and
// one after (it finds GLib, pins itself and watches the socket on the loop):
// no loader call under the display's lock either time.
TEST(RemoteDisplayLockOrder, NoLoaderCallIsMadeUnderTheDisplaysLock) {
    setenv("DISPLAY", ":fake", 1);
    setenv("TAVRIN_FAKE_HELPER", "serve", 1);
    for (const bool glib : {false, true}) {
        SCOPED_TRACE(glib ? "with the host's GLib" : "before the host has GLib");
        if (glib) {
            ASSERT_TRUE(desktop_test::HostLoopTurn(0));
        }
        {
            platform::RemoteDisplay display(TAVRIN_FAKE_HELPER);
            g_pWatched = &display;
            EXPECT_TRUE(display.Sync());
            g_pWatched = nullptr;
            display.Shutdown();
            // The looks' threads are done with the display before it goes.
            while (g_nLooking != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard<std::mutex> hold(g_Lock);
        EXPECT_NE(std::find(g_Seen.begin(), g_Seen.end(), "posix_spawn"), g_Seen.end()) << "the stand-ins saw no start";
        EXPECT_TRUE(g_Held.empty()) << ::testing::PrintToString(g_Held);
        g_Held.clear();
        g_Seen.clear();
    }
    unsetenv("DISPLAY");
    unsetenv("TAVRIN_FAKE_HELPER");
}
