// The fixed-point arithmetic of the YCbCr 4:2:2 conversions (ITU-R BT.601,
// video range), one pixel at a time. The vector paths compute exactly these
// integers, sixteen pixels at a time.
//
// Decoding: R = 1.164(Y-16) + 1.596(Cr-128), G = 1.164(Y-16) - 0.813(Cr-128)
// - 0.392(Cb-128), B = 1.164(Y-16) + 2.017(Cb-128). The luma term is kept
// with 6 fractional bits, rounded to nearest; the chroma terms are formed
// with 13-bit coefficients and floored to 6 fractional bits; their sum,
// with one half added, is shifted down and saturated to 0..255. The result
// is the formula rounded to nearest, within 1 of it on every input.
//
// Encoding: Y = 0.257R + 0.504G + 0.098B + 16, Cb = -0.148R - 0.291G +
// 0.439B + 128, Cr = 0.439R - 0.368G - 0.071B + 128, with 15-bit
// coefficients, rounded to nearest (halves up). Cb and Cr take the mean of
// a pixel pair: the coefficients are applied to the pair's sums and one
// more bit is shifted out, so no precision is lost to the mean.
#pragma once

#include <cstdint>

namespace imaging::yuv {

// 1.164 = 1 + kLumaFraction / 2^15.
inline constexpr int kLumaFraction = 5374;
// Chroma coefficients of the decoder, times 2^13.
inline constexpr int kCrToR = 13074;  // 1.596
inline constexpr int kCbToG = 3211;   // 0.392
inline constexpr int kCrToG = 6660;   // 0.813
inline constexpr int kCbToB = 16523;  // 2.017
// Encoder coefficients, times 2^15.
inline constexpr int kRToY = 8421;    // 0.257
inline constexpr int kGToY = 16515;   // 0.504
inline constexpr int kBToY = 3211;    // 0.098
inline constexpr int kRToCb = 4850;   // 0.148
inline constexpr int kGToCb = 9535;   // 0.291
inline constexpr int kBToCb = 14385;  // 0.439
inline constexpr int kRToCr = 14385;  // 0.439
inline constexpr int kGToCr = 12059;  // 0.368
inline constexpr int kBToCr = 2327;   // 0.071

struct Bgr {
    uint8_t b, g, r;
};

inline int16_t SaturatingAdd16(int a, int b) {
    const int s = a + b;
    return static_cast<int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
}

inline uint8_t Saturate8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// floor(x / 128) of a chroma term, as the vector path takes the high half
// of x * 512.
inline int ChromaTerm(int x) { return static_cast<int>(static_cast<unsigned>(x) << 9) >> 16; }

inline Bgr Decode(int y, int cb, int cr) {
    const int ys = (y - 16) * 64;
    // (ys * f + 2^14) >> 15: a multiply-high with rounding.
    const int luma = ys + ((ys * kLumaFraction + (1 << 14)) >> 15) + 32;
    const int u = cb - 128, v = cr - 128;
    const int r = ChromaTerm(v * kCrToR);
    const int g = ChromaTerm(-(u * kCbToG) - v * kCrToG);
    const int b = ChromaTerm(u * kCbToB);
    return {Saturate8(SaturatingAdd16(luma, b) >> 6), Saturate8(SaturatingAdd16(luma, g) >> 6),
            Saturate8(SaturatingAdd16(luma, r) >> 6)};
}

inline uint8_t EncodeY(int r, int g, int b) {
    return Saturate8((kRToY * r + kGToY * g + kBToY * b + (16 << 15) + (1 << 14)) >> 15);
}

// r2, g2, b2: the sums of a pair's two pixels.
inline uint8_t EncodeCb(int r2, int g2, int b2) {
    return Saturate8((-kRToCb * r2 - kGToCb * g2 + kBToCb * b2 + (256 << 15) + (1 << 15)) >> 16);
}

inline uint8_t EncodeCr(int r2, int g2, int b2) {
    return Saturate8((kRToCr * r2 - kGToCr * g2 - kBToCr * b2 + (256 << 15) + (1 << 15)) >> 16);
}

}  // namespace imaging::yuv
