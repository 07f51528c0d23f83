// Placing a picture inside a larger one and replicating its border pixels
// into the margin.
#pragma once

#include "common/frame.h"

namespace Processors {

class CFillBorder {
public:
    // The source region goes to column `left`, row `top` of the destination;
    // every destination pixel outside it takes the nearest region pixel.
    bool Process(CFrame* source, CFrame* destination, int left, int top);
    bool Process8u(CFrame* source, CFrame* destination, int left, int top);
    bool Process32f(CFrame* source, CFrame* destination, int left, int top);
};

}  // namespace Processors
