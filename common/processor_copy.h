// Whole-frame and single-channel copies between frames.
#pragma once

#include "common/frame.h"

namespace Processors {

// Copies the common top-left region of two frames, row by row in memory
// order. The destination receives the source's row bytes as they are.
class CCopy {
public:
    bool Process(CFrame* source, CFrame* destination);
};

// Copies one channel between a four-channel frame and a one-channel frame,
// or between two four-channel frames; other channels are left alone.
class CCopyPlane {
public:
    bool Process(CFrame* source, CFrame* destination, int sourceChannel, int destinationChannel);
};

}  // namespace Processors
