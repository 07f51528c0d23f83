// The copy, fill and channel operations on a 1920x1080 frame, each timed
// beside its baseline (memcpy or memset of the same rows) inside the same
// iteration, so the reported "ratio" counter holds on a noisy machine.
// Targets: copies within 1.05x of memcpy, the fill within 1.1x of memset,
// channel reversal and border fill within 1.5x of memcpy.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/paired.h"
#include "common/processor.h"

namespace {

using namespace tavrin_bench;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBorder = 16;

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
