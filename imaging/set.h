// Fill kernels over (value, destination, step, region); steps in bytes.
#pragma once

#include <cstdint>

#include "imaging/status.h"

namespace imaging {

// The four values into every pixel; null `value` is an error.
Status Set8uC4(const uint8_t value[4], uint8_t* dst, int dstStep, Size roi);
Status Set32fC4(const float value[4], float* dst, int dstStep, Size roi);

// The value into every pixel of a one-channel picture.
Status Set8uC1(uint8_t value, uint8_t* dst, int dstStep, Size roi);
Status Set32fC1(float value, float* dst, int dstStep, Size roi);

// The value into one channel of every pixel of a four-channel picture; the
// pointer is already advanced to the channel. Other channels stay.
Status Set8uC4C(uint8_t value, uint8_t* dstChannel, int dstStep, Size roi);
Status Set32fC4C(float value, float* dstChannel, int dstStep, Size roi);

}  // namespace imaging
