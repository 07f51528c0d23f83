/*
 * Checks two frames and their rectangles, then hands the resize to one imaging kernel chosen by
 * the source's depth and pixel format. Inside checks each rectangle and gives its size, PixelAt
 * turns the rectangle's top-left corner into a buffer address, and InterpolationOf maps the mode
 * number. A zero factor becomes the destination-to-source size ratio before the mapping is built.
 * Only a kernel status of OK counts as success.
 */
#include "common/processor_resize.h"

#include <cstddef>
#include <cstdint>

#include "common/processor_support.h"
#include "imaging/resize.h"

namespace Processors {

using namespace detail;

namespace {

// A rectangle of at least one pixel inside the frame; its size in `size`.
bool Inside(const CFrame& f, const tagRECT& r, imaging::Size& size) {
    // Widening to 64 bits keeps right - left from overflowing int when the edges lie far apart.
    const int64_t w = int64_t{r.right} - r.left;
    const int64_t h = int64_t{r.bottom} - r.top;
    // Right and bottom are exclusive, so a rectangle ending exactly at the frame's width or height
    // is accepted.
    if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > f.m_nWidth || r.bottom > f.m_nHeight) return false;
    size = {static_cast<int>(w), static_cast<int>(h)};
    return true;
}

// The ptrdiff_t casts keep top * span and left * depth from overflowing int on large frames.
unsigned char* PixelAt(const CFrame& f, const tagRECT& r) {
    return f.m_pBuffer + static_cast<std::ptrdiff_t>(r.top) * f.m_nByteSpan +
           static_cast<std::ptrdiff_t>(r.left) * f.m_nDepth;
}

}  // namespace

imaging::Interpolation CResize::InterpolationOf(int mode) {
    switch (mode) {
        case 0:
            return imaging::Interpolation::Nearest;
        case 2:
            return imaging::Interpolation::Cubic;
        case 3:
            return imaging::Interpolation::Lanczos3;
        default:
            return imaging::Interpolation::Linear;
    }
}

bool CResize::Process(CFrame* source, CFrame* destination, tagRECT sourceRect, tagRECT destinationRect, int mode,
                      double xFactor, double yFactor, double xShift, double yShift) {
    if (source == nullptr || destination == nullptr) return false;
    const CFrame& s = *source;
    const CFrame& d = *destination;
    if (s.m_nDepth != d.m_nDepth) return false;
    imaging::Size from{}, to{};
    if (!Inside(s, sourceRect, from) || !Inside(d, destinationRect, to)) return false;
    if (s.m_pBuffer == nullptr || d.m_pBuffer == nullptr) return false;
    // A 100-pixel-wide source rectangle into a 50-pixel-wide destination rectangle gives an
    // xFactor of 0.5.
    if (xFactor == 0.0) xFactor = static_cast<double>(to.width) / from.width;
    if (yFactor == 0.0) yFactor = static_cast<double>(to.height) / from.height;

    const imaging::ResizeMapping mapping = {xFactor, yFactor, xShift, yShift};
    const imaging::Interpolation interpolation = InterpolationOf(mode);
    unsigned char* src = PixelAt(s, sourceRect);
    unsigned char* dst = PixelAt(d, destinationRect);
    const int ss = s.m_nByteSpan;
    const int ds = d.m_nByteSpan;
    const PixelFormat format = s.m_pfPixelFormat;
    // Depth 4 fits both one float and four bytes, so the format decides which kernel runs.
    switch (s.m_nDepth) {
        case 1:
            return Done(imaging::ResizeSqrPixel8uC1(src, from, ss, dst, ds, to, mapping, interpolation));
        case 4:
            if (format == PixelFormat_Gray32f)
                return Done(
                    imaging::ResizeSqrPixel32fC1(src, from, ss, dst, ds, to, mapping, interpolation));
            if (IsByteFour(format))
                return Done(imaging::ResizeSqrPixel8uC4(src, from, ss, dst, ds, to, mapping, interpolation));
            return false;
        case 16:
            if (IsFloatFour(format))
                return Done(
                    imaging::ResizeSqrPixel32fC4(src, from, ss, dst, ds, to, mapping, interpolation));
            return false;
        default:
            return false;
    }
}

}  // namespace Processors
