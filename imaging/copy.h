// Copy kernels over (source, source step, destination, destination step,
// region); steps in bytes. Four-channel pixels are four samples in memory
// order; a "channel" pointer is already advanced to the channel's sample.
// Floats move as 32-bit words, unchanged.
#pragma once

#include <cstdint>

#include "imaging/status.h"

namespace imaging {

// Every sample of the region, one or four per pixel.
Status Copy8uC1(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi);
Status Copy8uC4(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi);
Status Copy32fC1(const float* src, int srcStep, float* dst, int dstStep, Size roi);
Status Copy32fC4(const float* src, int srcStep, float* dst, int dstStep, Size roi);

// The same copies for a destination that is read only much later: where the
// processor allows, its stores bypass the caches, so they neither read the
// destination in first nor evict the pictures being worked on. The stores
// are complete (fenced) when the call returns; the result is byte for byte
// that of the copies above.
Status StreamCopy8uC1(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi);
Status StreamCopy8uC4(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi);
Status StreamCopy32fC1(const float* src, int srcStep, float* dst, int dstStep, Size roi);
Status StreamCopy32fC4(const float* src, int srcStep, float* dst, int dstStep, Size roi);

// One channel of a four-channel picture into a one-channel picture.
Status Copy8uC4C1(const uint8_t* srcChannel, int srcStep, uint8_t* dst, int dstStep, Size roi);
Status Copy32fC4C1(const float* srcChannel, int srcStep, float* dst, int dstStep, Size roi);

// A one-channel picture into one channel of a four-channel picture.
Status Copy8uC1C4(const uint8_t* src, int srcStep, uint8_t* dstChannel, int dstStep, Size roi);
Status Copy32fC1C4(const float* src, int srcStep, float* dstChannel, int dstStep, Size roi);

// One channel of a four-channel picture into one channel of another.
Status Copy8uC4C(const uint8_t* srcChannel, int srcStep, uint8_t* dstChannel, int dstStep, Size roi);
Status Copy32fC4C(const float* srcChannel, int srcStep, float* dstChannel, int dstStep, Size roi);

}  // namespace imaging
