// Resize row kernels for processors with AVX2. Four-channel rows filter two
// destination pixels per step (one per 128-bit lane); the column pass runs
// eight samples per step with the tap weights broadcast. Products and sums
// are the separate single-precision operations of the reference loops, in
// the same order, so the results are the same bits.
#include "imaging/resize_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#define TAVRIN_AVX2 __attribute__((target("avx2")))

namespace imaging {

namespace {

TAVRIN_AVX2 void WidenU8(const uint8_t* src, float* dst, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        _mm256_storeu_ps(dst + i, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
    }
    for (; i < n; ++i) dst[i] = static_cast<float>(src[i]);
}

// One destination pixel of a four-channel row in a 128-bit lane.
template <int T>
TAVRIN_AVX2 __m128 PixelC4(const float* p, const float* w) {
    __m128 acc = _mm_mul_ps(_mm_broadcast_ss(w), _mm_loadu_ps(p));
    for (int k = 1; k < T; ++k) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_broadcast_ss(w + k), _mm_loadu_ps(p + 4 * k)));
    return acc;
}

template <int T>
TAVRIN_AVX2 void HorizontalC4(const float* row, const int32_t* start, const float* weights, float* out,
                              std::size_t columns) {
    std::size_t j = 0;
    for (; j + 2 <= columns; j += 2) {
        const float* p0 = row + static_cast<std::ptrdiff_t>(start[j]) * 4;
        const float* p1 = row + static_cast<std::ptrdiff_t>(start[j + 1]) * 4;
        const float* w0 = weights + j * T;
        const float* w1 = w0 + T;
        __m256 acc =
            _mm256_mul_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(w0)), _mm_broadcast_ss(w1), 1),
                          _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p0)), _mm_loadu_ps(p1), 1));
        for (int k = 1; k < T; ++k) {
            const __m256 w =
                _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(w0 + k)), _mm_broadcast_ss(w1 + k), 1);
            const __m256 p =
                _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p0 + 4 * k)), _mm_loadu_ps(p1 + 4 * k), 1);
            acc = _mm256_add_ps(acc, _mm256_mul_ps(w, p));
        }
        _mm256_storeu_ps(out + 4 * j, acc);
    }
    if (j < columns)
        _mm_storeu_ps(out + 4 * j, PixelC4<T>(row + static_cast<std::ptrdiff_t>(start[j]) * 4, weights + j * T));
}

template <int T>
TAVRIN_AVX2 void HorizontalC1(const float* row, const int32_t* start, const float* weights, float* out,
                              std::size_t columns) {
    for (std::size_t j = 0; j < columns; ++j) {
        const float* w = weights + j * T;
        const float* p = row + start[j];
        float acc = w[0] * p[0];
        for (int k = 1; k < T; ++k) acc = acc + w[k] * p[k];
        out[j] = acc;
    }
}

// The tap counts of the kernels (2, 4, 6) get loops of their own, so the
// compiler unrolls them; any other count takes the generic loop.
template <template <int> class Fn, class... Args>
TAVRIN_AVX2 void ByTaps(int taps, Args... args) {
    switch (taps) {
        case 2:
            return Fn<2>::Run(args...);
        case 4:
            return Fn<4>::Run(args...);
        case 6:
            return Fn<6>::Run(args...);
        default:
            return Fn<0>::Run(taps, args...);
    }
}

template <int T>
struct HorizontalC4Fn {
    TAVRIN_AVX2 static void Run(const float* row, const int32_t* start, const float* weights, float* out,
                                std::size_t columns) {
        HorizontalC4<T>(row, start, weights, out, columns);
    }
    TAVRIN_AVX2 static void Run(int taps, const float* row, const int32_t* start, const float* weights, float* out,
                                std::size_t columns) {
        for (std::size_t j = 0; j < columns; ++j) {
            const float* w = weights + j * static_cast<std::size_t>(taps);
            const float* p = row + static_cast<std::ptrdiff_t>(start[j]) * 4;
            __m128 acc = _mm_mul_ps(_mm_broadcast_ss(w), _mm_loadu_ps(p));
            for (int k = 1; k < taps; ++k)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_broadcast_ss(w + k), _mm_loadu_ps(p + 4 * k)));
            _mm_storeu_ps(out + 4 * j, acc);
        }
    }
};

template <int T>
struct HorizontalC1Fn {
    TAVRIN_AVX2 static void Run(const float* row, const int32_t* start, const float* weights, float* out,
                                std::size_t columns) {
        HorizontalC1<T>(row, start, weights, out, columns);
    }
    TAVRIN_AVX2 static void Run(int taps, const float* row, const int32_t* start, const float* weights, float* out,
                                std::size_t columns) {
        for (std::size_t j = 0; j < columns; ++j) {
            const float* w = weights + j * static_cast<std::size_t>(taps);
            const float* p = row + start[j];
            float acc = w[0] * p[0];
            for (int k = 1; k < taps; ++k) acc = acc + w[k] * p[k];
            out[j] = acc;
        }
    }
};

TAVRIN_AVX2 void HorizontalRowC4(const float* row, const int32_t* start, const float* weights, int taps, float* out,
                                 std::size_t columns) {
    ByTaps<HorizontalC4Fn>(taps, row, start, weights, out, columns);
}
TAVRIN_AVX2 void HorizontalRowC1(const float* row, const int32_t* start, const float* weights, int taps, float* out,
                                 std::size_t columns) {
    ByTaps<HorizontalC1Fn>(taps, row, start, weights, out, columns);
}

// Sample i of the column pass, scalar, for the tails.
TAVRIN_AVX2 float Sum(const float* const* rows, const float* weights, int taps, std::size_t i) {
    float acc = weights[0] * rows[0][i];
    for (int k = 1; k < taps; ++k) acc = acc + weights[k] * rows[k][i];
    return acc;
}

template <int T>
TAVRIN_AVX2 __m256 Sum8(const float* const* rows, const __m256* w, int taps, std::size_t i) {
    const int n = T > 0 ? T : taps;
    __m256 acc = _mm256_mul_ps(w[0], _mm256_loadu_ps(rows[0] + i));
    for (int k = 1; k < n; ++k) acc = _mm256_add_ps(acc, _mm256_mul_ps(w[k], _mm256_loadu_ps(rows[k] + i)));
    return acc;
}

// Rows of more taps than the kernels have are not asked for; the generic
// loops still take up to kMaxTaps.
inline constexpr int kMaxTaps = 16;

template <int T>
struct VerticalF32Fn {
    TAVRIN_AVX2 static void Run(const float* const* rows, const float* weights, uint8_t* out, std::size_t n) {
        Run(T, rows, weights, out, n);
    }
    TAVRIN_AVX2 static void Run(int taps, const float* const* rows, const float* weights, uint8_t* out, std::size_t n) {
        __m256 w[kMaxTaps];
        for (int k = 0; k < taps && k < kMaxTaps; ++k) w[k] = _mm256_set1_ps(weights[k]);
        std::size_t i = 0;
        if (taps <= kMaxTaps)
            for (; i + 8 <= n; i += 8)
                _mm256_storeu_ps(reinterpret_cast<float*>(out + 4 * i), Sum8<T>(rows, w, taps, i));
        for (; i < n; ++i) {
            const float v = Sum(rows, weights, taps, i);
            std::memcpy(out + 4 * i, &v, 4);
        }
    }
};

TAVRIN_AVX2 uint8_t RoundU8(float v) {
    const float c = std::clamp(v, -1.0f, 256.0f);
    return static_cast<uint8_t>(std::clamp(static_cast<int>(std::nearbyint(c)), 0, 255));
}

template <int T>
struct VerticalU8Fn {
    TAVRIN_AVX2 static void Run(const float* const* rows, const float* weights, uint8_t* out, std::size_t n) {
        Run(T, rows, weights, out, n);
    }
    TAVRIN_AVX2 static void Run(int taps, const float* const* rows, const float* weights, uint8_t* out, std::size_t n) {
        __m256 w[kMaxTaps];
        for (int k = 0; k < taps && k < kMaxTaps; ++k) w[k] = _mm256_set1_ps(weights[k]);
        // The conversion rounds to nearest, halves to even (the default
        // mode); the two packs saturate to 16 and then 8 bits, per lane, so
        // the last permutation puts the four groups back in order.
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        std::size_t i = 0;
        if (taps <= kMaxTaps)
            for (; i + 32 <= n; i += 32) {
                const __m256i a = _mm256_cvtps_epi32(Sum8<T>(rows, w, taps, i));
                const __m256i b = _mm256_cvtps_epi32(Sum8<T>(rows, w, taps, i + 8));
                const __m256i c = _mm256_cvtps_epi32(Sum8<T>(rows, w, taps, i + 16));
                const __m256i d = _mm256_cvtps_epi32(Sum8<T>(rows, w, taps, i + 24));
                const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(bytes, order));
            }
        for (; i < n; ++i) out[i] = RoundU8(Sum(rows, weights, taps, i));
    }
};

TAVRIN_AVX2 void VerticalRowF32(const float* const* rows, const float* weights, int taps, uint8_t* out, std::size_t n) {
    ByTaps<VerticalF32Fn>(taps, rows, weights, out, n);
}
TAVRIN_AVX2 void VerticalRowU8(const float* const* rows, const float* weights, int taps, uint8_t* out, std::size_t n) {
    ByTaps<VerticalU8Fn>(taps, rows, weights, out, n);
}

const ResizeRowKernels kAvx2 = {WidenU8, HorizontalRowC1, HorizontalRowC4, VerticalRowF32, VerticalRowU8};

}  // namespace

const ResizeRowKernels* Avx2ResizeRowKernels() { return &kAvx2; }

}  // namespace imaging

#else

namespace imaging {
const ResizeRowKernels* Avx2ResizeRowKernels() { return nullptr; }
}  // namespace imaging

#endif
