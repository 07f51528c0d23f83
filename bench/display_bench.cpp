// The desktop display's costs as a host meets them, on the desktop named by
// DISPLAY (skipped without one): the first window (starting the display
// helper, opening the display, showing the information window, a round
// trip to know it was handled) beside starting and reaping /bin/true; and a
// window refresh with its round trip beside a bare round trip.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/bundle.h"
#include "platform/remote_display.h"
#include "platform/window_description.h"

extern char** environ;

namespace {

const std::string kHelper = std::string(TAVRIN_BUNDLE_DIR) + "/Contents/Linux/TavrinProUI";
const std::string kInfoWindow = std::string(TAVRIN_SOURCE_DIR) + "/resources/Info.nib";

bool HasDesktop(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0') return true;
    state.SkipWithError("no DISPLAY to show windows on");
    return false;
}

void SpawnTrue() {
    pid_t pid;
    char* argv[] = {const_cast<char*>("true"), nullptr};
    if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_DisplayFirstWindow(benchmark::State& state) {
    if (!HasDesktop(state)) return;
    double shown = 0, spawned = 0;
    for (auto _ : state) {
        auto window = platform::LoadWindowDescription(kInfoWindow);
        const auto t0 = Clock::now();
        {
            platform::RemoteDisplay display(kHelper);
            if (!display.ShowWindow(*window) || !display.Sync()) {
                state.SkipWithError("the helper could not show the window");
                return;
            }
            const auto t1 = Clock::now();
            shown += Seconds(t1 - t0);
            display.ForgetWindow(*window);
        }
        const auto t2 = Clock::now();
        SpawnTrue();
        spawned += Seconds(Clock::now() - t2);
    }
    state.counters["first_window_ms"] = 1000 * shown / double(state.iterations());
    state.counters["ratio"] = shown / spawned;
}
BENCHMARK(BM_DisplayFirstWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DisplayRefreshRoundTrip(benchmark::State& state) {
    if (!HasDesktop(state)) return;
    // The process's own display, as the library's windows use it.
    platform::SetOwnModulePathForTesting(std::string(TAVRIN_BUNDLE_DIR) + "/Contents/Linux/TavrinPro.so");
    auto* desktop = dynamic_cast<platform::RemoteDisplay*>(&platform::ActiveDisplay());
    auto window = platform::LoadWindowDescription(kInfoWindow);
    window->Show();
    if (desktop == nullptr || window->ShownOn() != desktop || !desktop->Sync()) {
        state.SkipWithError("the helper could not show the window");
        return;
    }
    platform::Control* label = window->Find("productLabel");
    double refreshed = 0, bare = 0;
    int n = 0;
    for (auto _ : state) {
        label->text = "TavrinPro " + std::to_string(++n);
        const auto t0 = Clock::now();
        window->Refresh();
        desktop->Sync();
        const auto t1 = Clock::now();
        desktop->Sync();
        refreshed += Seconds(t1 - t0);
        bare += Seconds(Clock::now() - t1);
    }
    state.counters["refresh_us"] = 1e6 * refreshed / double(state.iterations());
    state.counters["ratio"] = refreshed / bare;
}
BENCHMARK(BM_DisplayRefreshRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
