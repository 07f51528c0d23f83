// Picture buffers as a host holds them: any of the four-channel (and the
// single-channel) pixel formats, rows with padding, top-down or bottom-up,
// and guard bytes around the whole buffer and after every row so that a
// write outside the pixels shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effect_interfaces.h"

namespace host {

int BytesPerPixel(PixelFormat format);

// One 8-bit B,G,R,A colour; the common currency of the makers below.
struct Bgra {
    uint8_t b = 0, g = 0, r = 0, a = 255;
    bool operator==(const Bgra&) const = default;
};

class Image {
public:
    // The byte written into guard areas and row padding.
    static constexpr uint8_t kGuardByte = 0xA5;
    static constexpr int kGuardSize = 64;

    Image() = default;
    // `padding`: extra bytes after each row; `bottomUp`: FrameParams starts
    // at the last row in memory and carries a negative row step.
    Image(int width, int height, PixelFormat format, int padding = 0, bool bottomUp = false);

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int Depth() const { return m_nDepth; }
    int RowBytes() const { return m_nRowBytes; }  // positive row step
    PixelFormat Format() const { return m_Format; }
    bool BottomUp() const { return m_bBottomUp; }
    bool Empty() const { return m_Bytes.empty(); }

    // The host's descriptor of this buffer (negative span when bottom-up).
    FrameParams Params();

    // Row y in memory order (lowest address first), whatever the orientation.
    uint8_t* Row(int y) { return m_Bytes.data() + kGuardSize + static_cast<size_t>(y) * m_nRowBytes; }
    const uint8_t* Row(int y) const { return m_Bytes.data() + kGuardSize + static_cast<size_t>(y) * m_nRowBytes; }

    // Pixel access through B,G,R,A whatever the format (floats scaled to 0..255).
    Bgra Get(int x, int y) const;
    void Set(int x, int y, Bgra colour);
    void Fill(Bgra colour);

    // The same picture in another format, geometry and orientation (8-bit
    // <-> float by v / 255).
    Image ConvertedTo(PixelFormat format, int padding = 0, bool bottomUp = false) const;

    // True when the guard areas and the padding of every row still hold kGuardByte.
    bool GuardsIntact() const;
    // Pixel bytes equal (padding and guards ignored); same geometry and format required.
    bool SamePixels(const Image& other) const;
    // The first differing pixel as text, "" when equal.
    std::string FirstDifference(const Image& other) const;

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nDepth = 0;
    int m_nRowBytes = 0;
    PixelFormat m_Format = PixelFormat_BGRA8;
    bool m_bBottomUp = false;
    std::vector<uint8_t> m_Bytes;  // guard, rows, guard
};

// A w x h 8-bit B,G,R,A picture of one colour.
Image SolidImage(int width, int height, Bgra colour, PixelFormat format = PixelFormat_BGRA8);

// A grey picture whose 8-bit luma ((76 R + 149 G + 30 B) >> 8) is `luma`,
// with a texture that leaves every pixel's luma unchanged: the alpha
// channel carries `tag`, so pictures of equal brightness stay distinguishable.
Image GreyImage(int width, int height, uint8_t luma, uint8_t tag, PixelFormat format = PixelFormat_BGRA8);

// The grey level whose luma is exactly `luma`, when one exists (else the nearest).
uint8_t GreyForLuma(uint8_t luma);

}  // namespace host
