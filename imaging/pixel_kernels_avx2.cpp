// Value-changing row kernels for processors with AVX2. Only the kernels are
// compiled for AVX2 (the lambdas inside them included, hence a pragma over
// the region rather than an attribute per function); the table and its
// set-up stay plain x86-64, so the library still loads and runs anywhere,
// and the table is only chosen after the processor reported AVX2.
//
// Results are byte for byte those of the plain loops: the same integer
// arithmetic, and float expressions in the same order without fused
// multiply-add. Each kernel runs whole vectors while they stay inside the
// samples the plain loop touches, and hands the rest of the row to the
// plain loop.
#include "imaging/pixel_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include "imaging/yuv_fixed.h"

namespace imaging {

namespace {

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

const PixelKernels& Plain() { return PlainPixelKernels(); }

inline __m256 LoadPs(const uint8_t* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
inline void StorePs(uint8_t* p, __m256 v) { _mm256_storeu_ps(reinterpret_cast<float*>(p), v); }
inline __m256i LoadSi(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void StoreSi(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// All ones in each lane holding NaN or an infinity.
inline __m256 NotFinite(__m256 v) {
    const __m256 magnitude = _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    return _mm256_cmp_ps(magnitude, _mm256_set1_ps(__builtin_inff()), _CMP_NLT_UQ);
}

// The flag for a gathered NotFinite mask, looking only at the lanes in `lanes`.
inline unsigned FiniteFlag(__m256 bad, int lanes = 0xFF) {
    return (_mm256_movemask_ps(bad) & lanes) != 0 ? kFlagNotFinite : 0u;
}

// ---- Three channels of four-float pixels -------------------------------
//
// A vector holds two pixels; its lanes 3 and 7 are the skipped fourth
// floats, written back with the destination's own values. The fourth float
// of the next pixel must still lie inside the samples the row touches, so
// whole vectors run while a third pixel follows.

constexpr int kSkipped = 0x88;  // lanes 3 and 7

template <class Op>
inline unsigned Ac4Loop(const uint8_t* src, uint8_t* dst, std::size_t pixels, std::size_t& i, Op op) {
    __m256 bad = _mm256_setzero_ps();
    for (i = 0; i + 3 <= pixels; i += 2) {
        const __m256 v = LoadPs(src + 16 * i);
        const __m256 old = src == dst ? v : LoadPs(dst + 16 * i);
        const __m256 out = op(v);
        bad = _mm256_or_ps(bad, NotFinite(out));
        StorePs(dst + 16 * i, _mm256_blend_ps(out, old, kSkipped));
    }
    return FiniteFlag(bad, ~kSkipped & 0xFF);
}

unsigned TwistAC4(const uint8_t* src, uint8_t* dst, std::size_t pixels, const float m[12]) {
    // Column j of the matrix down the three channels of each pixel.
    const auto column = [m](int j) { return _mm256_setr_ps(m[j], m[4 + j], m[8 + j], 0, m[j], m[4 + j], m[8 + j], 0); };
    const __m256 m0 = column(0), m1 = column(1), m2 = column(2), m3 = column(3);
    std::size_t i;
    unsigned flags = Ac4Loop(src, dst, pixels, i, [&](__m256 v) {
        const __m256 in0 = _mm256_permute_ps(v, 0x00), in1 = _mm256_permute_ps(v, 0x55),
                     in2 = _mm256_permute_ps(v, 0xAA);
        return _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m0, in0), _mm256_mul_ps(m1, in1)), _mm256_mul_ps(m2, in2)), m3);
    });
    return flags | Plain().twist_f32_ac4(src + 16 * i, dst + 16 * i, pixels - i, m);
}

unsigned MulCAC4(const uint8_t* src, uint8_t* dst, std::size_t pixels, const float k[3]) {
    const __m256 factors = _mm256_setr_ps(k[0], k[1], k[2], 1, k[0], k[1], k[2], 1);
    std::size_t i;
    unsigned flags = Ac4Loop(src, dst, pixels, i, [&](__m256 v) { return _mm256_mul_ps(v, factors); });
    return flags | Plain().mulc_f32_ac4(src + 16 * i, dst + 16 * i, pixels - i, k);
}

unsigned AddCAC4(const uint8_t* src, uint8_t* dst, std::size_t pixels, const float k[3]) {
    const __m256 addends = _mm256_setr_ps(k[0], k[1], k[2], 0, k[0], k[1], k[2], 0);
    std::size_t i;
    unsigned flags = Ac4Loop(src, dst, pixels, i, [&](__m256 v) { return _mm256_add_ps(v, addends); });
    return flags | Plain().addc_f32_ac4(src + 16 * i, dst + 16 * i, pixels - i, k);
}

// ---- Every float in place ----------------------------------------------

unsigned Sqr(uint8_t* data, std::size_t n) {
    __m256 bad = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = LoadPs(data + 4 * i);
        const __m256 out = _mm256_mul_ps(v, v);
        bad = _mm256_or_ps(bad, NotFinite(out));
        StorePs(data + 4 * i, out);
    }
    return FiniteFlag(bad) | Plain().sqr_f32(data + 4 * i, n - i);
}

unsigned Sqrt(uint8_t* data, std::size_t n) {
    __m256 bad = _mm256_setzero_ps(), negative = _mm256_setzero_ps();
    const __m256 zero = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = LoadPs(data + 4 * i);
        const __m256 below = _mm256_cmp_ps(v, zero, _CMP_LT_OQ);
        const __m256 out = _mm256_blendv_ps(_mm256_sqrt_ps(v), zero, below);
        negative = _mm256_or_ps(negative, below);
        bad = _mm256_or_ps(bad, NotFinite(out));
        StorePs(data + 4 * i, out);
    }
    const unsigned flags = FiniteFlag(bad) | (_mm256_movemask_ps(negative) != 0 ? kFlagNegative : 0u);
    return flags | Plain().sqrt_f32(data + 4 * i, n - i);
}

unsigned ThresholdLT(uint8_t* data, std::size_t pixels, const float t[4], const float v[4]) {
    const __m256 limits = _mm256_setr_ps(t[0], t[1], t[2], t[3], t[0], t[1], t[2], t[3]);
    const __m256 values = _mm256_setr_ps(v[0], v[1], v[2], v[3], v[0], v[1], v[2], v[3]);
    __m256 bad = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 2 <= pixels; i += 2) {
        const __m256 s = LoadPs(data + 16 * i);
        const __m256 out = _mm256_blendv_ps(s, values, _mm256_cmp_ps(s, limits, _CMP_LT_OQ));
        bad = _mm256_or_ps(bad, NotFinite(out));
        StorePs(data + 16 * i, out);
    }
    return FiniteFlag(bad) | Plain().threshold_lt_f32x4(data + 16 * i, pixels - i, t, v);
}

// ---- Bytes and floats -------------------------------------------------

// Reverses the four bytes of each pixel within a 128-bit lane.
inline __m128i ReverseEach4(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
}

inline __m256 BytesToFloats(__m128i eight) {
    return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eight)), _mm256_set1_ps(1.0f / 255.0f));
}

void U8ToF32(const uint8_t* src, uint8_t* dst, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        StorePs(dst + 4 * i, BytesToFloats(v));
        StorePs(dst + 4 * i + 32, BytesToFloats(_mm_srli_si128(v, 8)));
    }
    Plain().u8_to_f32(src + i, dst + 4 * i, n - i);
}

void U8x4ToF32x4Reversed(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    std::size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i v = ReverseEach4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i)));
        StorePs(dst + 16 * i, BytesToFloats(v));
        StorePs(dst + 16 * i + 32, BytesToFloats(_mm_srli_si128(v, 8)));
    }
    Plain().u8x4_to_f32x4_reversed(src + 4 * i, dst + 16 * i, pixels - i);
}

// Eight floats to eight bytes as the plain Quantise does: max against 0
// (which also turns NaN into 0), min against 1, scale, add a half, truncate.
inline __m128i Quantise8(__m256 v, __m256& bad) {
    bad = _mm256_or_ps(bad, NotFinite(v));
    const __m256 c = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    const __m256i n =
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(n), _mm256_extracti128_si256(n, 1));
    return _mm_packus_epi16(words, words);
}

unsigned F32ToU8(const uint8_t* src, uint8_t* dst, std::size_t n) {
    __m256 bad = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i lo = Quantise8(LoadPs(src + 4 * i), bad);
        const __m128i hi = Quantise8(LoadPs(src + 4 * i + 32), bad);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi64(lo, hi));
    }
    return FiniteFlag(bad) | Plain().f32_to_u8(src + 4 * i, dst + i, n - i);
}

unsigned F32x4ToU8x4Reversed(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    __m256 bad = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i lo = Quantise8(LoadPs(src + 16 * i), bad);
        const __m128i hi = Quantise8(LoadPs(src + 16 * i + 32), bad);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), ReverseEach4(_mm_unpacklo_epi64(lo, hi)));
    }
    return FiniteFlag(bad) | Plain().f32x4_to_u8x4_reversed(src + 16 * i, dst + 4 * i, pixels - i);
}

// ---- YCbCr 4:2:2 ------------------------------------------------------

inline __m256i Words(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }

// Sixteen pixels (32 bytes of Y0 Cb Y1 Cr) to sixteen B,G,R,A pixels, with
// the integers of yuv::Decode.
void Yuy2ToBgra(const uint8_t* src, uint8_t* dst, std::size_t pixels, std::size_t srcPixels, uint8_t alpha) {
    using namespace yuv;
    // Each pixel's Cb and Cr byte, shifted up by 8, as 16-bit words.
    const __m256i cbOf = _mm256_setr_epi8(-1, 1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1, 1, -1, 1, -1, 5,
                                          -1, 5, -1, 9, -1, 9, -1, 13, -1, 13);
    const __m256i crOf = _mm256_setr_epi8(-1, 3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1,
                                          7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15);
    const __m256i cY = Words(kYToRgb), cCrR = Words(kCrToR), cCbG = Words(kCbToG), cCrG = Words(kCrToG),
                  cCbB = Words(kCbToB), biasR = Words(kBiasR), biasG = Words(kBiasG), biasB = Words(kBiasB);
    const __m256i alphas = Words(alpha);
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        // Pixels 0-3 and 8-11 in the first lane, 4-7 and 12-15 in the
        // second, so that the lanes' first and second halves come out as
        // whole 32-byte runs of pixels.
        const __m256i in = _mm256_permute4x64_epi64(LoadSi(src + 2 * i), 0xD8);
        const __m256i luma = _mm256_mulhi_epu16(_mm256_slli_epi16(in, 8), cY);
        const __m256i cb = _mm256_shuffle_epi8(in, cbOf);
        const __m256i cr = _mm256_shuffle_epi8(in, crOf);
        const __m256i r = _mm256_subs_epu16(_mm256_add_epi16(luma, _mm256_mulhi_epu16(cr, cCrR)), biasR);
        const __m256i g =
            _mm256_subs_epu16(_mm256_subs_epu16(_mm256_add_epi16(luma, biasG), _mm256_mulhi_epu16(cb, cCbG)),
                              _mm256_mulhi_epu16(cr, cCrG));
        const __m256i b = _mm256_subs_epu16(_mm256_add_epi16(luma, _mm256_mulhi_epu16(cb, cCbB)), biasB);
        // Per 128-bit lane: B,R bytes and G,A bytes, interleaved into pixels.
        const __m256i br = _mm256_packus_epi16(_mm256_srli_epi16(b, 6), _mm256_srli_epi16(r, 6));
        const __m256i ga = _mm256_packus_epi16(_mm256_srli_epi16(g, 6), alphas);
        const __m256i bg = _mm256_unpacklo_epi8(br, ga);
        const __m256i ra = _mm256_unpackhi_epi8(br, ga);
        StoreSi(dst + 4 * i, _mm256_unpacklo_epi16(bg, ra));       // pixels 0-7
        StoreSi(dst + 4 * i + 32, _mm256_unpackhi_epi16(bg, ra));  // pixels 8-15
    }
    // The plain loop finishes the row; it starts one pair early so that an
    // odd last pixel finds the previous pair's Cr.
    const std::size_t from = i >= 2 ? i - 2 : i;
    Plain().yuy2_to_bgra(src + 2 * from, dst + 4 * from, pixels - from, srcPixels - from, alpha);
}

// Eight B,G,R,A pixels to the 32-bit sums of coefficient times sample per
// pixel, in pixel order: four per 128-bit lane.
inline __m256i WeightedSums(__m256i lo, __m256i hi, __m256i coef) {
    return _mm256_hadd_epi32(_mm256_madd_epi16(lo, coef), _mm256_madd_epi16(hi, coef));
}

inline __m256i Coefficients(int b, int g, int r) {
    return _mm256_setr_epi16(static_cast<short>(b), static_cast<short>(g), static_cast<short>(r), 0,
                             static_cast<short>(b), static_cast<short>(g), static_cast<short>(r), 0,
                             static_cast<short>(b), static_cast<short>(g), static_cast<short>(r), 0,
                             static_cast<short>(b), static_cast<short>(g), static_cast<short>(r), 0);
}

// Eight pixels to eight bytes Y0 Cb Y1 Cr ... in each 128-bit lane's low
// half (pixels 0-3 in lane 0, 4-7 in lane 1), with the integers of
// yuv::EncodeY, EncodeCb and EncodeCr.
inline __m256i EncodeEight(__m256i pixels) {
    using namespace yuv;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_unpacklo_epi8(pixels, zero);  // pixels 0, 1 | 4, 5
    const __m256i hi = _mm256_unpackhi_epi8(pixels, zero);  // pixels 2, 3 | 6, 7
    const __m256i y = _mm256_srai_epi32(_mm256_add_epi32(WeightedSums(lo, hi, Coefficients(kBToY, kGToY, kRToY)),
                                                         _mm256_set1_epi32((16 << 15) + (1 << 14))),
                                        15);
    // Each pair's sums of B, G and R in both halves of its 64 bits, then Cb
    // from the low half and Cr from the high one.
    const __m256i pairsLo = _mm256_add_epi16(lo, _mm256_shuffle_epi32(lo, 0x4E));
    const __m256i pairsHi = _mm256_add_epi16(hi, _mm256_shuffle_epi32(hi, 0x4E));
    const __m256i cbcr = _mm256_setr_epi16(kBToCb, -kGToCb, -kRToCb, 0, -kBToCr, -kGToCr, kRToCr, 0, kBToCb, -kGToCb,
                                           -kRToCb, 0, -kBToCr, -kGToCr, kRToCr, 0);
    const __m256i chroma = _mm256_srai_epi32(
        _mm256_add_epi32(WeightedSums(pairsLo, pairsHi, cbcr), _mm256_set1_epi32((256 << 15) + (1 << 15))), 16);
    const __m256i words = _mm256_packs_epi32(y, chroma);  // Y0 Y1 Y2 Y3 Cb01 Cr01 Cb23 Cr23 per lane
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 1,
                                                       5, 2, 6, 3, 7, -1, -1, -1, -1, -1, -1, -1, -1));
}

void BgraToYuy2(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m256i a = EncodeEight(LoadSi(src + 4 * i));
        const __m256i b = EncodeEight(LoadSi(src + 4 * i + 32));
        // Low quadwords of a's lanes, then of b's.
        const __m256i packed = _mm256_unpacklo_epi64(a, b);  // a0 b0 | a1 b1
        StoreSi(dst + 2 * i, _mm256_permute4x64_epi64(packed, 0xD8));
    }
    Plain().bgra_to_yuy2(src + 4 * i, dst + 2 * i, pixels - i);
}

// ---- Alpha ------------------------------------------------------------

// floor(x / 255) for 16-bit x up to 65535.
inline __m256i Div255(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Byte shuffles that widen each pixel's alpha byte into all four 16-bit
// samples of the pixel, for the pixels that unpacking the low (`high`
// false) or high half of each 128-bit lane with zeros widens.
inline __m256i AlphaWidened(AlphaAt alpha, bool high) {
    const char a = static_cast<char>(static_cast<int>(alpha) + (high ? 8 : 0));
    const char b = static_cast<char>(a + 4);
    return _mm256_setr_epi8(a, -1, a, -1, a, -1, a, -1, b, -1, b, -1, b, -1, b, -1, a, -1, a, -1, a, -1, a, -1, b, -1,
                            b, -1, b, -1, b, -1);
}

// All ones in the alpha byte of each pixel.
inline __m256i AlphaBytes(AlphaAt alpha) {
    return _mm256_set1_epi32(alpha == AlphaAt::Last ? static_cast<int>(0xFF000000u) : 0xFF);
}

void PremulU8x4(const uint8_t* src, uint8_t* dst, std::size_t pixels, AlphaAt alpha) {
    const __m256i alphaLo = AlphaWidened(alpha, false), alphaHi = AlphaWidened(alpha, true);
    const __m256i alphaBytes = AlphaBytes(alpha), zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const __m256i v = LoadSi(src + 4 * i);
        const __m256i old = src == dst ? v : LoadSi(dst + 4 * i);
        const __m256i lo = Div255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), _mm256_shuffle_epi8(v, alphaLo)));
        const __m256i hi = Div255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), _mm256_shuffle_epi8(v, alphaHi)));
        StoreSi(dst + 4 * i, _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), old, alphaBytes));
    }
    Plain().premul_u8x4(src + 4 * i, dst + 4 * i, pixels - i, alpha);
}

unsigned PremulF32x4(const uint8_t* src, uint8_t* dst, std::size_t pixels, AlphaAt alpha) {
    const int alphaLanes = alpha == AlphaAt::Last ? 0x88 : 0x11;
    __m256 bad = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 2 <= pixels; i += 2) {
        const __m256 v = LoadPs(src + 16 * i);
        const __m256 old = src == dst ? v : LoadPs(dst + 16 * i);
        const __m256 a = alpha == AlphaAt::Last ? _mm256_permute_ps(v, 0xFF) : _mm256_permute_ps(v, 0x00);
        const __m256 out = _mm256_mul_ps(a, v);
        bad = _mm256_or_ps(bad, NotFinite(out));
        // The blend takes its mask as an immediate: one call per position.
        StorePs(dst + 16 * i,
                alpha == AlphaAt::Last ? _mm256_blend_ps(out, old, 0x88) : _mm256_blend_ps(out, old, 0x11));
    }
    return FiniteFlag(bad, ~alphaLanes & 0xFF) | Plain().premul_f32x4(src + 16 * i, dst + 16 * i, pixels - i, alpha);
}

// Four pixels widened to 16 bits: t, b the samples, at, ab each pixel's
// alphas spread over its four samples.
inline __m256i OverHalf(__m256i t, __m256i b, __m256i at, __m256i ab, __m256i alphaWords, bool premultiplied) {
    const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), at);
    if (premultiplied) return _mm256_add_epi16(t, Div255(_mm256_mullo_epi16(b, inverse)));
    const __m256i u = Div255(_mm256_mullo_epi16(ab, inverse));
    const __m256i colour = Div255(_mm256_add_epi16(_mm256_mullo_epi16(at, t), _mm256_mullo_epi16(u, b)));
    return _mm256_blendv_epi8(colour, _mm256_add_epi16(u, at), alphaWords);
}

void OverU8x4(const uint8_t* top, const uint8_t* bottom, uint8_t* out, std::size_t pixels, AlphaAt alpha,
              bool premultiplied) {
    const __m256i alphaLo = AlphaWidened(alpha, false), alphaHi = AlphaWidened(alpha, true);
    const __m256i zero = _mm256_setzero_si256();
    // All ones in the 16-bit alpha sample of each widened pixel.
    const __m256i alphaWords = alpha == AlphaAt::Last
                                   ? _mm256_set1_epi64x(static_cast<long long>(0xFFFF000000000000ull))
                                   : _mm256_set1_epi64x(0xFFFF);
    std::size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const __m256i t = LoadSi(top + 4 * i);
        const __m256i b = LoadSi(bottom + 4 * i);
        const __m256i lo =
            OverHalf(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(b, zero), _mm256_shuffle_epi8(t, alphaLo),
                     _mm256_shuffle_epi8(b, alphaLo), alphaWords, premultiplied);
        const __m256i hi =
            OverHalf(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(b, zero), _mm256_shuffle_epi8(t, alphaHi),
                     _mm256_shuffle_epi8(b, alphaHi), alphaWords, premultiplied);
        StoreSi(out + 4 * i, _mm256_packus_epi16(lo, hi));
    }
    Plain().over_u8x4(top + 4 * i, bottom + 4 * i, out + 4 * i, pixels - i, alpha, premultiplied);
}

unsigned OverF32x4(const uint8_t* top, const uint8_t* bottom, uint8_t* out, std::size_t pixels, AlphaAt alpha,
                   bool premultiplied) {
    const bool last = alpha == AlphaAt::Last;
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 bad = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 2 <= pixels; i += 2) {
        const __m256 t = LoadPs(top + 16 * i);
        const __m256 b = LoadPs(bottom + 16 * i);
        const __m256 at = last ? _mm256_permute_ps(t, 0xFF) : _mm256_permute_ps(t, 0x00);
        __m256 result;
        if (premultiplied) {
            result = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, at), b), t);
        } else {
            const __m256 ab = last ? _mm256_permute_ps(b, 0xFF) : _mm256_permute_ps(b, 0x00);
            const __m256 u = _mm256_mul_ps(_mm256_sub_ps(one, at), ab);
            const __m256 colour = _mm256_add_ps(_mm256_mul_ps(at, t), _mm256_mul_ps(u, b));
            const __m256 a = _mm256_add_ps(u, at);
            result = last ? _mm256_blend_ps(colour, a, 0x88) : _mm256_blend_ps(colour, a, 0x11);
        }
        bad = _mm256_or_ps(bad, NotFinite(result));
        StorePs(out + 16 * i, result);
    }
    return FiniteFlag(bad) |
           Plain().over_f32x4(top + 16 * i, bottom + 16 * i, out + 16 * i, pixels - i, alpha, premultiplied);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

PixelKernels MakeTable() {
    PixelKernels table = PlainPixelKernels();
    table.twist_f32_ac4 = TwistAC4;
    table.mulc_f32_ac4 = MulCAC4;
    table.addc_f32_ac4 = AddCAC4;
    table.sqr_f32 = Sqr;
    table.sqrt_f32 = Sqrt;
    table.threshold_lt_f32x4 = ThresholdLT;
    table.u8_to_f32 = U8ToF32;
    table.u8x4_to_f32x4_reversed = U8x4ToF32x4Reversed;
    table.f32_to_u8 = F32ToU8;
    table.f32x4_to_u8x4_reversed = F32x4ToU8x4Reversed;
    table.yuy2_to_bgra = Yuy2ToBgra;
    table.bgra_to_yuy2 = BgraToYuy2;
    table.premul_u8x4 = PremulU8x4;
    table.premul_f32x4 = PremulF32x4;
    table.over_u8x4 = OverU8x4;
    table.over_f32x4 = OverF32x4;
    return table;
}

}  // namespace

const PixelKernels* Avx2PixelKernels() {
    static const PixelKernels table = MakeTable();
    return &table;
}

}  // namespace imaging

#else

namespace imaging {
const PixelKernels* Avx2PixelKernels() { return nullptr; }
}  // namespace imaging

#endif
