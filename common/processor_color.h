// Conversions between the four-channel pixel formats, the float colour
// steps (matrix, multiply, add), the luma and colour-difference layout
// kept in float A,R,G,B frames, and per-sample square, square root and lower
// clamp of float frames.
#pragma once

#include "common/frame.h"

namespace Processors {

class CColorSpaceConverter {
public:
    // Between formats 0, 1, 3 and 4 over the common size: 8-bit to float as
    // v * k, float to 8-bit as trunc(clamp(f) * 255 + 0.5), reversing the
    // four samples where the orders differ (0 <-> 4), or reversing the
    // channels between the two orders of one sample type. False for any
    // other pair, and for frames without pixels of their format's size.
    bool Process(CFrame* source, CFrame* destination);

    // Float A,R,G,B frames only: the three colour channels of each pixel
    // (its floats 1 to 3) over the common size; the alpha float is neither
    // read nor written. In place when both frames share the buffer.
    bool ProcessColorMatrix32f(CFrame& source, CFrame& destination, const float matrix[3][4]);
    bool ProcessMulC32f(CFrame& source, CFrame& destination, const float* factors);
    bool ProcessAddC32f(CFrame& source, CFrame& destination, const float* addends);

    // R,G,B of a float A,R,G,B frame to video-range Y, Cb, Cr (luma from 0
    // to 219/255, chroma centred on 128/255) in the same places, and back.
    // Alpha floats are left as they were.
    bool ARGB32ToAppleR4FL(CFrame& source, CFrame& destination);
    bool AppleR4FLToARGB32(CFrame& source, CFrame& destination);
};

// In place over every float of a float B,G,R,A or A,R,G,B frame, alpha
// included. False, with nothing changed, for other frames.
class CSqrInPlace {
public:
    bool Process(CFrame* frame);
};

// A negative sample becomes 0 and makes the result false; the others are
// still rooted.
class CSqrtInPlace {
public:
    bool Process(CFrame* frame);
};

// Channel c of each pixel is raised to thresholds[c] where it lies below it.
class CThresholdLTInPlace {
public:
    bool Process(CFrame* frame, const float* thresholds);
};

}  // namespace Processors
