// Filling a frame with a colour, or one channel with a value.
#pragma once

#include "common/frame.h"

namespace Processors {

// Fills the whole frame with a colour word 0xAARRGGBB.
class CSetColor {
public:
    bool Process(CFrame* frame, unsigned colour);
};

// Sets one channel (0 to 3, in memory order) of every pixel to the low byte
// of `value`.
class CSetChannelColor {
public:
    bool Process(CFrame* frame, unsigned channel, unsigned value);
};

}  // namespace Processors
