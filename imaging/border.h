// Copy with replicated border: the source region is placed in the
// destination at (left, top) and every destination pixel outside it takes
// the value of the nearest region pixel (corner blocks the corner pixels,
// bands the region's edge rows and columns).
#pragma once

#include <cstdint>

#include "imaging/status.h"

namespace imaging {

// Fails, writing nothing, on a null pointer (kStatusNullPointer), an empty
// source or destination region (kStatusSize), a negative step (kStatusStep),
// a negative top or left, or a destination narrower than source width +
// left or lower than source height + top (kStatusBorder).
Status CopyReplicateBorder8uC1(const uint8_t* src, int srcStep, Size srcRoi, uint8_t* dst, int dstStep, Size dstRoi,
                               int top, int left);
Status CopyReplicateBorder8uC4(const uint8_t* src, int srcStep, Size srcRoi, uint8_t* dst, int dstStep, Size dstRoi,
                               int top, int left);
Status CopyReplicateBorder32fC1(const float* src, int srcStep, Size srcRoi, float* dst, int dstStep, Size dstRoi,
                                int top, int left);
Status CopyReplicateBorder32fC4(const float* src, int srcStep, Size srcRoi, float* dst, int dstStep, Size dstRoi,
                                int top, int left);

}  // namespace imaging
