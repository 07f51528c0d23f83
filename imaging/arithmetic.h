// Per-channel float arithmetic over (picture, row step in bytes, region).
//
// The AC4 kernels work on three channels of four-float pixels: the pointer
// addresses the first of the three, and the fourth float of each pixel is
// neither read nor written (a caller that wants channels 1 to 3 passes the
// pixel's address plus one float). The C4 kernels work on all four floats.
//
// Besides the errors of status.h, these report kStatusNotFinite when a
// sample read or produced is NaN or infinite, and the square root
// kStatusNegativeRoot when a sample is negative (that sample becomes 0).
// Both are warnings: every sample of the region has been written.
#pragma once

#include "imaging/status.h"

namespace imaging {

// out c = m[c][0] in0 + m[c][1] in1 + m[c][2] in2 + m[c][3].
Status ColorTwist32fAC4(const float* src, int srcStep, float* dst, int dstStep, Size roi, const float matrix[3][4]);
Status ColorTwist32fAC4InPlace(float* data, int step, Size roi, const float matrix[3][4]);

// out c = in c * factors[c] and in c + addends[c].
Status MulC32fAC4(const float* src, int srcStep, const float factors[3], float* dst, int dstStep, Size roi);
Status MulC32fAC4InPlace(const float factors[3], float* data, int step, Size roi);
Status AddC32fAC4(const float* src, int srcStep, const float addends[3], float* dst, int dstStep, Size roi);
Status AddC32fAC4InPlace(const float addends[3], float* data, int step, Size roi);

// In place, every sample of the four channels.
Status Sqr32fC4InPlace(float* data, int step, Size roi);
Status Sqrt32fC4InPlace(float* data, int step, Size roi);
// Sample c below thresholds[c] becomes values[c].
Status ThresholdLTVal32fC4InPlace(float* data, int step, Size roi, const float thresholds[4], const float values[4]);

}  // namespace imaging
