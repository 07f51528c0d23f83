// Render cost through the bundle, loaded with dlopen and driven by the fake
// host, for a 1920x1080 8-bit B,G,R,A clip. Each figure is reported as a
// ratio against memcpy of one frame measured in the same benchmark, so it
// holds on a noisy machine; against two of them: a hot memcpy (source and
// destination in cache as far as they fit) and a memcpy of the clip's frames
// in the order the renders take them, whose sources are as cold as the
// renders' (the clip is far larger than the caches):
//   time-access render per frame, memo warm      (goal <= 2.5 x memcpy)
//   sequential render per frame, each frame new   (goal <= 4 x memcpy)
//   8 threads rendering 8 instances: throughput against one thread and
//   against the machine's core count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "plugin.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kClipFrames = 12;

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

// A textured clip with a one-frame flash at frame 6, shared by every host.
std::shared_ptr<std::vector<host::Image>> SharedClip() {
    static std::shared_ptr<std::vector<host::Image>> clip = [] {
        auto frames = std::make_shared<std::vector<host::Image>>();
        for (int f = 0; f < kClipFrames; ++f) {
            host::Image image(kWidth, kHeight, PixelFormat_BGRA8);
            const int lift = f == 6 ? 90 : 0;
            for (int y = 0; y < kHeight; ++y) {
                uint8_t* row = image.Row(y);
                for (int x = 0; x < kWidth; ++x) {
                    row[4 * x + 0] = static_cast<uint8_t>(std::min(255, 40 + (x + f) % 64 + lift));
                    row[4 * x + 1] = static_cast<uint8_t>(std::min(255, 50 + y % 32 + lift));
                    row[4 * x + 2] = static_cast<uint8_t>(std::min(255, 60 + (x ^ y) % 48 + lift));
                    row[4 * x + 3] = 255;
                }
            }
            frames->push_back(std::move(image));
        }
        return frames;
    }();
    return clip;
}

// Nanoseconds of one memcpy of a frame: the fastest of several, with the
// destination already touched.
double MemcpyNanos() {
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    double best = 1e30;
    for (int i = 0; i < 15; ++i) {
        const auto start = Clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    return best;
}

// Nanoseconds of one memcpy of a frame out of the shared clip into one
// output picture, frames taken in turn as the renders take them: the mean
// of the fastest of five passes through the clip, after one pass that
// touches the destination.
double ClipMemcpyNanos() {
    std::vector<host::Image>& clip = *SharedClip();
    host::Image out(kWidth, kHeight, PixelFormat_BGRA8);
    const size_t bytes = static_cast<size_t>(out.RowBytes()) * kHeight;
    const auto pass = [&] {
        const auto start = Clock::now();
        for (const host::Image& frame : clip) {
            std::memcpy(out.Row(0), frame.Row(0), bytes);
            benchmark::DoNotOptimize(out.Row(0));
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kClipFrames;
    };
    pass();
    double best = 1e30;
    for (int i = 0; i < 5; ++i) best = std::min(best, pass());
    return best;
}

// One host instance rendering one effect instance.
struct Renderer {
    explicit Renderer(bool timeAccess, uint32_t instance)
        : effect(BenchPlugin().CreateEffect(NextId())),
          host(timeAccess, instance),
          out(kWidth, kHeight, PixelFormat_BGRA8) {
        host.SetSharedClip(SharedClip());
    }

    // Renders clip position index % clip length as frame `index` of a long
    // clip, so a sequential host sees consecutive, never-measured frames.
    bool Render(int index, int clipLength) {
        host::Image& source = host.Clip()[static_cast<size_t>(index % kClipFrames)];
        host.SetCurrentFrame(index);
        FrameParams src = source.Params(), dst = out.Params();
        RenderInfo info = host::MakeRenderInfo(index, clipLength);
        return effect->Render(&host, &src, &src, &dst, &info);
    }

    host::ComPtr<IVideoEffect> effect;
    host::FakeHost host;
    host::Image out;
};

void Report(benchmark::State& state, double nanosPerFrame, double memcpyNanos, double clipMemcpyNanos) {
    state.counters["ms_per_frame"] = nanosPerFrame / 1e6;
    state.counters["memcpy_ms"] = memcpyNanos / 1e6;
    state.counters["x_memcpy"] = nanosPerFrame / memcpyNanos;
    state.counters["clip_memcpy_ms"] = clipMemcpyNanos / 1e6;
    state.counters["x_clip_memcpy"] = nanosPerFrame / clipMemcpyNanos;
}

void BM_Memcpy1080p(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Memcpy1080p)->Unit(benchmark::kMillisecond);

// The cold-source baseline on its own: frames of the clip in turn.
void BM_MemcpyClip1080p(benchmark::State& state) {
    std::vector<host::Image>& clip = *SharedClip();
    host::Image out(kWidth, kHeight, PixelFormat_BGRA8);
    const size_t bytes = static_cast<size_t>(out.RowBytes()) * kHeight;
    int frame = 0;
    for (auto _ : state) {
        std::memcpy(out.Row(0), clip[static_cast<size_t>(frame)].Row(0), bytes);
        benchmark::DoNotOptimize(out.Row(0));
        benchmark::ClobberMemory();
        frame = (frame + 1) % kClipFrames;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyClip1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The clip is rendered once before timing, so every neighbour's bands are
// in the memo; each timed render is then the judgement plus one copy.
void BM_TimeAccessRenderWarm(benchmark::State& state) {
    if (BenchPlugin().Library() == nullptr) return state.SkipWithError(BenchPlugin().Error().c_str());
    Renderer renderer(true, 1);
    for (int f = 0; f < kClipFrames; ++f) renderer.Render(f, kClipFrames);
    int frame = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        renderer.Render(frame, kClipFrames);
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        frame = (frame + 1) % kClipFrames;
    }
    Report(state, total / static_cast<double>(state.iterations()), MemcpyNanos(), ClipMemcpyNanos());
}
BENCHMARK(BM_TimeAccessRenderWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every render is a new frame index: band measure, last-frame and
// last-good-frame slot copies, and the output copy.
void BM_SequentialRender(benchmark::State& state) {
    if (BenchPlugin().Library() == nullptr) return state.SkipWithError(BenchPlugin().Error().c_str());
    Renderer renderer(false, 1);
    int frame = 0;
    renderer.Render(frame++, 1 << 30);  // the reset frame
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        renderer.Render(frame++, 1 << 30);
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    Report(state, total / static_cast<double>(state.iterations()), MemcpyNanos(), ClipMemcpyNanos());
}
BENCHMARK(BM_SequentialRender)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames per second of `threads` threads, each rendering its own instance.
double Throughput(bool timeAccess, int threads, int framesPerThread) {
    std::vector<std::unique_ptr<Renderer>> renderers;
    for (int t = 0; t < threads; ++t) {
        renderers.push_back(std::make_unique<Renderer>(timeAccess, 10 + t));
        if (timeAccess)
            for (int f = 0; f < kClipFrames; ++f) renderers.back()->Render(f, kClipFrames);
        else
            renderers.back()->Render(0, 1 << 30);
    }
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int f = 1; f <= framesPerThread; ++f)
                renderers[t]->Render(timeAccess ? f % kClipFrames : f, timeAccess ? kClipFrames : 1 << 30);
        });
    for (std::thread& thread : pool) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return threads * framesPerThread / seconds;
}

void BM_EightThreadsEightInstances(benchmark::State& state) {
    if (BenchPlugin().Library() == nullptr) return state.SkipWithError(BenchPlugin().Error().c_str());
    const bool timeAccess = state.range(0) != 0;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    double one = 0, eight = 0;
    for (auto _ : state) {
        one = Throughput(timeAccess, 1, 24);
        eight = Throughput(timeAccess, 8, 24);
    }
    state.counters["fps_1_thread"] = one;
    state.counters["fps_8_threads"] = eight;
    state.counters["speedup"] = eight / one;
    state.counters["cores"] = cores;
    // 1.0 means perfect scaling over the cores the 8 threads can use.
    state.counters["scaling_per_core"] = eight / one / std::min(8, cores);
}
BENCHMARK(BM_EightThreadsEightInstances)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
