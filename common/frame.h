// CFrame: a picture, either wrapping someone else's buffer or owning one it
// allocated. Every pixel operation, the frame caches and the render paths
// work on frames.
#pragma once

#include "common/memory_allocator.h"
#include "common/sample_layouts.h"
#include "effect_interfaces.h"

class CFrame {
public:
    CFrame();
    ~CFrame();
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;

    // Frees an owned buffer and empties the frame.
    void Clear();

    // Wraps `data` without owning it. A negative span means rows run towards
    // lower addresses: the frame then starts at the lowest row, the span is
    // made positive and the flipped flag inverted. False (frame empty) for a
    // span of INT_MIN, whose size has no positive counterpart in an int.
    bool Init(unsigned char* data, int width, int height, int byteSpan, int depth, PixelFormat format, bool flipped);
    // Wraps the host's buffer; false (frame empty) when `params` is null.
    bool Init(const FrameParams* params);
    // Allocates an owned buffer through `allocator`, or locally when it is
    // null. True when a buffer was obtained; on failure the geometry stays
    // with a null buffer.
    bool Init(int width, int height, int depth, MemoryAllocator* allocator, PixelFormat format, bool flipped);
    // Wraps `data` as described by a bitmap header (rows not padded).
    bool Init(const tagBITMAPINFOHEADER* header, unsigned char* data);

    FrameParams GetFrameParams() const;

    unsigned char* m_pBuffer;
    int m_nWidth;
    int m_nHeight;
    int m_nByteSpan;
    int m_nPixelSpan;
    int m_nDepth;
    bool m_bLocalAlloc;
    bool m_bFlipped;
    PixelFormat m_pfPixelFormat;
    MemoryAllocator* m_pMemoryAllocator;
};

namespace qx {

// Bytes one pixel of `format` takes: 4 for the 8-bit four-channel formats
// and one-channel float, 16 for the float four-channel formats, 1 for
// one-channel 8-bit; 0 for a value that is no pixel format.
int FormatBytesPerPixel(PixelFormat format);

// A frame whose format is a pixel format and whose pixels are large enough
// for it, so that reading or writing it by its format stays inside its rows.
bool HoldsItsFormat(const CFrame& frame);

}  // namespace qx
