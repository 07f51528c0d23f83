// Alpha kernels for four-sample pixels over (picture, row step in bytes,
// region). `alpha` says which sample of a pixel is alpha (pixel_kernels.h);
// the other three are colour.
//
// 8-bit arithmetic is on unsigned integers, and every division by 255 drops
// the remainder (the exact integer quotient). Float arithmetic is single
// precision; float kernels report kStatusNotFinite (a warning, with every
// pixel written) when a result is NaN or infinite.
#pragma once

#include <cstdint>

#include "imaging/pixel_kernels.h"
#include "imaging/status.h"

namespace imaging {

// Colour samples times alpha: 8-bit c * a / 255, float c * a. The
// destination's alpha sample is not written.
Status AlphaPremul8uC4(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi, AlphaAt alpha);
Status AlphaPremul32fC4(const float* src, int srcStep, float* dst, int dstStep, Size roi, AlphaAt alpha);

// `top` over `bottom` into `out` (Porter-Duff over), with at, ab the alphas
// and ct, cb a colour sample of top and bottom:
//  - premultiplied, float: co = (1 - at) cb + ct, ao = (1 - at) ab + at;
//  - straight, float: u = (1 - at) ab, co = at ct + u cb, ao = u + at (the
//    output colour comes out premultiplied);
//  - premultiplied, 8-bit: co = min(ct + cb (255 - at) / 255, 255), alpha
//    likewise from at and ab;
//  - straight, 8-bit: u = ab (255 - at) / 255, co = (at ct + u cb) / 255,
//    ao = u + at.
// `out` may be either input.
Status AlphaOver8uC4(const uint8_t* top, int topStep, const uint8_t* bottom, int bottomStep, uint8_t* out, int outStep,
                     Size roi, AlphaAt alpha, bool premultiplied);
Status AlphaOver32fC4(const float* top, int topStep, const float* bottom, int bottomStep, float* out, int outStep,
                      Size roi, AlphaAt alpha, bool premultiplied);

// Fade by `level`: 8-bit a' = min((level * a mod 2^32) >> 8, 255), each
// colour c' = (c * a') >> 8, so 256 keeps alpha; float with f = level * k
// (k the float nearest 1/255): a' = clamp(a, 0, 1) * f, c' = clamp(c, 0, 1)
// * a', so 255 keeps alpha. The float form reports kStatusNotFinite for a
// NaN or infinite input (a NaN clamps to 0).
Status AlphaFade8uC4(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi, AlphaAt alpha, int level);
Status AlphaFade32fC4(const float* src, int srcStep, float* dst, int dstStep, Size roi, AlphaAt alpha, int level);

}  // namespace imaging
