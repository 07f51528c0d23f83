/*
 * Places a test image at the end of an anonymous mapping so that its last pixel byte sits just
 * before an inaccessible page, and any read or write past the final row faults. The bytes before
 * the buffer and the padding between rows hold kGuardByte, and GuardsIntact checks later that none
 * of them changed. Params hands the buffer to code under test, with a flipped start and stride for
 * bottom-up images.
 */
#include "guarded_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace host {

GuardedImage::GuardedImage(int width, int height, int depth, PixelFormat format, int padding, bool bottomUp)
    : m_nWidth(width),
      m_nHeight(height),
      m_nDepth(depth),
      m_nStep(width * depth + padding),
      m_Format(format),
      m_bBottomUp(bottomUp) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * depth;
    // The last row carries no padding. For example, width 3, depth 4, padding 4 and height 2 give
    // a step of 16 and 16 + 12 = 28 bytes.
    const std::size_t bytes = height > 0 ? static_cast<std::size_t>(m_nStep) * (height - 1) + rowBytes : 0;
    // Readable pages for the picture and at least one lead byte, then one
    // inaccessible page.
    const std::size_t readable = (bytes + 1 + page - 1) / page * page;
    m_nMapBytes = readable + page;
    void* map = mmap(nullptr, m_nMapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    m_pMap = static_cast<uint8_t*>(map);
    mprotect(m_pMap + readable, page, PROT_NONE);
    std::memset(m_pMap, kGuardByte, readable);
    // The buffer ends exactly at the protected page. With 4096-byte pages and 28 bytes, readable
    // is 4096 and the buffer starts at offset 4068.
    m_pBuffer = m_pMap + readable - bytes;
    // Only the pixel bytes are zeroed, so the padding keeps kGuardByte.
    for (int y = 0; y < height; ++y) std::memset(Row(y), 0, rowBytes);
}

GuardedImage::~GuardedImage() {
    if (m_pMap != nullptr) munmap(m_pMap, m_nMapBytes);
}

FrameParams GuardedImage::Params() const {
    FrameParams p{};
    p.nWidth = m_nWidth;
    p.nHeight = m_nHeight;
    p.nDepth = m_nDepth;
    p.pfPixelFormat = m_Format;
    p.pBuffer = m_pBuffer;
    p.nByteSpan = m_nStep;
    if (m_bBottomUp && m_nHeight > 0) {
        // For bottom-up images, the start moves to the last row in memory and the span is negated
        // to walk upward.
        p.pBuffer = m_pBuffer + static_cast<std::ptrdiff_t>(m_nHeight - 1) * m_nStep;
        p.nByteSpan = -m_nStep;
    }
    return p;
}

void GuardedImage::FillPattern(unsigned seed, bool floats) {
    // A fixed linear congruential sequence, so the same seed reproduces the same pattern.
    unsigned state = seed * 2654435761u + 1;
    const auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
    const std::size_t rowBytes = static_cast<std::size_t>(m_nWidth) * m_nDepth;
    for (int y = 0; y < m_nHeight; ++y) {
        uint8_t* row = Row(y);
        if (floats) {
            // Writes whole 4-byte floats in [0,1]. Trailing bytes of a row whose length is not a
            // multiple of 4 stay unchanged.
            for (std::size_t i = 0; i + 4 <= rowBytes; i += 4) {
                const float v = static_cast<float>(next() % 1000) / 999.0f;
                std::memcpy(row + i, &v, 4);
            }
        } else {
            for (std::size_t i = 0; i < rowBytes; ++i) {
                row[i] = static_cast<uint8_t>(next());
                // Keeps pixel bytes distinct from the guard value.
                if (row[i] == kGuardByte) row[i] = 0;
            }
        }
    }
}

std::vector<uint8_t> GuardedImage::Pixels() const {
    std::vector<uint8_t> out;
    const std::size_t rowBytes = static_cast<std::size_t>(m_nWidth) * m_nDepth;
    for (int y = 0; y < m_nHeight; ++y) {
        const uint8_t* row = m_pBuffer + static_cast<std::ptrdiff_t>(y) * m_nStep;
        out.insert(out.end(), row, row + rowBytes);
    }
    return out;
}

bool GuardedImage::GuardsIntact() const {
    if (m_pBuffer == nullptr) return false;
    for (const uint8_t* p = m_pMap; p < m_pBuffer; ++p)
        if (*p != kGuardByte) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(m_nWidth) * m_nDepth;
    // The final row has no padding after it, so only height - 1 gaps are checked.
    for (int y = 0; y + 1 < m_nHeight; ++y) {
        const uint8_t* pad = m_pBuffer + static_cast<std::ptrdiff_t>(y) * m_nStep + rowBytes;
        for (int i = 0; i < m_nStep - static_cast<int>(rowBytes); ++i)
            if (pad[i] != kGuardByte) return false;
    }
    return true;
}

}  // namespace host
