// Shared by the benchmark programs: locally allocated frames, row copies
// for baselines, and the paired timing that reports each operation beside
// a baseline measured in the same iterations.
#pragma once

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>

#include "common/frame.h"
#include "imaging/code_path.h"

namespace tavrin_bench {

// A bare read of `size` bytes (whole 64-byte lines; a shorter remainder is
// not read): every 16 bytes loaded and folded into the value returned,
// nothing written. The floor of any pass that reads those bytes once.
inline __m128i ReadPass(const uint8_t* bytes, size_t size) {
    const auto* p = reinterpret_cast<const __m128i*>(bytes);
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (size_t i = 0; i + 4 <= size / 16; i += 4) {
        a = _mm_xor_si128(a, _mm_loadu_si128(p + i));
        b = _mm_xor_si128(b, _mm_loadu_si128(p + i + 1));
        c = _mm_xor_si128(c, _mm_loadu_si128(p + i + 2));
        d = _mm_xor_si128(d, _mm_loadu_si128(p + i + 3));
    }
    return _mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
}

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

inline void CopyRows(const CFrame& s, CFrame& d, int rowBytes) {
    for (int y = 0; y < d.m_nHeight; ++y)
        std::memcpy(d.m_pBuffer + y * d.m_nByteSpan, s.m_pBuffer + y * s.m_nByteSpan, rowBytes);
}

// Times `operation` and `baseline` alternately and reports the operation's
// time per iteration, its throughput and the ratio of the two totals. The
// benchmark's first argument picks the code path: 0 the one chosen for this
// processor, 1 the plain path.
inline void RunPaired(benchmark::State& state, const std::function<bool()>& operation,
                      const std::function<void()>& baseline, int64_t bytes) {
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

}  // namespace tavrin_bench
