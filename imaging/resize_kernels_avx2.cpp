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
#include <type_traits>

#define TAVRIN_AVX2 __attribute__((target("avx2")))

namespace imaging {

namespace {

using detail::LoadAs;
using detail::StoreAs;

// The four samples of one pixel as floats, and of two pixels, one per lane;
// In is the sample type at those bytes.
template <class In>
TAVRIN_AVX2 inline __m128 Pixel(const uint8_t* p) {
    if constexpr (sizeof(In) == 4)
        return LoadAs<__m128>(p);
    else
        return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(detail::Load32(p)))));
}
template <class In>
TAVRIN_AVX2 inline __m256 Pixels(const uint8_t* a, const uint8_t* b) {
    if constexpr (sizeof(In) == 4) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(LoadAs<__m128>(a)), LoadAs<__m128>(b), 1);
    } else {
        const __m128i both = _mm_insert_epi32(_mm_cvtsi32_si128(static_cast<int>(detail::Load32(a))),
                                              static_cast<int>(detail::Load32(b)), 1);
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(both));
    }
}

// One weight per lane, broadcast over the lane's four samples.
TAVRIN_AVX2 inline __m256 Weights(const float* a, const float* b) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(a)), _mm_broadcast_ss(b), 1);
}

// T taps known at compile time (the kernels' 2, 4 and 6, which the compiler
// unrolls), or 0 for a count given at run time. The row's sample type comes
// as a tag.
template <int T, class In>
TAVRIN_AVX2 void HorizontalC4(std::type_identity<In>, const uint8_t* row, const int32_t* start, const float* weights,
                              int taps, float* out, std::size_t columns) {
    const int n = T > 0 ? T : taps;
    const std::size_t stride = static_cast<std::size_t>(n);
    constexpr std::ptrdiff_t kPixel = 4 * sizeof(In);
    std::size_t j = 0;
    for (; j + 2 <= columns; j += 2) {
        const uint8_t* p0 = row + start[j] * kPixel;
        const uint8_t* p1 = row + start[j + 1] * kPixel;
        const float* w0 = weights + j * stride;
        const float* w1 = w0 + stride;
        __m256 acc = _mm256_mul_ps(Weights(w0, w1), Pixels<In>(p0, p1));
        for (int k = 1; k < n; ++k)
            acc = _mm256_add_ps(acc,
                                _mm256_mul_ps(Weights(w0 + k, w1 + k), Pixels<In>(p0 + k * kPixel, p1 + k * kPixel)));
        _mm256_storeu_ps(out + 4 * j, acc);
    }
    if (j < columns) {
        const uint8_t* p = row + start[j] * kPixel;
        const float* w = weights + j * stride;
        __m128 acc = _mm_mul_ps(_mm_broadcast_ss(w), Pixel<In>(p));
        for (int k = 1; k < n; ++k)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_broadcast_ss(w + k), Pixel<In>(p + k * kPixel)));
        _mm_storeu_ps(out + 4 * j, acc);
    }
}

template <int T, class In>
TAVRIN_AVX2 void HorizontalC1(std::type_identity<In>, const uint8_t* row, const int32_t* start, const float* weights,
                              int taps, float* out, std::size_t columns) {
    const int n = T > 0 ? T : taps;
    for (std::size_t j = 0; j < columns; ++j) {
        const float* w = weights + j * static_cast<std::size_t>(n);
        const std::ptrdiff_t p = start[j];
        float acc = w[0] * SampleAt<In>(row, p);
        for (int k = 1; k < n; ++k) acc = acc + w[k] * SampleAt<In>(row, p + k);
        out[j] = acc;
    }
}

#define TAVRIN_BY_TAPS(fn, ...)        \
    switch (taps) {                    \
        case 2:                        \
            return fn<2>(__VA_ARGS__); \
        case 4:                        \
            return fn<4>(__VA_ARGS__); \
        case 6:                        \
            return fn<6>(__VA_ARGS__); \
        default:                       \
            return fn<0>(__VA_ARGS__); \
    }

template <class In>
TAVRIN_AVX2 void HorizontalRowC4(const uint8_t* row, const int32_t* start, const float* weights, int taps, float* out,
                                 std::size_t columns) {
    TAVRIN_BY_TAPS(HorizontalC4, std::type_identity<In>{}, row, start, weights, taps, out, columns)
}
template <class In>
TAVRIN_AVX2 void HorizontalRowC1(const uint8_t* row, const int32_t* start, const float* weights, int taps, float* out,
                                 std::size_t columns){
    TAVRIN_BY_TAPS(HorizontalC1, std::type_identity<In>{}, row, start, weights, taps, out, columns)}

// Sample i of the column pass, scalar, for the tails.
TAVRIN_AVX2 float Sum(const float* const* rows, const float* weights, int taps, std::size_t i) {
    float acc = weights[0] * rows[0][i];
    for (int k = 1; k < taps; ++k) acc = acc + weights[k] * rows[k][i];
    return acc;
}

template <int T>
TAVRIN_AVX2 inline __m256 Sum8(const float* const* rows, const __m256* w, int n, std::size_t i) {
    if constexpr (T > 0) n = T;
    __m256 acc = _mm256_mul_ps(w[0], _mm256_loadu_ps(rows[0] + i));
    for (int k = 1; k < n; ++k) acc = _mm256_add_ps(acc, _mm256_mul_ps(w[k], _mm256_loadu_ps(rows[k] + i)));
    return acc;
}

// The widest filter the vector loops take; wider ones (not asked for by
// the kernels) run the scalar loop.
inline constexpr int kMaxTaps = 16;

template <int T>
TAVRIN_AVX2 void VerticalF32(const float* const* rows, const float* weights, int taps, uint8_t* out, std::size_t n) {
    __m256 w[kMaxTaps];
    std::size_t i = 0;
    if (taps <= kMaxTaps) {
        for (int k = 0; k < taps; ++k) w[k] = _mm256_set1_ps(weights[k]);
        for (; i + 8 <= n; i += 8) StoreAs(out + 4 * i, Sum8<T>(rows, w, taps, i));
    }
    for (; i < n; ++i) detail::StoreF(out + 4 * i, Sum(rows, weights, taps, i));
}

TAVRIN_AVX2 uint8_t RoundU8(float v) {
    const float c = std::clamp(v, -1.0f, 256.0f);
    return static_cast<uint8_t>(std::clamp(static_cast<int>(std::nearbyint(c)), 0, 255));
}

template <int T>
TAVRIN_AVX2 void VerticalU8(const float* const* rows, const float* weights, int taps, uint8_t* out, std::size_t n) {
    __m256 w[kMaxTaps];
    // The conversion rounds to nearest, halves to even (the default mode);
    // the two packs saturate to 16 and then 8 bits, per lane, so the last
    // permutation puts the four groups back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = 0;
    if (taps <= kMaxTaps) {
        for (int k = 0; k < taps; ++k) w[k] = _mm256_set1_ps(weights[k]);
        for (; i + 32 <= n; i += 32) {
            const __m256i a = _mm256_cvtps_epi32(Sum8<T>(rows, w, taps, i));
            const __m256i b = _mm256_cvtps_epi32(Sum8<T>(rows, w, taps, i + 8));
            const __m256i c = _mm256_cvtps_epi32(Sum8<T>(rows, w, taps, i + 16));
            const __m256i d = _mm256_cvtps_epi32(Sum8<T>(rows, w, taps, i + 24));
            const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
            StoreAs(out + i, _mm256_permutevar8x32_epi32(bytes, order));
        }
    }
    for (; i < n; ++i) out[i] = RoundU8(Sum(rows, weights, taps, i));
}

TAVRIN_AVX2 void VerticalRowF32(const float* const* rows, const float* weights, int taps, uint8_t* out,
                                std::size_t n){TAVRIN_BY_TAPS(VerticalF32, rows, weights, taps, out, n)}

TAVRIN_AVX2 void VerticalRowU8(const float* const* rows, const float* weights, int taps, uint8_t* out, std::size_t n) {
    TAVRIN_BY_TAPS(VerticalU8, rows, weights, taps, out, n)
}

#undef TAVRIN_BY_TAPS

const ResizeRowKernels kAvx2 = {HorizontalRowC1<uint8_t>, HorizontalRowC4<uint8_t>, HorizontalRowC1<float>,
                                HorizontalRowC4<float>,   VerticalRowF32,           VerticalRowU8};

}  // namespace

const ResizeRowKernels* Avx2ResizeRowKernels() { return &kAvx2; }

}  // namespace imaging

#else

namespace imaging {
const ResizeRowKernels* Avx2ResizeRowKernels() { return nullptr; }
}  // namespace imaging

#endif
