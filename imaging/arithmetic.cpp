/*
 * Wraps the per-channel float kernels of the active pixel table so that each runs once per row of
 * the region. The AC4 operations share Ac4, which rejects a null constant table and hands each
 * source and destination row, with the region's pixel count, to the chosen kernel; the kernel's
 * flags go back through ForEachRowPairFlags. The in-place forms pass one pointer and step as both
 * source and destination. The C4 square, root and threshold kernels run on a single picture
 * through ForEachRowFlags.
 */
#include "imaging/arithmetic.h"

#include "imaging/code_path.h"
#include "imaging/region.h"

namespace imaging {

using detail::Count;
using detail::ForEachRowFlags;
using detail::ForEachRowPairFlags;

namespace {

using Ac4Row = unsigned (*)(const uint8_t*, uint8_t*, std::size_t, const float*);

// The kernel is looked up by the caller before Ac4 runs, so one call uses one path throughout.
Status Ac4(const float* src, int srcStep, float* dst, int dstStep, Size roi, const float* constants, Ac4Row row) {
    if (constants == nullptr) return kStatusNullPointer;
    return ForEachRowPairFlags(src, srcStep, dst, dstStep, roi,
                               [&](const uint8_t* s, uint8_t* d) { return row(s, d, Count(roi.width), constants); });
}

}  // namespace

Status ColorTwist32fAC4(const float* src, int srcStep, float* dst, int dstStep, Size roi, const float matrix[3][4]) {
    // matrix[0] hands the 3x4 array on as 12 consecutive floats, so matrix[c][j] is m[4c+j] as
    // twist_f32_ac4 reads it; a null matrix becomes a null table, which Ac4 turns into
    // kStatusNullPointer.
    return Ac4(src, srcStep, dst, dstStep, roi, matrix != nullptr ? matrix[0] : nullptr,
               ActivePixelKernels().twist_f32_ac4);
}

Status ColorTwist32fAC4InPlace(float* data, int step, Size roi, const float matrix[3][4]) {
    return ColorTwist32fAC4(data, step, data, step, roi, matrix);
}

Status MulC32fAC4(const float* src, int srcStep, const float factors[3], float* dst, int dstStep, Size roi) {
    return Ac4(src, srcStep, dst, dstStep, roi, factors, ActivePixelKernels().mulc_f32_ac4);
}

Status MulC32fAC4InPlace(const float factors[3], float* data, int step, Size roi) {
    return MulC32fAC4(data, step, factors, data, step, roi);
}

Status AddC32fAC4(const float* src, int srcStep, const float addends[3], float* dst, int dstStep, Size roi) {
    return Ac4(src, srcStep, dst, dstStep, roi, addends, ActivePixelKernels().addc_f32_ac4);
}

Status AddC32fAC4InPlace(const float addends[3], float* data, int step, Size roi) {
    return AddC32fAC4(data, step, addends, data, step, roi);
}

Status Sqr32fC4InPlace(float* data, int step, Size roi) {
    const auto sqr = ActivePixelKernels().sqr_f32;
    // sqr_f32 counts samples, not pixels, so a row of four-float pixels is 4 * width samples: a
    // width of 10 gives 40.
    return ForEachRowFlags(data, step, roi, [&](uint8_t* d) { return sqr(d, 4 * Count(roi.width)); });
}

Status Sqrt32fC4InPlace(float* data, int step, Size roi) {
    const auto root = ActivePixelKernels().sqrt_f32;
    return ForEachRowFlags(data, step, roi, [&](uint8_t* d) { return root(d, 4 * Count(roi.width)); });
}

Status ThresholdLTVal32fC4InPlace(float* data, int step, Size roi, const float thresholds[4], const float values[4]) {
    if (thresholds == nullptr || values == nullptr) return kStatusNullPointer;
    // Both arrays are read once, before any row is written, so every row is tested against the
    // values as they were at the call, even when the caller's arrays lie inside the picture.
    const float t[4] = {thresholds[0], thresholds[1], thresholds[2], thresholds[3]};
    const float v[4] = {values[0], values[1], values[2], values[3]};
    const auto clamp = ActivePixelKernels().threshold_lt_f32x4;
    return ForEachRowFlags(data, step, roi, [&](uint8_t* d) { return clamp(d, Count(roi.width), t, v); });
}

}  // namespace imaging
