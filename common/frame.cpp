/*
 * Holds one picture's geometry and either wraps a caller's buffer or owns one it allocated, with
 * m_bLocalAlloc telling the two apart. Every Init first calls Clear, so reusing a frame frees any
 * buffer it owned, and a refused Init leaves the frame empty. An owned buffer is freed through the
 * allocator it came from, or through the imaging library when it was allocated locally. The qx
 * helpers check a format against the frame's bytes per pixel.
 */
#include "common/frame.h"

#include <climits>
#include <cstdlib>

#include "imaging/picture.h"

namespace {
// Whole pixels per row step: 4100 bytes at depth 4 give 1025. A depth of 0 gives 0 rather than
// dividing by zero.
int PixelSpan(int byteSpan, int depth) { return depth != 0 ? byteSpan / depth : 0; }
}  // namespace

CFrame::CFrame()
    : m_pBuffer(nullptr),
      m_nWidth(0),
      m_nHeight(0),
      m_nByteSpan(0),
      m_nPixelSpan(0),
      m_nDepth(0),
      m_bLocalAlloc(false),
      m_bFlipped(false),
      m_pfPixelFormat(static_cast<PixelFormat>(0)),
      m_pMemoryAllocator(nullptr) {}

CFrame::~CFrame() { Clear(); }

void CFrame::Clear() {
    // A wrapped buffer belongs to its caller and is only forgotten here.
    if (m_bLocalAlloc && m_pBuffer != nullptr) {
        if (m_pMemoryAllocator != nullptr)
            m_pMemoryAllocator->FreePicture(m_pBuffer);
        else
            imaging::FreePicture(m_pBuffer);
    }
    m_pBuffer = nullptr;
    m_nWidth = m_nHeight = m_nByteSpan = m_nPixelSpan = m_nDepth = 0;
    m_bLocalAlloc = m_bFlipped = false;
    m_pfPixelFormat = static_cast<PixelFormat>(0);
    // The allocator is not deleted here; the frame does not own it.
    m_pMemoryAllocator = nullptr;
}

bool CFrame::Init(unsigned char* data, int width, int height, int byteSpan, int depth, PixelFormat format,
                  bool flipped) {
    Clear();
    // Example: height 3, a step of -100 and data at the first row give data - 200 (the lowest
    // row), a step of 100 and an inverted flipped flag.
    if (byteSpan < 0) {
        // Rows run towards lower addresses: start at the lowest row instead.
        // The offset is taken in pointer-sized arithmetic so large frames
        // cannot overflow it.
        if (byteSpan == INT_MIN) return false;  // cannot be negated in an int
        flipped = !flipped;
        if (data != nullptr && height > 1)
            data += static_cast<std::ptrdiff_t>(height - 1) * static_cast<std::ptrdiff_t>(byteSpan);
        byteSpan = -byteSpan;
    }
    m_pBuffer = data;
    m_nWidth = width;
    m_nHeight = height;
    m_nByteSpan = byteSpan;
    m_nDepth = depth;
    m_nPixelSpan = PixelSpan(byteSpan, depth);
    m_pfPixelFormat = format;
    m_bFlipped = flipped;
    return true;
}

bool CFrame::Init(const FrameParams* params) {
    Clear();
    if (params == nullptr) return false;
    return Init(params->pBuffer, params->nWidth, params->nHeight, params->nByteSpan, params->nDepth,
                params->pfPixelFormat, params->bFlipped);
}

// With no allocator, a MemoryAllocator without a host allocator allocates through the imaging
// library, so Clear's imaging::FreePicture matches it. m_bLocalAlloc is set even when allocation
// fails, since Clear frees only a non-null buffer.
bool CFrame::Init(int width, int height, int depth, MemoryAllocator* allocator, PixelFormat format, bool flipped) {
    Clear();
    m_bLocalAlloc = true;
    m_nWidth = width;
    m_nHeight = height;
    m_nDepth = depth;
    m_pMemoryAllocator = allocator;
    if (allocator != nullptr) {
        allocator->AllocatePicture(&m_pBuffer, width, height, depth, &m_nByteSpan);
    } else {
        MemoryAllocator local(nullptr);
        local.AllocatePicture(&m_pBuffer, width, height, depth, &m_nByteSpan);
    }
    m_nPixelSpan = PixelSpan(m_nByteSpan, depth);
    // One byte per pixel is always taken as 8-bit gray, whatever format was asked for.
    m_pfPixelFormat = depth == 1 ? PixelFormat_Gray8 : format;
    m_bFlipped = flipped;
    return m_pBuffer != nullptr;
}

bool CFrame::Init(const tagBITMAPINFOHEADER* header, unsigned char* data) {
    if (header == nullptr) {
        Clear();
        return false;
    }
    // Sizes from a header are outside input: keep them within int.
    const int depth = header->biBitCount / 8;
    const int width = header->biWidth;
    const long long height = std::llabs(static_cast<long long>(header->biHeight));
    const long long span = static_cast<long long>(depth) * width;
    if (height > INT_MAX || span > INT_MAX || span < INT_MIN) {
        Clear();
        return false;
    }
    return Init(data, width, static_cast<int>(height), static_cast<int>(span), depth, static_cast<PixelFormat>(0),
                header->biHeight < 0);
}

FrameParams CFrame::GetFrameParams() const {
    FrameParams params{};
    params.pBuffer = m_pBuffer;
    params.nWidth = m_nWidth;
    params.nHeight = m_nHeight;
    params.nByteSpan = m_nByteSpan;
    params.nDepth = m_nDepth;
    params.nReserved1 = 0;
    params.nReserved2 = 0;
    params.pfPixelFormat = m_pfPixelFormat;
    params.bFlipped = m_bFlipped;
    return params;
}

namespace qx {

int FormatBytesPerPixel(PixelFormat format) {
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
        default:
            return 0;
    }
}

bool HoldsItsFormat(const CFrame& frame) {
    const int bytes = FormatBytesPerPixel(frame.m_pfPixelFormat);
    // Example: BGRA32f needs 16 bytes, so a frame of depth 4 fails.
    return bytes != 0 && frame.m_nDepth >= bytes;
}

}  // namespace qx
