// Anti-aliased straight lines in the four-channel pixel formats.
#pragma once

#include "common/frame.h"

namespace Processors {

class CCanvas {
public:
    // Draws from (x0, y0) to (x1, y1), coordinates in pixels with integer
    // values at pixel centres; colour 0x..RRGGBB. Pixels outside the frame
    // are skipped; alpha samples are never changed.
    void DrawSmoothedLine(CFrame* frame, double x0, double y0, double x1, double y1, unsigned int colour);

    // Blends one pixel by the frame's format (0, 1, 3 or 4); false for any
    // other format or a pixel outside the frame. `w` is the share of the
    // present value that stays.
    bool DrawPixelMain(CFrame* frame, int x, int y, float w, unsigned int colour);

    template <class Sample, class Value>
    bool DrawPixel(CFrame* frame, int x, int y, float w, unsigned int colour);
};

}  // namespace Processors
