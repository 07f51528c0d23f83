// Render cost through the bundle, loaded with dlopen and driven by the fake
// host, on a 1920x1080 8-bit B,G,R,A clip: 400 renders in order, cycling
// over 40 distinct pictures (330 MB, far more than any cache holds, so every
// source comes from memory), one reused destination as a host's frame pool
// hands it, and a fresh effect id per run so every band measure is new.
//
// Each figure is a ratio against memcpy of the same 400 frames, in the same
// order, into that destination, timed in the same run:
//   sequential render, bright frames that all pass through and become the
//     last good frame                                       (goal <= 1.5 x memcpy)
//   time-access render, memo cold: the current frame is measured for the
//     first time (frames too dark to judge, so no neighbour is looked at)
//                                                           (goal <= 1.2 x memcpy)
//   time-access render, bright frames: the current frame was measured by an
//     earlier render's walk, and each render's walk measures one new
//     neighbour, a frame it does not copy (bound by memory: three frames of
//     traffic against memcpy's two)
//   time-access render, memo warm: the judgement plus one copy
//   8 threads rendering 8 instances: throughput against one thread, beside
//   memcpy of the same bytes on 1 and 8 threads, the bandwidth that bounds it.
//
// Each render figure is also a ratio against its floor ("x_floor"): the
// memory passes a frame's render cannot avoid, each timed on its own in the
// same run (memcpy of a frame; a bare read of a frame; a bare write of a
// frame with streaming stores, as the kept picture is written):
//   sequential: the source is read once and written twice in one pass (the
//     output, and the picture kept as the last good frame), so its floor is
//     memcpy + one write;
//   time access, bright: the current frame is copied and the walk's one new
//     neighbour is read, so its floor is memcpy + one read;
//   time access, memo cold and memo warm: the current frame is copied, so
//     the floor is memcpy.
// The floor sums separate passes, each at its own pace; a render that
// measures while it copies overlaps them, so it may come in under its floor.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bench/paired.h"
#include "fake_host.h"
#include "plugin.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kPictures = 40;  // distinct pictures of the clip
constexpr int kRenders = 400;  // renders per run, frames 0..399 of the clip

host::Plugin& BenchPlugin() {
    static host::Plugin* plugin = [] {
        auto* p = new host::Plugin;
        p->Load(TAVRIN_BUNDLE_DIR);
        return p;
    }();
    return *plugin;
}

unsigned NextId() {
    static std::atomic<unsigned> next{0x70000};
    return next++;
}

enum class Scene { Bright, Dark };

// Forty textured pictures, evenly lit (no flash): bright enough to judge,
// or too dark (a band sum under 0.09), shared by every host.
std::shared_ptr<std::vector<host::Image>> MakePictures(Scene scene) {
    auto frames = std::make_shared<std::vector<host::Image>>();
    for (int f = 0; f < kPictures; ++f) {
        host::Image image(kWidth, kHeight, PixelFormat_BGRA8);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = image.Row(y);
            for (int x = 0; x < kWidth; ++x) {
                if (scene == Scene::Bright) {
                    row[4 * x + 0] = static_cast<uint8_t>(40 + (x + f) % 64);
                    row[4 * x + 1] = static_cast<uint8_t>(50 + (y + f) % 32);
                    row[4 * x + 2] = static_cast<uint8_t>(60 + (x ^ y) % 48);
                } else {
                    row[4 * x + 0] = static_cast<uint8_t>(1 + (x + f) % 8);
                    row[4 * x + 1] = static_cast<uint8_t>(1 + (y + f) % 8);
                    row[4 * x + 2] = static_cast<uint8_t>(1 + (x ^ y) % 8);
                }
                row[4 * x + 3] = 255;
            }
        }
        frames->push_back(std::move(image));
    }
    return frames;
}

std::shared_ptr<std::vector<host::Image>> Pictures(Scene scene) {
    static std::shared_ptr<std::vector<host::Image>> bright = MakePictures(Scene::Bright);
    if (scene == Scene::Bright) return bright;
    static std::shared_ptr<std::vector<host::Image>> dark = MakePictures(Scene::Dark);
    return dark;
}

// A time-access host whose clip is kRenders frames long: frame i shows
// picture i % kPictures.
class CyclingHost : public host::FakeHost {
public:
    using FakeHost::FakeHost;
    void* GetFrame(RenderInfo* wanted, FrameParams* frame) override {
        if (wanted == nullptr || wanted->nFrameIndex < 0 || wanted->nFrameIndex >= kRenders)
            return FakeHost::GetFrame(nullptr, frame);
        RenderInfo picture = *wanted;
        picture.nFrameIndex %= kPictures;
        return FakeHost::GetFrame(&picture, frame);
    }
};

// One host instance rendering one effect instance (a fresh id) into one
// reused destination.
struct Renderer {
    Renderer(bool timeAccess, uint32_t instance, Scene scene = Scene::Bright)
        : effect(BenchPlugin().CreateEffect(NextId())),
          host(timeAccess, instance),
          out(kWidth, kHeight, PixelFormat_BGRA8) {
        host.SetSharedClip(Pictures(scene));
    }

    host::Image& Picture(int frame) { return host.Clip()[static_cast<size_t>(frame % kPictures)]; }

    bool Render(int frame) {
        host.SetCurrentFrame(frame);
        FrameParams src = Picture(frame).Params(), dst = out.Params();
        RenderInfo info = host::MakeRenderInfo(frame, kRenders);
        return effect->Render(&host, &src, &src, &dst, &info);
    }

    host::ComPtr<IVideoEffect> effect;
    CyclingHost host;
    host::Image out;
};

double Seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// memcpy of the run's frames, in the render order, into its destination.
void CopyRun(Renderer& renderer) {
    host::Image& out = renderer.out;
    const size_t bytes = static_cast<size_t>(out.RowBytes()) * kHeight;
    for (int f = 0; f < kRenders; ++f) {
        std::memcpy(out.Row(0), renderer.Picture(f).Row(0), bytes);
        benchmark::DoNotOptimize(out.Row(0));
        benchmark::ClobberMemory();
    }
}

// A bare read of the run's frames, in the render order.
void ReadRun(Renderer& renderer) {
    const size_t bytes = static_cast<size_t>(renderer.out.RowBytes()) * kHeight;
    for (int f = 0; f < kRenders; ++f)
        benchmark::DoNotOptimize(tavrin_bench::ReadPass(renderer.Picture(f).Row(0), bytes));
}

// A bare write of a frame per render into `spare`, with streaming stores.
void WriteRun(host::Image& spare) {
    const size_t bytes = static_cast<size_t>(spare.RowBytes()) * kHeight;
    auto* p = reinterpret_cast<__m128i*>(spare.Row(0));
    const __m128i value = _mm_set1_epi32(0x7F7F7F7F);
    for (int f = 0; f < kRenders; ++f) {
        if (reinterpret_cast<uintptr_t>(p) % 16 != 0) {
            std::memset(spare.Row(0), 0x7F, bytes);
        } else {
            for (size_t i = 0; i < bytes / 16; ++i) _mm_stream_si128(p + i, value);
            _mm_sfence();
        }
        benchmark::ClobberMemory();
    }
}

// The passes a render's floor is made of, in frames per render.
struct Floor {
    int copies, reads, writes;
};

// Each iteration: one run of memcpy, of reads and of writes, then one run of
// renders by a new effect instance (optionally after a first, untimed run
// that fills the memo), into the same destination.
void RunAgainstMemcpy(benchmark::State& state, bool timeAccess, bool warmMemo, Scene scene, Floor floor) {
    if (BenchPlugin().Library() == nullptr) return state.SkipWithError(BenchPlugin().Error().c_str());
    double renderSeconds = 0, copySeconds = 0, readSeconds = 0, writeSeconds = 0;
    bool ok = true;
    host::Image spare(kWidth, kHeight, PixelFormat_BGRA8);
    for (auto _ : state) {
        Renderer renderer(timeAccess, 1, scene);
        CopyRun(renderer);  // touches the destination
        if (warmMemo)
            for (int f = 0; f < kRenders; ++f) ok = renderer.Render(f) && ok;
        copySeconds += Seconds([&] { CopyRun(renderer); });
        readSeconds += Seconds([&] { ReadRun(renderer); });
        writeSeconds += Seconds([&] { WriteRun(spare); });
        renderSeconds += Seconds([&] {
            for (int f = 0; f < kRenders; ++f) ok = renderer.Render(f) && ok;
        });
    }
    if (!ok) return state.SkipWithError("a render failed");
    const double frames = static_cast<double>(state.iterations()) * kRenders;
    const double floorSeconds = floor.copies * copySeconds + floor.reads * readSeconds + floor.writes * writeSeconds;
    state.counters["render_ms_per_frame"] = renderSeconds / frames * 1e3;
    state.counters["memcpy_ms_per_frame"] = copySeconds / frames * 1e3;
    state.counters["read_ms_per_frame"] = readSeconds / frames * 1e3;
    state.counters["write_ms_per_frame"] = writeSeconds / frames * 1e3;
    state.counters["floor_ms_per_frame"] = floorSeconds / frames * 1e3;
    state.counters["x_memcpy"] = renderSeconds / copySeconds;
    state.counters["x_floor"] = renderSeconds / floorSeconds;
}

void BM_SequentialRender(benchmark::State& state) { RunAgainstMemcpy(state, false, false, Scene::Bright, {1, 0, 1}); }
BENCHMARK(BM_SequentialRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TimeAccessRenderMemoCold(benchmark::State& state) {
    RunAgainstMemcpy(state, true, false, Scene::Dark, {1, 0, 0});
}
BENCHMARK(BM_TimeAccessRenderMemoCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TimeAccessRenderBright(benchmark::State& state) {
    RunAgainstMemcpy(state, true, false, Scene::Bright, {1, 1, 0});
}
BENCHMARK(BM_TimeAccessRenderBright)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TimeAccessRenderMemoWarm(benchmark::State& state) {
    RunAgainstMemcpy(state, true, true, Scene::Bright, {1, 0, 0});
}
BENCHMARK(BM_TimeAccessRenderMemoWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Seconds for `threads` threads, each doing its own run at once.
double Parallel(int threads, const std::function<void(int)>& run) {
    return Seconds([&] {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(run, t);
        for (std::thread& thread : pool) thread.join();
    });
}

// Frames per second of 1 and of 8 threads rendering 8 instances, each its
// own run; memcpy of the same frames on 1 and on 8 threads, each into its own
// destination, bounds what memory allows.
void BM_EightThreadsEightInstances(benchmark::State& state) {
    if (BenchPlugin().Library() == nullptr) return state.SkipWithError(BenchPlugin().Error().c_str());
    const bool timeAccess = state.range(0) != 0;
    constexpr int kThreads = 8;
    double render1 = 0, render8 = 0, copy1 = 0, copy8 = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Renderer>> renderers;
        for (int t = 0; t < kThreads; ++t) {
            renderers.push_back(std::make_unique<Renderer>(timeAccess, 10 + t));
            CopyRun(*renderers.back());
        }
        const auto render = [&](int t) {
            for (int f = 0; f < kRenders; ++f) renderers[t]->Render(f);
        };
        const auto copy = [&](int t) { CopyRun(*renderers[t]); };
        copy1 += Parallel(1, copy);
        render1 += Parallel(1, render);
        // Fresh instances for the 8-thread run, so its memo is as cold.
        for (int t = 0; t < kThreads; ++t) {
            renderers[t]->effect = BenchPlugin().CreateEffect(NextId());
        }
        copy8 += Parallel(kThreads, copy);
        render8 += Parallel(kThreads, render);
    }
    const double n = static_cast<double>(state.iterations()) * kRenders;
    state.counters["fps_1_thread"] = n / render1;
    state.counters["fps_8_threads"] = n * kThreads / render8;
    state.counters["speedup"] = (kThreads / render8) / (1 / render1);
    state.counters["memcpy_fps_1_thread"] = n / copy1;
    state.counters["memcpy_fps_8_threads"] = n * kThreads / copy8;
    state.counters["memcpy_speedup"] = (kThreads / copy8) / (1 / copy1);
    // The render's share of what memory allows on 8 threads (1.0: as fast as memcpy).
    state.counters["of_memcpy_8_threads"] = copy8 / render8;
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_EightThreadsEightInstances)
    ->ArgName("time_access")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
