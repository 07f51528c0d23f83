// Square-pixel resize: a source picture of srcSize pixels is scaled into a
// destination picture of dstSize pixels (both addressed from their first
// pixel), one or four channels, 8-bit or float.
//
// Geometry, per axis: pixels are unit squares. Destination pixel x takes the
// source at x_src = (x + 0.5 - shift) / factor - 0.5, in source pixel
// coordinates (pixel i's centre at i). Source pixels outside the picture
// repeat its edge pixels. Only destination pixels whose centre maps inside
// the source picture, (x + 0.5 - shift) / factor in [0, width), and that lie
// inside dstSize are written; every other byte of the destination stays.
//
// Kernels, at t = x_src - floor(x_src):
// - nearest: the source pixel whose square holds the mapped centre,
//   floor(x_src + 0.5);
// - linear: two taps, 1 - t and t;
// - cubic: the 4-point Lagrange kernel over floor(x_src) - 1 .. + 2:
//   -t(t-1)(t-2)/6, (t+1)(t-1)(t-2)/2, -(t+1)t(t-2)/2, (t+1)t(t-1)/6;
// - Lanczos-3: six taps, sinc(d) sinc(d / 3) at distance d from x_src
//   (zero at |d| >= 3), normalised to sum 1.
// The filter is separable: rows first, then columns. Weights are computed in
// double and applied in single precision. An 8-bit result is the filtered
// value rounded to the nearest integer (a half to the even neighbour) and
// saturated to 0..255, so the ringing of the cubic and Lanczos kernels
// clips at black and white; the step 0, 0, 255, 255 sampled at t = 0.25
// between its middle pixels (59.77) gives 60. Float results are not clamped.
#pragma once

#include <cstdint>

#include "imaging/status.h"

namespace imaging {

enum class Interpolation { Nearest, Linear, Cubic, Lanczos3 };

// The mapping of one picture onto another: a factor above 0 and a shift, per
// axis, all finite.
struct ResizeMapping {
    double xFactor;
    double yFactor;
    double xShift;
    double yShift;
};

// Errors before anything is written: kStatusNullPointer, kStatusSize (an
// empty picture), kStatusStep (a negative step), kStatusResizeMapping (a
// factor of zero or less, or a value that is not finite), kStatusNoMemory.
// kStatusNoOverlap (a warning) when no destination pixel maps into the
// source: nothing is written. Float pictures are passed by their bytes: a
// host's rows need not be aligned for float, and are read as such.
Status ResizeSqrPixel8uC1(const uint8_t* src, Size srcSize, int srcStep, uint8_t* dst, int dstStep, Size dstSize,
                          ResizeMapping mapping, Interpolation interpolation);
Status ResizeSqrPixel8uC4(const uint8_t* src, Size srcSize, int srcStep, uint8_t* dst, int dstStep, Size dstSize,
                          ResizeMapping mapping, Interpolation interpolation);
Status ResizeSqrPixel32fC1(const void* src, Size srcSize, int srcStep, void* dst, int dstStep, Size dstSize,
                           ResizeMapping mapping, Interpolation interpolation);
Status ResizeSqrPixel32fC4(const void* src, Size srcSize, int srcStep, void* dst, int dstStep, Size dstSize,
                           ResizeMapping mapping, Interpolation interpolation);

}  // namespace imaging
