// The band measure of one 1920x1080 8-bit B,G,R,A frame, beside memcpy of
// the same frame measured in the same run. The measure reads each byte once
// and writes nothing, so it should cost no more than the copy; of frames
// that come from memory, no more than a bare read of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/paired.h"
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

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The measure of frames that come from memory, beside a bare read of other
// frames from memory, its floor: frame by frame in turn over 40 distinct
// frames (330 MB, far more than any cache holds), so both see the same
// machine. "ratio" is the median over the pairs of the measure's time over
// the read's (the goal: close to 1).
void BM_BandMeasureFromMemory(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kFrames = 40;
    static const std::vector<std::vector<uint8_t>> frames(kFrames, Frame());
    std::vector<double> reads, measures, ratios;
    int next = 0;
    for (auto _ : state) {
        for (int pair = 0; pair < kFrames / 2; ++pair) {
            const std::vector<uint8_t>& read = frames[next];
            const std::vector<uint8_t>& measured = frames[(next + 1) % kFrames];
            next = (next + 2) % kFrames;
            const Clock::time_point start = Clock::now();
            benchmark::DoNotOptimize(tavrin_bench::ReadPass(read.data(), kBytes));
            const Clock::time_point readDone = Clock::now();
            Intensities bands =
                effect::MeasureBands8u(measured.data(), effect::SampleOrder::BGRA, kWidth, kWidth, kHeight);
            benchmark::DoNotOptimize(bands);
            const Clock::time_point measureDone = Clock::now();
            reads.push_back(std::chrono::duration<double>(readDone - start).count());
            measures.push_back(std::chrono::duration<double>(measureDone - readDone).count());
            ratios.push_back(measures.back() / reads.back());
        }
        next = (next + 1) % kFrames;  // the other frames take the other part next time
    }
    state.counters["read_ms"] = Median(reads) * 1e3;
    state.counters["measure_ms"] = Median(measures) * 1e3;
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(BM_BandMeasureFromMemory)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
