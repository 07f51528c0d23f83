// The band measure: the luma of four overlapping horizontal bands of a frame,
// one pass over (pointer, row step in pixels, width, height).
//
// Each band is a weighted luma sum over its rows divided by a fixed
// normaliser; the weights ramp linearly over the quarter next to a band's
// own quarter (see RowWeights). 8-bit frames give a 0 to 255 scale, float
// frames 0 to 1. Alpha is never read.
#pragma once

#include <cstdint>
#include <functional>

#include "effect/intensities.h"

namespace effect {

// Where the colour samples sit inside one pixel, in samples.
enum class SampleOrder {
    BGRA,  // B at 0, G at 1, R at 2
    ARGB,  // R at 1, G at 2, B at 3
};

// 8-bit luma: (76 R + 149 G + 30 B) >> 8, in unsigned integers.
inline uint32_t Luma8u(uint32_t r, uint32_t g, uint32_t b) { return (76 * r + 149 * g + 30 * b) >> 8; }

// Float luma: (R * 0.298 + G * 0.586) + B * 0.113, in single precision.
inline float Luma32f(float r, float g, float b) {
    const float rg = r * 0.298f + g * 0.586f;
    return rg + b * 0.113f;
}

// The four band weights of row `row` in a frame of `height` rows with
// quarter q = height / 4 (q > 0), in double.
void RowWeights(int row, int height, int q, double weights[4]);

// Told the rows the measure has just read, as (first row, row count), strip
// after strip in order, every row once: a caller that also copies the frame
// copies each strip then, while its rows are still in the processor's
// caches, so the frame is read from memory once for both.
using RowsRead = std::function<void(int first, int count)>;

// A null buffer gives zeros (and tells of no rows). A frame under 4 rows or
// 0 wide gives NaN in bands 0 and 1 at least (the normalisers are 0).
Intensities MeasureBands8u(const uint8_t* buffer, SampleOrder order, int pixelSpan, int width, int height,
                           const RowsRead& rowsRead = {});
Intensities MeasureBands32f(const float* buffer, SampleOrder order, int pixelSpan, int width, int height,
                            const RowsRead& rowsRead = {});

// MeasureBands8u, with each of the first `dstRows` rows also copied (width
// x 4 bytes) into the same row of `dst`, row step `dstStep` bytes, and every
// row into `second` (row step `secondStep`) when it is not null, in the same
// pass: a row is read once for all. The copies use streaming stores where
// the processor allows (for destinations read only later); they are
// complete when the call returns. Rows of `dst` may be the source's own.
Intensities MeasureBands8uAndCopy(const uint8_t* buffer, SampleOrder order, int pixelSpan, int width, int height,
                                  uint8_t* dst, int dstStep, int dstRows, uint8_t* second = nullptr,
                                  int secondStep = 0);

// Forces the plain row loop instead of the vector code chosen at load
// (tests run the kernel both ways).
void UseReferenceBandMeasure(bool reference);

}  // namespace effect
