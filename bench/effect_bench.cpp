// The band measure of one 1920x1080 8-bit B,G,R,A frame, beside memcpy of
// the same frame measured in the same run. The measure reads each byte once
// and writes nothing, so it should cost no more than the copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "effect/band_measure.h"
#include "imaging/code_path.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;

const std::vector<uint8_t>& Frame() {
    static const std::vector<uint8_t> frame = [] {
        imaging::StartImaging();  // the code path the bundle picks at load
        std::vector<uint8_t> pixels(kBytes);
        std::mt19937 random(3);
        for (uint8_t& v : pixels) v = static_cast<uint8_t>(random());
        return pixels;
    }();
    return frame;
}

void BM_FrameMemcpy(benchmark::State& state) {
    const std::vector<uint8_t>& source = Frame();
    std::vector<uint8_t> destination(kBytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), kBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);

void BM_BandMeasure8u(benchmark::State& state) {
    const std::vector<uint8_t>& source = Frame();
    for (auto _ : state) {
        Intensities bands = effect::MeasureBands8u(source.data(), effect::SampleOrder::BGRA, kWidth, kWidth, kHeight);
        benchmark::DoNotOptimize(bands);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_BandMeasure8u)->Unit(benchmark::kMicrosecond);

// Both in one loop, alternating, so that the ratio sees the same machine
// state; "ratio" is measure time over memcpy time (the goal: at most 1).
void BM_BandMeasureOverMemcpy(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::vector<uint8_t>& source = Frame();
    std::vector<uint8_t> destination(kBytes);
    Clock::duration copying{}, measuring{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::memcpy(destination.data(), source.data(), kBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
        const Clock::time_point copied = Clock::now();
        Intensities bands = effect::MeasureBands8u(source.data(), effect::SampleOrder::BGRA, kWidth, kWidth, kHeight);
        benchmark::DoNotOptimize(bands);
        const Clock::time_point measured = Clock::now();
        copying += copied - start;
        measuring += measured - copied;
    }
    state.counters["ratio"] =
        std::chrono::duration<double>(measuring).count() / std::chrono::duration<double>(copying).count();
}
BENCHMARK(BM_BandMeasureOverMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
