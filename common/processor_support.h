// Helpers shared by the pixel operations of the namespace Processors.
#pragma once

#include <algorithm>

#include "common/frame.h"
#include "imaging/status.h"

namespace Processors::detail {

// Two-frame operations work on the smaller width and the smaller height.
inline imaging::Size CommonSize(const CFrame& a, const CFrame& b) {
    return {std::min(a.m_nWidth, b.m_nWidth), std::min(a.m_nHeight, b.m_nHeight)};
}

inline imaging::Size WholeFrame(const CFrame& f) { return {f.m_nWidth, f.m_nHeight}; }

// Only a status of 0 counts as done; warnings fail like errors.
inline bool Done(imaging::Status status) { return status == imaging::kStatusOk; }

// A kernel that moves `bytesPerPixel` bytes per pixel stays inside a frame's
// rows only when the frame's pixels are at least that large.
inline bool Holds(const CFrame& f, int bytesPerPixel) { return f.m_nDepth >= bytesPerPixel; }

inline bool IsFloatFour(PixelFormat f) { return f == PixelFormat_BGRA32f || f == PixelFormat_ARGB32f; }
inline bool IsByteFour(PixelFormat f) { return f == PixelFormat_BGRA8 || f == PixelFormat_ARGB8; }

// The single-precision value nearest to 1/255: an 8-bit sample v is the
// float v * k (a multiplication, not a division by 255).
inline constexpr float kByteToFloat = 1.0f / 255.0f;

inline float* Floats(unsigned char* p) { return reinterpret_cast<float*>(p); }
inline const float* Floats(const unsigned char* p) { return reinterpret_cast<const float*>(p); }

}  // namespace Processors::detail
