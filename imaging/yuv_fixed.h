// The fixed-point arithmetic of the YCbCr 4:2:2 conversions (ITU-R BT.601,
// video range), one pixel at a time. The vector paths compute exactly these
// integers, sixteen pixels at a time.
//
// Decoding: R = 1.164(Y-16) + 1.596(Cr-128), G = 1.164(Y-16) - 0.813(Cr-128)
// - 0.392(Cb-128), B = 1.164(Y-16) + 2.017(Cb-128). Each term is the byte
// times a 14-bit coefficient, floored to 6 fractional bits (a 16-bit
// multiply-high of the byte shifted up by 8); the offsets of Y, Cb and Cr
// and one half for rounding fold into one constant per channel. Sums stay
// unsigned 16-bit, a subtraction that would go below 0 stops at 0, and the
// result is shifted down and saturated to 0..255. On every input the result
// is within 0.55 of the exact formula, so it is the formula rounded to
// nearest except right at a half, and never more than 1 away.
//
// Encoding: Y = 0.257R + 0.504G + 0.098B + 16, Cb = -0.148R - 0.291G +
// 0.439B + 128, Cr = 0.439R - 0.368G - 0.071B + 128, with 15-bit
// coefficients, rounded to nearest (halves up). Cb and Cr take the mean of
// a pixel pair: the coefficients are applied to the pair's sums and one
// more bit is shifted out, so no precision is lost to the mean.
#pragma once

#include <cstdint>

namespace imaging::yuv {

// Decoder coefficients, times 2^14.
inline constexpr int kYToRgb = 19071;  // 1.164
inline constexpr int kCrToR = 26149;   // 1.596
inline constexpr int kCbToG = 6423;    // 0.392
inline constexpr int kCrToG = 13320;   // 0.813
inline constexpr int kCbToB = 33047;   // 2.017
// The offsets times their coefficients in 64ths, and one half (32) for
// rounding: R = Y term + Cr term - kBiasR, G = Y term + kBiasG - Cb term
// - Cr term, B = Y term + Cb term - kBiasB.
inline constexpr int kBiasR = 14234;  // (1.164 * 16 + 1.596 * 128) * 64 - 32
inline constexpr int kBiasG = 8712;   // (-1.164 * 16 + (0.392 + 0.813) * 128) * 64 + 32
inline constexpr int kBiasB = 17683;  // (1.164 * 16 + 2.017 * 128) * 64 - 32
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

inline uint8_t Saturate8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// floor(byte * c / 256): the multiply-high of the byte shifted up by 8.
inline int Term(int byte, int c) {
    return static_cast<int>(((static_cast<uint32_t>(byte) << 8) * static_cast<uint32_t>(c)) >> 16);
}

// a - b, stopping at 0 (an unsigned saturating subtraction).
inline int Less(int a, int b) { return a > b ? a - b : 0; }

inline Bgr Decode(int y, int cb, int cr) {
    const int luma = Term(y, kYToRgb);
    const int r = Less(luma + Term(cr, kCrToR), kBiasR);
    const int g = Less(Less(luma + kBiasG, Term(cb, kCbToG)), Term(cr, kCrToG));
    const int b = Less(luma + Term(cb, kCbToB), kBiasB);
    return {Saturate8(b >> 6), Saturate8(g >> 6), Saturate8(r >> 6)};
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
