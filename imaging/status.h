// Results and region sizes shared by every imaging kernel.
//
// A kernel returns a status: 0 when done, a negative error (nothing was
// written), or a positive warning. Callers that need "done" test for 0.
#pragma once

namespace imaging {

using Status = int;

inline constexpr Status kStatusOk = 0;
inline constexpr Status kStatusNullPointer = -1;   // a picture or argument pointer is null
inline constexpr Status kStatusSize = -2;          // a region width or height is 0 or negative
inline constexpr Status kStatusStep = -3;          // a negative row step
inline constexpr Status kStatusChannelOrder = -4;  // an order entry above 3
inline constexpr Status kStatusBorder = -5;        // border geometry does not fit the destination

// Warnings: the work was done, but not all of it is sound.
inline constexpr Status kStatusNotFinite = 1;     // a float sample read or produced is NaN or infinite
inline constexpr Status kStatusNegativeRoot = 2;  // a square root of a negative sample was asked for

// A region in pixels.
struct Size {
    int width;
    int height;
};

}  // namespace imaging
