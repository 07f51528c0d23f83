/*
 * Builds host-style picture buffers in one byte vector: a 64-byte lead guard, then the rows, then
 * a 64-byte tail guard. The whole vector is first set to the guard byte, then only the pixel bytes
 * are zeroed, so row padding keeps the guard value. Get and Set translate every format to and from
 * 8-bit Bgra, and the fill, convert and maker functions go through them. Params hands the rows to
 * a host, and GuardsIntact and FirstDifference read them back.
 */
#include "host_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace host {

// A value outside the listed formats falls through to 4 bytes.
int BytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat_BGRA8:
        case PixelFormat_ARGB8:
        case PixelFormat_Gray32f:
            return 4;
        case PixelFormat_BGRA32f:
        case PixelFormat_ARGB32f:
            return 16;
        case PixelFormat_Gray8:
            return 1;
    }
    return 4;
}

Image::Image(int width, int height, PixelFormat format, int padding, bool bottomUp)
    : m_nWidth(width),
      m_nHeight(height),
      m_nDepth(BytesPerPixel(format)),
      m_nRowBytes(width * BytesPerPixel(format) + padding),
      m_Format(format),
      m_bBottomUp(bottomUp) {
    // Example: width 3, BGRA8, padding 2 gives 14-byte rows; the loop zeroes 12 of them and the 2
    // padding bytes keep the guard value.
    m_Bytes.assign(static_cast<size_t>(kGuardSize) * 2 + static_cast<size_t>(m_nRowBytes) * height, kGuardByte);
    for (int y = 0; y < height; ++y) std::memset(Row(y), 0, static_cast<size_t>(width) * m_nDepth);
}

// A default-constructed image has no bytes and gets a zero buffer and span. Bottom-up starts at
// the highest row with a negative span, so stepping by nByteSpan walks memory downward.
FrameParams Image::Params() {
    FrameParams params{};
    params.nWidth = m_nWidth;
    params.nHeight = m_nHeight;
    params.nDepth = m_nDepth;
    params.pfPixelFormat = m_Format;
    params.bFlipped = false;
    if (m_Bytes.empty()) return params;
    if (m_bBottomUp && m_nHeight > 0) {
        params.pBuffer = Row(m_nHeight - 1);
        params.nByteSpan = -m_nRowBytes;
    } else {
        params.pBuffer = Row(0);
        params.nByteSpan = m_nRowBytes;
    }
    return params;
}

namespace {
// Rounds half away from zero, then clamps: 0.5 gives 128, 1.2 gives 255, and negatives give 0.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); }
}  // namespace

// Bgra holds b, g, r, a, so ARGB layouts are read in reverse; grey formats repeat one value and
// use opaque alpha.
Bgra Image::Get(int x, int y) const {
    const uint8_t* p = Row(y) + static_cast<size_t>(x) * m_nDepth;
    const float* f = reinterpret_cast<const float*>(p);
    switch (m_Format) {
        case PixelFormat_BGRA8:
            return {p[0], p[1], p[2], p[3]};
        case PixelFormat_ARGB8:
            return {p[3], p[2], p[1], p[0]};
        case PixelFormat_BGRA32f:
            return {ToByte(f[0]), ToByte(f[1]), ToByte(f[2]), ToByte(f[3])};
        case PixelFormat_ARGB32f:
            return {ToByte(f[3]), ToByte(f[2]), ToByte(f[1]), ToByte(f[0])};
        case PixelFormat_Gray8:
            return {p[0], p[0], p[0], 255};
        case PixelFormat_Gray32f:
            return {ToByte(f[0]), ToByte(f[0]), ToByte(f[0]), 255};
    }
    return {};
}

// Floats are stored as v / 255, which Get's ToByte maps back to exactly v. Grey formats store only
// the green channel.
void Image::Set(int x, int y, Bgra c) {
    uint8_t* p = Row(y) + static_cast<size_t>(x) * m_nDepth;
    float* f = reinterpret_cast<float*>(p);
    auto F = [](uint8_t v) { return v / 255.0f; };
    switch (m_Format) {
        case PixelFormat_BGRA8:
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
            break;
        case PixelFormat_ARGB8:
            p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b;
            break;
        case PixelFormat_BGRA32f:
            f[0] = F(c.b), f[1] = F(c.g), f[2] = F(c.r), f[3] = F(c.a);
            break;
        case PixelFormat_ARGB32f:
            f[0] = F(c.a), f[1] = F(c.r), f[2] = F(c.g), f[3] = F(c.b);
            break;
        case PixelFormat_Gray8:
            p[0] = c.g;
            break;
        case PixelFormat_Gray32f:
            f[0] = F(c.g);
            break;
    }
}

void Image::Fill(Bgra colour) {
    for (int y = 0; y < m_nHeight; ++y)
        for (int x = 0; x < m_nWidth; ++x) Set(x, y, colour);
}

// Going through Bgra quantizes floats to 8 bits, even when converting float to float.
Image Image::ConvertedTo(PixelFormat format, int padding, bool bottomUp) const {
    Image out(m_nWidth, m_nHeight, format, padding, bottomUp);
    for (int y = 0; y < m_nHeight; ++y)
        for (int x = 0; x < m_nWidth; ++x) out.Set(x, y, Get(x, y));
    return out;
}

// Each row's padding runs from width × depth to the row step; with no padding that range is empty
// and passes.
bool Image::GuardsIntact() const {
    auto intact = [](const uint8_t* p, size_t n) {
        return std::all_of(p, p + n, [](uint8_t b) { return b == kGuardByte; });
    };
    if (!intact(m_Bytes.data(), kGuardSize)) return false;
    if (!intact(m_Bytes.data() + m_Bytes.size() - kGuardSize, kGuardSize)) return false;
    const size_t used = static_cast<size_t>(m_nWidth) * m_nDepth;
    for (int y = 0; y < m_nHeight; ++y)
        if (!intact(Row(y) + used, m_nRowBytes - used)) return false;
    return true;
}

bool Image::SamePixels(const Image& other) const { return FirstDifference(other).empty(); }

// Whole rows are compared before single pixels. The message prints both pixels through Get, so
// float pixels that differ below 8-bit precision can print the same numbers.
std::string Image::FirstDifference(const Image& other) const {
    if (m_nWidth != other.m_nWidth || m_nHeight != other.m_nHeight || m_Format != other.m_Format)
        return "geometry or format differs";
    const size_t used = static_cast<size_t>(m_nWidth) * m_nDepth;
    for (int y = 0; y < m_nHeight; ++y) {
        if (std::memcmp(Row(y), other.Row(y), used) == 0) continue;
        for (int x = 0; x < m_nWidth; ++x) {
            if (std::memcmp(Row(y) + x * m_nDepth, other.Row(y) + x * m_nDepth, m_nDepth) == 0) continue;
            const Bgra a = Get(x, y), b = other.Get(x, y);
            std::ostringstream text;
            text << "pixel (" << x << ", " << y << "): bgra " << int(a.b) << "," << int(a.g) << "," << int(a.r) << ","
                 << int(a.a) << " vs " << int(b.b) << "," << int(b.g) << "," << int(b.r) << "," << int(b.a);
            return text.str();
        }
    }
    return {};
}

Image SolidImage(int width, int height, Bgra colour, PixelFormat format) {
    Image image(width, height, format);
    image.Fill(colour);
    return image;
}

// For luma 100 the grey is 101: 255 × 101 = 25755, and >> 8 gives 100. Luma 255 has no exact grey,
// so 255 is the nearest.
uint8_t GreyForLuma(uint8_t luma) {
    // (76 + 149 + 30) v >> 8 is v - 1 for v from 1 to 255.
    return luma == 255 ? 255 : static_cast<uint8_t>(luma + 1);
}

// Alpha is outside the luma sum, so the tag changes no pixel's luma.
Image GreyImage(int width, int height, uint8_t luma, uint8_t tag, PixelFormat format) {
    const uint8_t v = GreyForLuma(luma);
    return SolidImage(width, height, {v, v, v, tag}, format);
}

}  // namespace host
