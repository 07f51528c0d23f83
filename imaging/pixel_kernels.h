// The row kernels that change sample values (colour arithmetic, format
// conversion, alpha), as a table chosen once at load for the processor (see
// code_path.h), beside the RowKernels that move samples unchanged.
//
// Pointers are bytes with no alignment promised; counts are in pixels (or
// samples where named n). Float kernels return warning flags: the bits
// below, or 0 when every sample they read and wrote was a finite number.
// A kernel of another path must give exactly the plain path's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

inline constexpr unsigned kFlagNotFinite = 1;  // a NaN or infinity was read or produced
inline constexpr unsigned kFlagNegative = 2;   // a square root of a negative sample was asked for

// Which byte (or float) of a four-sample pixel holds alpha: 3 in B,G,R,A,
// 0 in A,R,G,B.
enum class AlphaAt { First = 0, Last = 3 };

struct PixelKernels {
    // Three channels of four-float pixels, the fourth float of each pixel
    // neither read nor written: out c = m[4c] in0 + m[4c+1] in1 + m[4c+2] in2
    // + m[4c+3], out c = in c * k[c], out c = in c + k[c]. src may equal dst.
    unsigned (*twist_f32_ac4)(const uint8_t* src, uint8_t* dst, std::size_t pixels, const float m[12]);
    unsigned (*mulc_f32_ac4)(const uint8_t* src, uint8_t* dst, std::size_t pixels, const float k[3]);
    unsigned (*addc_f32_ac4)(const uint8_t* src, uint8_t* dst, std::size_t pixels, const float k[3]);
    // In place over n floats: v * v; the square root (a negative sample
    // becomes 0 and sets kFlagNegative).
    unsigned (*sqr_f32)(uint8_t* data, std::size_t n);
    unsigned (*sqrt_f32)(uint8_t* data, std::size_t n);
    // In place, four-float pixels: sample c below t[c] becomes v[c].
    unsigned (*threshold_lt_f32x4)(uint8_t* data, std::size_t pixels, const float t[4], const float v[4]);

    // Byte v to the float v * k, k the float nearest 1/255, over n samples;
    // the reversed form also reverses the four samples of each pixel.
    void (*u8_to_f32)(const uint8_t* src, uint8_t* dst, std::size_t n);
    void (*u8x4_to_f32x4_reversed)(const uint8_t* src, uint8_t* dst, std::size_t pixels);
    // Float f to the byte trunc(clamp(f, 0, 1) * 255 + 0.5) in single
    // precision; NaN becomes 0 and sets kFlagNotFinite, as infinities do
    // (they clamp to 0 or 255).
    unsigned (*f32_to_u8)(const uint8_t* src, uint8_t* dst, std::size_t n);
    unsigned (*f32x4_to_u8x4_reversed)(const uint8_t* src, uint8_t* dst, std::size_t pixels);

    // YCbCr 4:2:2 (Y0 Cb Y1 Cr, two bytes per pixel) to 8-bit B,G,R,A with
    // the given alpha, and back; see yuv_fixed.h for the arithmetic. The
    // decoder writes `pixels` pixels from a source row that holds
    // `srcPixels` (at least `pixels`), so a pair cut by the end of the
    // destination still finds its Cr byte in the source.
    void (*yuy2_to_bgra)(const uint8_t* src, uint8_t* dst, std::size_t pixels, std::size_t srcPixels, uint8_t alpha);
    void (*bgra_to_yuy2)(const uint8_t* src, uint8_t* dst, std::size_t pixels);

    // Colour samples times alpha; the destination's alpha is not written.
    // 8-bit: c * a / 255 dropping the remainder.
    void (*premul_u8x4)(const uint8_t* src, uint8_t* dst, std::size_t pixels, AlphaAt alpha);
    unsigned (*premul_f32x4)(const uint8_t* src, uint8_t* dst, std::size_t pixels, AlphaAt alpha);
    // top over bottom into out (see alpha.h for the formulas).
    void (*over_u8x4)(const uint8_t* top, const uint8_t* bottom, uint8_t* out, std::size_t pixels, AlphaAt alpha,
                      bool premultiplied);
    unsigned (*over_f32x4)(const uint8_t* top, const uint8_t* bottom, uint8_t* out, std::size_t pixels, AlphaAt alpha,
                           bool premultiplied);
};

// The straightforward scalar loops; the reference every other path matches.
const PixelKernels& PlainPixelKernels();
// Hand-tuned for processors with AVX2; null when not built for x86-64.
const PixelKernels* Avx2PixelKernels();

}  // namespace imaging
