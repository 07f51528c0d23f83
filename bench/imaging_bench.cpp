// The copy, fill and channel operations on a 1920x1080 frame, each timed
// beside its baseline (memcpy or memset of the same rows) inside the same
// iteration, so the reported "ratio" counter holds on a noisy machine.
// Targets: copies within 1.05x of memcpy, the fill within 1.1x of memset,
// channel reversal and border fill within 1.5x of memcpy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "common/processor.h"
#include "imaging/code_path.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBorder = 16;

// A locally allocated frame (32-byte aligned rows), filled with a pattern.
struct BenchFrame {
    BenchFrame(int w, int h, int depth, int format) {
        frame.Init(w, h, depth, nullptr, static_cast<PixelFormat>(format), false);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < frame.m_nByteSpan; ++i)
                frame.m_pBuffer[y * frame.m_nByteSpan + i] = static_cast<unsigned char>(i * 7 + y);
    }
    CFrame frame;
};

void CopyRows(const CFrame& s, CFrame& d, int rowBytes) {
    for (int y = 0; y < d.m_nHeight; ++y)
        std::memcpy(d.m_pBuffer + y * d.m_nByteSpan, s.m_pBuffer + y * s.m_nByteSpan, rowBytes);
}

// Times `operation` and `baseline` alternately and reports the operation's
// time per iteration, its throughput and the ratio of the two totals.
void RunPaired(benchmark::State& state, const std::function<bool()>& operation, const std::function<void()>& baseline,
               int64_t bytes) {
    imaging::StartImaging();
    imaging::ForcePlainPath(state.range(0) != 0);
    using Clock = std::chrono::steady_clock;
    double opTotal = 0, baseTotal = 0;
    bool ok = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ok = operation() && ok;
        const auto t1 = Clock::now();
        baseline();
        const auto t2 = Clock::now();
        benchmark::ClobberMemory();
        const double op = std::chrono::duration<double>(t1 - t0).count();
        opTotal += op;
        baseTotal += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(op);
    }
    imaging::ForcePlainPath(false);
    if (!ok) state.SkipWithError("operation reported failure");
    state.counters["ratio"] = opTotal / baseTotal;
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_CCopy8u(benchmark::State& state) {
    BenchFrame s(kWidth, kHeight, 4, 0), d(kWidth, kHeight, 4, 0), m(kWidth, kHeight, 4, 0);
    RunPaired(
        state, [&] { return Processors::CCopy().Process(&s.frame, &d.frame); },
        [&] { CopyRows(s.frame, m.frame, kWidth * 4); }, int64_t{kWidth} * kHeight * 4);
}

void BM_CCopy32f(benchmark::State& state) {
    BenchFrame s(kWidth, kHeight, 16, 3), d(kWidth, kHeight, 16, 3), m(kWidth, kHeight, 16, 3);
    RunPaired(
        state, [&] { return Processors::CCopy().Process(&s.frame, &d.frame); },
        [&] { CopyRows(s.frame, m.frame, kWidth * 16); }, int64_t{kWidth} * kHeight * 16);
}

void BM_CSetColor8u(benchmark::State& state) {
    BenchFrame d(kWidth, kHeight, 4, 0), m(kWidth, kHeight, 4, 0);
    RunPaired(
        state, [&] { return Processors::CSetColor().Process(&d.frame, 0x80FF4020); },
        [&] {
            for (int y = 0; y < kHeight; ++y)
                std::memset(m.frame.m_pBuffer + y * m.frame.m_nByteSpan, 0x5A, kWidth * 4);
        },
        int64_t{kWidth} * kHeight * 4);
}

void BM_CChannelReverse8u(benchmark::State& state) {
    BenchFrame s(kWidth, kHeight, 4, 0), d(kWidth, kHeight, 4, 0), m(kWidth, kHeight, 4, 0);
    RunPaired(
        state, [&] { return Processors::CChannelReverse().Process(&s.frame, &d.frame); },
        [&] { CopyRows(s.frame, m.frame, kWidth * 4); }, int64_t{kWidth} * kHeight * 4);
}

// The source inset into a destination with a 16-pixel margin on every side;
// the baseline copies the destination's bytes.
void FillBorder(benchmark::State& state, int depth, int format) {
    const int dw = kWidth + 2 * kBorder, dh = kHeight + 2 * kBorder;
    BenchFrame s(kWidth, kHeight, depth, format), d(dw, dh, depth, format), m(dw, dh, depth, format),
        n(dw, dh, depth, format);
    RunPaired(
        state, [&] { return Processors::CFillBorder().Process(&s.frame, &d.frame, kBorder, kBorder); },
        [&] { CopyRows(n.frame, m.frame, dw * depth); }, int64_t{dw} * dh * depth);
}
void BM_CFillBorder8u(benchmark::State& state) { FillBorder(state, 4, 0); }
void BM_CFillBorder32f(benchmark::State& state) { FillBorder(state, 16, 3); }

// Argument: 0 = the path chosen for this processor, 1 = the plain path.
#define TAVRIN_IMAGING_BENCH(fn) BENCHMARK(fn)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)
TAVRIN_IMAGING_BENCH(BM_CCopy8u);
TAVRIN_IMAGING_BENCH(BM_CCopy32f);
TAVRIN_IMAGING_BENCH(BM_CSetColor8u);
TAVRIN_IMAGING_BENCH(BM_CChannelReverse8u);
TAVRIN_IMAGING_BENCH(BM_CFillBorder8u);
TAVRIN_IMAGING_BENCH(BM_CFillBorder32f);

}  // namespace
