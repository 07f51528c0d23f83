// A host picture that ends exactly where readable memory ends: its last
// row has no padding and is followed by an inaccessible page, so any read
// or write past the last pixel faults. Bytes before the first row (in the
// same page) and the padding after every other row hold a guard byte, so
// writes outside the pixels show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effect_interfaces.h"

namespace host {

class GuardedImage {
public:
    static constexpr uint8_t kGuardByte = 0xA5;

    // `depth` bytes per pixel; `padding` bytes after each row but the last;
    // `bottomUp`: FrameParams starts at the last row in memory and carries
    // a negative row step.
    GuardedImage(int width, int height, int depth, PixelFormat format, int padding = 0, bool bottomUp = false);
    ~GuardedImage();
    GuardedImage(const GuardedImage&) = delete;
    GuardedImage& operator=(const GuardedImage&) = delete;

    bool Valid() const { return m_pBuffer != nullptr; }
    FrameParams Params() const;
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int Step() const { return m_nStep; }

    // Row y and pixel (x, y) in memory order (lowest address first).
    uint8_t* Row(int y) { return m_pBuffer + static_cast<std::ptrdiff_t>(y) * m_nStep; }
    uint8_t* Pixel(int x, int y) { return Row(y) + static_cast<std::ptrdiff_t>(x) * m_nDepth; }
    float* Floats(int x, int y) { return reinterpret_cast<float*>(Pixel(x, y)); }

    // Every pixel byte from a pattern (never the guard byte); floats in [0, 1]
    // when the depth is a multiple of 4 and `floats` is set.
    void FillPattern(unsigned seed, bool floats = false);
    // The pixel bytes, row after row, without padding.
    std::vector<uint8_t> Pixels() const;
    // The lead bytes and the padding of every row but the last still hold
    // the guard byte.
    bool GuardsIntact() const;

private:
    int m_nWidth, m_nHeight, m_nDepth, m_nStep;
    PixelFormat m_Format;
    bool m_bBottomUp;
    std::size_t m_nMapBytes = 0;
    uint8_t* m_pMap = nullptr;
    uint8_t* m_pBuffer = nullptr;
};

}  // namespace host
