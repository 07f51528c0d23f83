// Conversions between sample formats over (source, source step, destination,
// destination step, region); steps in bytes.
#pragma once

#include <cstdint>

#include "imaging/status.h"

namespace imaging {

// Four-sample pixels, byte v to the float v * k (k the float nearest
// 1/255); the Reversed forms also reverse the four samples of each pixel.
Status Convert8u32fC4(const uint8_t* src, int srcStep, float* dst, int dstStep, Size roi);
Status Convert8u32fC4Reversed(const uint8_t* src, int srcStep, float* dst, int dstStep, Size roi);

// Four-sample pixels, float f to the byte trunc(clamp(f, 0, 1) * 255 + 0.5)
// in single precision (halves go up). A NaN becomes 0 and, like an
// infinity, makes the call report kStatusNotFinite once every pixel is
// written.
Status Convert32f8uC4(const float* src, int srcStep, uint8_t* dst, int dstStep, Size roi);
Status Convert32f8uC4Reversed(const float* src, int srcStep, uint8_t* dst, int dstStep, Size roi);

// YCbCr 4:2:2, ITU-R BT.601 video range (Y0 Cb Y1 Cr: two bytes per pixel,
// a pixel pair sharing its chroma) to 8-bit B,G,R,A with every alpha byte
// set to `alpha`, and 8-bit B,G,R,A (alpha ignored) to YCbCr 4:2:2, the
// pair's chroma taken from its mean. Rounding is to nearest, within 1 of the
// exact formulas (yuv_fixed.h). Encoding writes rows of exactly the region's
// width: with an odd width the last pixel gets its luma and its own Cb.
// Decoding reads source rows of `srcWidth` pixels (the region's width when
// not given; never less): a pixel takes its own pair's Cr wherever the
// source row holds it, so a region that cuts a pair still decodes it with
// its Cr. Only the odd last pixel of a source row, which has a luma and a
// Cb byte, takes the previous pair's Cr (128 in a one-pixel row).
Status YCbCr422ToBGRA8u(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi, uint8_t alpha);
Status YCbCr422ToBGRA8u(const uint8_t* src, int srcStep, int srcWidth, uint8_t* dst, int dstStep, Size roi,
                        uint8_t alpha);
Status BGRAToYCbCr4228u(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi);

}  // namespace imaging
