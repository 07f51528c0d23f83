#include "common/frame_processor.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common/processor.h"
#include "imaging/convert.h"
#include "imaging/resize.h"

FrameProcessor::~FrameProcessor() { m_Frame.Clear(); }

HRESULT FrameProcessor::QueryInterface(const _GUID& iid, void** out) {
    IFrameProcessor* self = this;
    return qx::QueryInterfaceFrom(*self, iid, out, {{&IID_IUnknown, self}, {&IID_FrameProcessor, self}});
}

unsigned long FrameProcessor::AddRef() { return m_RefCount.Increment(); }

unsigned long FrameProcessor::Release() { return qx::ReleaseObject(this, m_RefCount); }

// Every operation wraps the host's descriptors in local frames, which never
// own the host's buffers, and checks its arguments before the first byte of
// a host buffer is written.

namespace {

// The frame processor's scaling knows no Lanczos mode: 0 nearest, 1 linear,
// 2 cubic, anything else linear.
imaging::Interpolation ScalingOf(int mode) {
    return mode == 3 ? imaging::Interpolation::Linear : Processors::CResize::InterpolationOf(mode);
}

// Bytes of one row's pixels; -1 when a size is negative or the count does
// not fit the row steps' 32 bits.
int64_t RowBytes(const CFrame& f) {
    if (f.m_nWidth < 0 || f.m_nHeight < 0 || f.m_nDepth < 0) return -1;
    const int64_t bytes = int64_t{f.m_nWidth} * f.m_nDepth;
    return bytes > INT_MAX ? -1 : bytes;
}

unsigned char* RowOf(const CFrame& f, int y) { return f.m_pBuffer + static_cast<std::ptrdiff_t>(y) * f.m_nByteSpan; }

// The mapping that scales `from` onto the whole of `to`.
imaging::ResizeMapping Filling(imaging::Size from, imaging::Size to) {
    return {static_cast<double>(to.width) / from.width, static_cast<double>(to.height) / from.height, 0.0, 0.0};
}

}  // namespace

bool FrameProcessor::Copy(FrameParams* source, FrameParams* destination) {
    if (source == nullptr || destination == nullptr) return false;
    // Both pictures as 8-bit B,G,R,A in memory order, whatever they say; a
    // picture of fewer than four bytes per pixel is refused by the copy
    // rather than read or written past its rows.
    CFrame s, d;
    if (!s.Init(source->pBuffer, source->nWidth, source->nHeight, source->nByteSpan, source->nDepth, PixelFormat_BGRA8,
                false) ||
        !d.Init(destination->pBuffer, destination->nWidth, destination->nHeight, destination->nByteSpan,
                destination->nDepth, PixelFormat_BGRA8, false))
        return false;
    return Processors::CCopy().Process(&s, &d);
}

// The scaling operations hand the host's rows to the resize primitive as
// they lie: row r at the buffer plus r times the signed row step. The
// primitive refuses a negative step, so a bottom-up picture is refused with
// nothing written rather than scaled upside down.
bool FrameProcessor::Resize(FrameParams* source, FrameParams* destination, int mode) {
    if (source == nullptr || destination == nullptr || source->pBuffer == nullptr || destination->pBuffer == nullptr)
        return false;
    // Both pictures are scaled as 8-bit four-channel pictures.
    if (source->nDepth < 4 || destination->nDepth < 4) return false;
    const imaging::Size from = {source->nWidth, source->nHeight}, to = {destination->nWidth, destination->nHeight};
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0) return false;
    return imaging::ResizeSqrPixel8uC4(source->pBuffer, from, source->nByteSpan, destination->pBuffer,
                                       destination->nByteSpan, to, Filling(from, to),
                                       ScalingOf(mode)) == imaging::kStatusOk;
}

bool FrameProcessor::ResizeCrop(FrameParams* source, tagRECT* crop, FrameParams* destination, int mode) {
    if (source == nullptr || crop == nullptr || destination == nullptr || source->pBuffer == nullptr ||
        destination->pBuffer == nullptr)
        return false;
    // The rectangle is inclusive and limited by the destination's size, so
    // the crop is never scaled down; a crop reaching outside the source is
    // refused rather than read past its rows.
    const int64_t width = std::min(int64_t{crop->right} - crop->left + 1, int64_t{destination->nWidth});
    const int64_t height = std::min(int64_t{crop->bottom} - crop->top + 1, int64_t{destination->nHeight});
    if (width <= 0 || height <= 0 || crop->left < 0 || crop->top < 0 || crop->left + width > source->nWidth ||
        crop->top + height > source->nHeight)
        return false;
    const imaging::Size from = {static_cast<int>(width), static_cast<int>(height)};
    const imaging::Size to = {destination->nWidth, destination->nHeight};
    // Pixel (left, top) of the rows as they lie, offsets in 64 bits.
    const unsigned char* start = source->pBuffer + static_cast<std::ptrdiff_t>(crop->top) * source->nByteSpan +
                                 static_cast<std::ptrdiff_t>(crop->left) * source->nDepth;
    switch (source->pfPixelFormat) {
        case PixelFormat_BGRA8:
        case PixelFormat_ARGB8:
            if (source->nDepth < 4 || destination->nDepth < 4) return false;
            return imaging::ResizeSqrPixel8uC4(start, from, source->nByteSpan, destination->pBuffer,
                                               destination->nByteSpan, to, Filling(from, to),
                                               ScalingOf(mode)) == imaging::kStatusOk;
        case PixelFormat_BGRA32f:
        case PixelFormat_ARGB32f:
            if (source->nDepth < 16 || destination->nDepth < 16) return false;
            return imaging::ResizeSqrPixel32fC4(start, from, source->nByteSpan, destination->pBuffer,
                                                destination->nByteSpan, to, Filling(from, to),
                                                ScalingOf(mode)) == imaging::kStatusOk;
        default:
            return false;
    }
}

// Every operation below refuses a descriptor that CFrame refuses (a row step
// that cannot be turned into memory order), rather than report work on a
// picture it never saw.
bool FrameProcessor::ReverseChannels(FrameParams* source, FrameParams* destination) {
    if (source == nullptr || destination == nullptr) return false;
    CFrame s, d;
    if (!s.Init(source) || !d.Init(destination)) return false;
    return Processors::CChannelReverse().Process(&s, &d);
}

namespace {

// The checks of the 4:2:2 conversions: both descriptors and buffers, row
// steps above 0 and a common size of at least one pixel. The 4:2:2 side
// needs two bytes per pixel and the B,G,R,A side four, so that neither is
// read or written past its rows.
bool VideoPair(const FrameParams* yuv, const FrameParams* bgra, imaging::Size& common) {
    if (yuv == nullptr || bgra == nullptr || yuv->pBuffer == nullptr || bgra->pBuffer == nullptr) return false;
    if (yuv->nByteSpan <= 0 || bgra->nByteSpan <= 0 || yuv->nDepth < 2 || bgra->nDepth < 4) return false;
    common = {std::min(yuv->nWidth, bgra->nWidth), std::min(yuv->nHeight, bgra->nHeight)};
    return common.width > 0 && common.height > 0;
}

}  // namespace

bool FrameProcessor::YUY2ToRGBA(FrameParams* source, FrameParams* destination, unsigned char alpha, IMemoryAllocator*) {
    imaging::Size common{};
    if (!VideoPair(source, destination, common)) return false;
    // The source row's own width, so that a pair cut by a narrower
    // destination is still decoded with its Cr.
    return imaging::YCbCr422ToBGRA8u(source->pBuffer, source->nByteSpan, source->nWidth, destination->pBuffer,
                                     destination->nByteSpan, common, alpha) == imaging::kStatusOk;
}

bool FrameProcessor::RGBAToYUY2(FrameParams* source, FrameParams* destination, IMemoryAllocator*) {
    imaging::Size common{};
    if (!VideoPair(destination, source, common)) return false;
    return imaging::BGRAToYCbCr4228u(source->pBuffer, source->nByteSpan, destination->pBuffer, destination->nByteSpan,
                                     common) == imaging::kStatusOk;
}

bool FrameProcessor::SetChannelValue(FrameParams* frame, unsigned channel, unsigned value) {
    if (frame == nullptr) return false;
    CFrame f;
    if (!f.Init(frame)) return false;
    return Processors::CSetChannelColor().Process(&f, channel, value);
}

bool FrameProcessor::AlphaBlend(FrameParams* output, FrameParams* top, FrameParams* bottom, bool premultiplied) {
    if (output == nullptr || top == nullptr || bottom == nullptr) return false;
    CFrame o, t, b;
    if (!o.Init(output) || !t.Init(top) || !b.Init(bottom)) return false;
    return Processors::CAlphaBlend().Process(&t, &b, &o, premultiplied);
}

bool FrameProcessor::SwapChannels(FrameParams* frame, unsigned int* order) {
    if (frame == nullptr) return false;
    CFrame f;
    if (!f.Init(frame)) return false;
    return Processors::CChannelReverse().Process(&f, order);
}

bool FrameProcessor::AlphaPremul(FrameParams* frame) {
    if (frame == nullptr) return false;
    CFrame f;
    if (!f.Init(frame)) return false;
    return Processors::CAlphaPremul().Process(f, f);
}

bool FrameProcessor::AppleR4FLToARGB32(FrameParams* source, FrameParams* destination) {
    if (source == nullptr || destination == nullptr) return false;
    CFrame s, d;
    if (!s.Init(source) || !d.Init(destination)) return false;
    return Processors::CColorSpaceConverter().AppleR4FLToARGB32(s, d);
}

bool FrameProcessor::ARGB32ToAppleR4FL(FrameParams* source, FrameParams* destination) {
    if (source == nullptr || destination == nullptr) return false;
    CFrame s, d;
    if (!s.Init(source) || !d.Init(destination)) return false;
    return Processors::CColorSpaceConverter().ARGB32ToAppleR4FL(s, d);
}

bool FrameProcessor::FlipFrame(FrameParams* source, FrameParams* destination) {
    if (source == nullptr || destination == nullptr) return false;
    CFrame s, d;
    if (!s.Init(source) || !d.Init(destination)) return false;
    if (s.m_pBuffer == nullptr || d.m_pBuffer == nullptr) return true;
    const int64_t sb = RowBytes(s), db = RowBytes(d);
    if (sb < 0 || db < 0) return false;
    const int h = std::min(s.m_nHeight, d.m_nHeight);
    const std::size_t n = static_cast<std::size_t>(std::min(sb, db));
    if (h == 0 || n == 0) return true;

    if (s.m_pBuffer == d.m_pBuffer && s.m_nByteSpan == d.m_nByteSpan) {
        // The same rows: turned upside down in place.
        for (int r = 0; r < h / 2; ++r) std::swap_ranges(RowOf(d, r), RowOf(d, r) + n, RowOf(d, h - 1 - r));
        return true;
    }
    // Pictures that share memory otherwise are read whole before the first
    // row is written.
    const unsigned char* sEnd = RowOf(s, h - 1) + n;
    const unsigned char* dEnd = RowOf(d, h - 1) + n;
    const bool overlap = s.m_pBuffer < dEnd && d.m_pBuffer < sEnd;
    std::vector<unsigned char> copy;
    if (overlap) {
        try {
            copy.resize(static_cast<std::size_t>(h) * n);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int r = 0; r < h; ++r) std::memcpy(copy.data() + static_cast<std::size_t>(r) * n, RowOf(s, r), n);
    }
    for (int r = 0; r < h; ++r) {
        const unsigned char* from = overlap ? copy.data() + static_cast<std::size_t>(r) * n : RowOf(s, r);
        std::memcpy(RowOf(d, h - 1 - r), from, n);
    }
    return true;
}

bool FrameProcessor::FlipFrame(FrameParams* frame) {
    if (frame == nullptr) return false;
    CFrame f;
    if (!f.Init(frame)) return false;
    if (f.m_pBuffer == nullptr) return true;
    const int64_t bytes = RowBytes(f);
    if (bytes < 0) return false;
    const std::size_t n = static_cast<std::size_t>(bytes);
    for (int r = 0; r < f.m_nHeight / 2; ++r)
        std::swap_ranges(RowOf(f, r), RowOf(f, r) + n, RowOf(f, f.m_nHeight - 1 - r));
    return true;
}

bool FrameProcessor::CopyChannel(FrameParams* source, FrameParams* destination, int sourceChannel,
                                 int destinationChannel) {
    if (source == nullptr || destination == nullptr) return false;
    CFrame s, d;
    if (!s.Init(source) || !d.Init(destination)) return false;
    return Processors::CCopyPlane().Process(&s, &d, sourceChannel, destinationChannel);
}

bool FrameProcessor::InvertChannel(FrameParams* frame, int channel) {
    if (frame == nullptr) return false;
    CFrame f;
    if (!f.Init(frame)) return false;
    // The channel inversion covers whole rows, spare pixels included. A
    // host's buffer may end with the last row's pixels, so that row (the
    // highest in memory) is inverted over its width only: the rows above it
    // as one frame, then the last row as a frame without spare pixels.
    const int64_t bytes = RowBytes(f);
    if (bytes < 0) return false;
    if (f.m_nHeight <= 1 || f.m_nWidth == 0) {
        CFrame last;
        last.Init(f.m_pBuffer, f.m_nWidth, f.m_nHeight, static_cast<int>(bytes), f.m_nDepth, f.m_pfPixelFormat,
                  f.m_bFlipped);
        return Processors::CInvertChannel().Process(&last, channel);
    }
    CFrame upper, last;
    upper.Init(f.m_pBuffer, f.m_nWidth, f.m_nHeight - 1, f.m_nByteSpan, f.m_nDepth, f.m_pfPixelFormat, f.m_bFlipped);
    last.Init(RowOf(f, f.m_nHeight - 1), f.m_nWidth, 1, static_cast<int>(bytes), f.m_nDepth, f.m_pfPixelFormat,
              f.m_bFlipped);
    // The channel and format checks come first in the inversion, so a
    // refusal leaves the whole picture alone.
    return Processors::CInvertChannel().Process(&upper, channel) &&
           Processors::CInvertChannel().Process(&last, channel);
}

bool FrameProcessor::SqrInPlace(FrameParams* frame) {
    if (frame == nullptr) return false;
    CFrame f;
    if (!f.Init(frame)) return false;
    return Processors::CSqrInPlace().Process(&f);
}

bool FrameProcessor::SqrtInPlace(FrameParams* frame) {
    if (frame == nullptr) return false;
    CFrame f;
    if (!f.Init(frame)) return false;
    return Processors::CSqrtInPlace().Process(&f);
}

bool FrameProcessor::ThresholdLTInPlace(FrameParams* frame, const float* thresholds) {
    if (frame == nullptr) return false;
    CFrame f;
    if (!f.Init(frame)) return false;
    return Processors::CThresholdLTInPlace().Process(&f, thresholds);
}
