// Scaling a rectangle of one frame into a rectangle of another.
#pragma once

#include "common/frame.h"
#include "imaging/resize.h"

namespace Processors {

class CResize {
public:
    // Rectangles have exclusive right and bottom edges and must lie inside
    // their frames. Destination pixel (x, y), counted from the destination
    // rectangle's first pixel, takes the source rectangle at
    // ((x + 0.5 - xShift) / xFactor - 0.5, likewise y), pixels being unit
    // squares; only pixels of the destination rectangle that the source
    // rectangle covers are written. A factor of exactly 0 makes the source
    // rectangle fill the destination rectangle along that axis.
    // Mode: 0 nearest neighbour, 1 linear, 2 cubic (4-point Lagrange),
    // 3 Lanczos-3, any other linear.
    // Pixels by the source's depth and format: depth 1, one 8-bit channel;
    // depth 4, 8-bit B,G,R,A or A,R,G,B, or one float (format 7); depth 16,
    // float B,G,R,A or A,R,G,B. False for frames of different depths, any
    // other layout, a missing buffer, a rectangle that is empty or reaches
    // outside its frame, and a mapping that covers no destination pixel.
    bool Process(CFrame* source, CFrame* destination, tagRECT sourceRect, tagRECT destinationRect, int mode,
                 double xFactor, double yFactor, double xShift, double yShift);

    // The interpolation of a mode number, as above.
    static imaging::Interpolation InterpolationOf(int mode);
};

}  // namespace Processors
