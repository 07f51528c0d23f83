/*
 * Adapts the format conversion kernels of the active pixel table to whole regions. Each function
 * looks up its kernel once and runs it on each source and destination row through
 * ForEachRowPairFlags. The byte-to-float and YCbCr kernels return no flags, so their lambdas
 * return 0. The float-to-byte kernels return their own flags, which carry the NaN and infinity
 * warnings.
 */
#include "imaging/convert.h"

#include "imaging/code_path.h"
#include "imaging/region.h"

namespace imaging {

using detail::Count;
using detail::ForEachRowPairFlags;

Status Convert8u32fC4(const uint8_t* src, int srcStep, float* dst, int dstStep, Size roi) {
    const auto convert = ActivePixelKernels().u8_to_f32;
    return ForEachRowPairFlags(src, srcStep, dst, dstStep, roi, [&](const uint8_t* s, uint8_t* d) {
        // u8_to_f32 counts samples, so a row is 4 * width bytes; the reversed kernel below counts
        // pixels.
        convert(s, d, 4 * Count(roi.width));
        return 0u;
    });
}

Status Convert8u32fC4Reversed(const uint8_t* src, int srcStep, float* dst, int dstStep, Size roi) {
    const auto convert = ActivePixelKernels().u8x4_to_f32x4_reversed;
    return ForEachRowPairFlags(src, srcStep, dst, dstStep, roi, [&](const uint8_t* s, uint8_t* d) {
        convert(s, d, Count(roi.width));
        return 0u;
    });
}

Status Convert32f8uC4(const float* src, int srcStep, uint8_t* dst, int dstStep, Size roi) {
    const auto convert = ActivePixelKernels().f32_to_u8;
    return ForEachRowPairFlags(src, srcStep, dst, dstStep, roi,
                               [&](const uint8_t* s, uint8_t* d) { return convert(s, d, 4 * Count(roi.width)); });
}

Status Convert32f8uC4Reversed(const float* src, int srcStep, uint8_t* dst, int dstStep, Size roi) {
    const auto convert = ActivePixelKernels().f32x4_to_u8x4_reversed;
    return ForEachRowPairFlags(src, srcStep, dst, dstStep, roi,
                               [&](const uint8_t* s, uint8_t* d) { return convert(s, d, Count(roi.width)); });
}

Status YCbCr422ToBGRA8u(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi, uint8_t alpha) {
    // Without a given source width, the source row is taken to be exactly the region's width.
    return YCbCr422ToBGRA8u(src, srcStep, roi.width, dst, dstStep, roi, alpha);
}

Status YCbCr422ToBGRA8u(const uint8_t* src, int srcStep, int srcWidth, uint8_t* dst, int dstStep, Size roi,
                        uint8_t alpha) {
    // A source narrower than the region, such as srcWidth 5 for a width of 6, fails before any row
    // is written. A width of zero or less skips this check and is left to ForEachRowPairFlags.
    if (roi.width > 0 && srcWidth < roi.width) return kStatusSize;
    const auto convert = ActivePixelKernels().yuy2_to_bgra;
    return ForEachRowPairFlags(src, srcStep, dst, dstStep, roi, [&](const uint8_t* s, uint8_t* d) {
        convert(s, d, Count(roi.width), Count(srcWidth), alpha);
        return 0u;
    });
}

Status BGRAToYCbCr4228u(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi) {
    const auto convert = ActivePixelKernels().bgra_to_yuy2;
    return ForEachRowPairFlags(src, srcStep, dst, dstStep, roi, [&](const uint8_t* s, uint8_t* d) {
        // The encoder writes exactly roi.width pixels in each destination row.
        convert(s, d, Count(roi.width));
        return 0u;
    });
}

}  // namespace imaging
