// The four pixel layouts through which the pixel operations address one
// pixel; each matches one PixelFormat of the interface header.
#pragma once

#include <cstdint>

#include "effect_interfaces.h"

// 8-bit blue, green, red, alpha (PixelFormat_BGRA8).
struct VideoSample {
    uint8_t b;
    uint8_t g;
    uint8_t r;
    uint8_t a;
};

// 8-bit alpha, red, green, blue (PixelFormat_ARGB8).
struct VideoSampleSwapped {
    uint8_t a;
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// Float blue, green, red, alpha (PixelFormat_BGRA32f).
struct VideoSampleFloat {
    float b;
    float g;
    float r;
    float a;
};

// Float alpha, red, green, blue (PixelFormat_ARGB32f).
struct VideoSampleSwappedFloat {
    float a;
    float r;
    float g;
    float b;
};

static_assert(sizeof(VideoSample) == 4 && sizeof(VideoSampleSwapped) == 4);
static_assert(sizeof(VideoSampleFloat) == 16 && sizeof(VideoSampleSwappedFloat) == 16);
