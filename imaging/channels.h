// Kernels that reorder or invert the samples of each pixel.
#pragma once

#include <cstdint>

#include "imaging/status.h"

namespace imaging {

// In place: new sample c of each pixel = old sample order[c]. An entry above
// 3 fails with kStatusChannelOrder before any pixel changes.
Status SwapChannels8uC4InPlace(uint8_t* data, int step, Size roi, const unsigned order[4]);

// Each destination pixel gets the source pixel's four samples in reverse
// order. Source and destination may be the same picture with the same step.
Status ReverseChannels8uC4(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi);
Status ReverseChannels32fC4(const float* src, int srcStep, float* dst, int dstStep, Size roi);

// In place: 8-bit samples become 255 - v, floats 1 - v. The C4C forms take
// a pointer already advanced to the channel and leave the others alone.
Status Invert8uC1(uint8_t* data, int step, Size roi);
Status Invert8uC4C(uint8_t* channel, int step, Size roi);
Status Invert32fC1(float* data, int step, Size roi);
Status Invert32fC4C(float* channel, int step, Size roi);

}  // namespace imaging
