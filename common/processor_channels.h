// Reordering and inverting the channels of each pixel.
#pragma once

#include "common/frame.h"

namespace Processors {

class CChannelReverse {
public:
    // Reverses the four samples of each pixel from source into destination
    // (in place when both share the buffer), over the common size.
    bool Process(CFrame* source, CFrame* destination);
    bool Process8u(CFrame* source, CFrame* destination);
    bool Process32f(CFrame* source, CFrame* destination);

    // In place: new channel i = old channel order[i]; fails, before any
    // pixel changes, when an entry is above 3.
    bool Process(CFrame* frame, unsigned int* order);
    bool Process8u(CFrame* frame, unsigned int* order);
};

// Inverts one channel of every pixel, spare pixels of each row included:
// 8-bit samples become 255 - v, float samples 1.0 - v.
class CInvertChannel {
public:
    bool Process(CFrame* frame, int channel);
};

}  // namespace Processors
