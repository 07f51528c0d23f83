#include "common/processor_alpha.h"

#include <algorithm>
#include <climits>

#include "common/assert_box.h"
#include "common/processor_support.h"
#include "imaging/alpha.h"

namespace Processors {

using namespace detail;
using imaging::AlphaAt;

namespace {

// Bytes per pixel and alpha position of the four-channel formats.
struct Layout {
    int bytes;
    AlphaAt alpha;
    bool floats;
};

bool LayoutOf(PixelFormat format, Layout& layout) {
    switch (format) {
        case PixelFormat_BGRA8:
            layout = {4, AlphaAt::Last, false};
            return true;
        case PixelFormat_ARGB8:
            layout = {4, AlphaAt::First, false};
            return true;
        case PixelFormat_BGRA32f:
            layout = {16, AlphaAt::Last, true};
            return true;
        case PixelFormat_ARGB32f:
            layout = {16, AlphaAt::First, true};
            return true;
        default:
            return false;
    }
}

// A row step given in pixels, as bytes; false when that does not fit an int.
bool PixelStepToBytes(int pixels, int bytes, int& out) {
    const long long step = static_cast<long long>(pixels) * bytes;
    if (step > INT_MAX || step < INT_MIN) return false;
    out = static_cast<int>(step);
    return true;
}

bool RegionOf(unsigned width, unsigned height, imaging::Size& roi) {
    if (width > INT_MAX || height > INT_MAX) return false;
    roi = {static_cast<int>(width), static_cast<int>(height)};
    return true;
}

bool Blend(const void* top, int topStep, const void* bottom, int bottomStep, void* output, int outputStep,
           imaging::Size roi, const Layout& layout, bool premultiplied) {
    if (layout.floats)
        return Done(imaging::AlphaOver32fC4(static_cast<const float*>(top), topStep, static_cast<const float*>(bottom),
                                            bottomStep, static_cast<float*>(output), outputStep, roi, layout.alpha,
                                            premultiplied));
    return Done(imaging::AlphaOver8uC4(static_cast<const uint8_t*>(top), topStep, static_cast<const uint8_t*>(bottom),
                                       bottomStep, static_cast<uint8_t*>(output), outputStep, roi, layout.alpha,
                                       premultiplied));
}

// The per-layout blends: steps in pixels.
bool BlendPixels(const void* top, const void* bottom, void* output, unsigned width, unsigned height, bool premultiplied,
                 int topStep, int bottomStep, int outputStep, const Layout& layout) {
    imaging::Size roi;
    int ts, bs, os;
    if (!RegionOf(width, height, roi) || !PixelStepToBytes(topStep, layout.bytes, ts) ||
        !PixelStepToBytes(bottomStep, layout.bytes, bs) || !PixelStepToBytes(outputStep, layout.bytes, os))
        return false;
    return Blend(top, ts, bottom, bs, output, os, roi, layout, premultiplied);
}

}  // namespace

bool CAlphaPremul::Process(CFrame& source, CFrame& destination) {
    CFrame& s = source;
    CFrame& d = destination;
    Layout layout;
    if (!LayoutOf(s.m_pfPixelFormat, layout)) return false;
    if (s.m_nDepth != layout.bytes || d.m_nDepth != layout.bytes) return false;
    const imaging::Size roi = CommonSize(s, d);
    if (s.m_pfPixelFormat == PixelFormat_ARGB8)
        return Process(reinterpret_cast<VideoSampleSwapped*>(s.m_pBuffer),
                       reinterpret_cast<VideoSampleSwapped*>(d.m_pBuffer),
                       static_cast<unsigned>(std::max(roi.width, 0)), static_cast<unsigned>(std::max(roi.height, 0)),
                       s.m_nByteSpan, d.m_nByteSpan);
    if (layout.floats) {
        // Float rows step by whole 16-byte pixels.
        const int sStep = s.m_nByteSpan / layout.bytes * layout.bytes;
        const int dStep = d.m_nByteSpan / layout.bytes * layout.bytes;
        return Done(
            imaging::AlphaPremul32fC4(Floats(s.m_pBuffer), sStep, Floats(d.m_pBuffer), dStep, roi, layout.alpha));
    }
    // 8-bit B,G,R,A rows step by their byte steps as they are, so that a
    // step that is not a whole number of pixels keeps every row in place.
    return Done(imaging::AlphaPremul8uC4(s.m_pBuffer, s.m_nByteSpan, d.m_pBuffer, d.m_nByteSpan, roi, layout.alpha));
}

bool CAlphaPremul::Process(VideoSampleSwapped* source, VideoSampleSwapped* destination, unsigned width, unsigned height,
                           int sourceStep, int destinationStep) {
    imaging::Size roi;
    if (!RegionOf(width, height, roi)) return false;
    // Whole 4-byte pixels: the step's last two bits cleared.
    return Done(imaging::AlphaPremul8uC4(reinterpret_cast<const uint8_t*>(source), sourceStep & ~3,
                                         reinterpret_cast<uint8_t*>(destination), destinationStep & ~3, roi,
                                         AlphaAt::First));
}

bool CAlphaBlend::Process(const FrameParams& top, const FrameParams& bottom, FrameParams& output, bool premultiplied) {
    const imaging::Size roi = {std::min({top.nWidth, bottom.nWidth, output.nWidth}),
                               std::min({top.nHeight, bottom.nHeight, output.nHeight})};
    // The report names its source as "Processor" and fixed lines rather
    // than this file's own name and lines, so it reads the same in every
    // build and after any edit of this file.
    if (top.nDepth == 0) __QxDebug::AssertBox("frameIn1.m_nDepth", __PRETTY_FUNCTION__, "Processor", 2884, "");
    if (bottom.nDepth == 0) __QxDebug::AssertBox("frameIn2.m_nDepth", __PRETTY_FUNCTION__, "Processor", 2885, "");
    if (output.nDepth == 0) __QxDebug::AssertBox("frameOut.m_nDepth", __PRETTY_FUNCTION__, "Processor", 2886, "");
    if (top.nDepth <= 0 || bottom.nDepth <= 0 || output.nDepth == 0) return false;

    Layout layout;
    if (!LayoutOf(top.pfPixelFormat, layout)) return false;
    // The three pictures are taken to be in the top one's format; pixels of
    // another size would put the rows in the wrong places.
    if (top.nDepth != layout.bytes || bottom.nDepth != layout.bytes || output.nDepth != layout.bytes) return false;
    // Steps in whole pixels (signed division), then back to bytes.
    const int ts = top.nByteSpan / layout.bytes * layout.bytes;
    const int bs = bottom.nByteSpan / layout.bytes * layout.bytes;
    const int os = output.nByteSpan / layout.bytes * layout.bytes;
    return Blend(top.pBuffer, ts, bottom.pBuffer, bs, output.pBuffer, os, roi, layout, premultiplied);
}

bool CAlphaBlend::Process(CFrame* top, CFrame* bottom, CFrame* output, bool premultiplied) {
    if (top == nullptr || bottom == nullptr || output == nullptr) return false;
    const FrameParams t = top->GetFrameParams();
    const FrameParams b = bottom->GetFrameParams();
    FrameParams o = output->GetFrameParams();
    return Process(t, b, o, premultiplied);
}

bool CAlphaBlend::Process(VideoSampleFloat* top, VideoSampleFloat* bottom, VideoSampleFloat* output, unsigned width,
                          unsigned height, bool premultiplied, int topStep, int bottomStep, int outputStep) {
    return BlendPixels(top, bottom, output, width, height, premultiplied, topStep, bottomStep, outputStep,
                       {16, AlphaAt::Last, true});
}

bool CAlphaBlend::Process(VideoSampleSwappedFloat* top, VideoSampleSwappedFloat* bottom,
                          VideoSampleSwappedFloat* output, unsigned width, unsigned height, bool premultiplied,
                          int topStep, int bottomStep, int outputStep) {
    return BlendPixels(top, bottom, output, width, height, premultiplied, topStep, bottomStep, outputStep,
                       {16, AlphaAt::First, true});
}

bool CAlphaBlend::Process(VideoSampleSwapped* top, VideoSampleSwapped* bottom, VideoSampleSwapped* output,
                          unsigned width, unsigned height, bool premultiplied, int topStep, int bottomStep,
                          int outputStep) {
    return BlendPixels(top, bottom, output, width, height, premultiplied, topStep, bottomStep, outputStep,
                       {4, AlphaAt::First, false});
}

bool CAlphaFade::Process(CFrame* source, CFrame* destination, int level) {
    if (source == nullptr || destination == nullptr) return false;
    CFrame& s = *source;
    CFrame& d = *destination;
    Layout layout;
    if (!LayoutOf(s.m_pfPixelFormat, layout)) {
        // Other formats are faded as 8-bit B,G,R,A, except the one-channel
        // ones, whose pixels cannot hold four samples.
        if (s.m_pfPixelFormat == PixelFormat_Gray8 || s.m_pfPixelFormat == PixelFormat_Gray32f) return false;
        layout = {4, AlphaAt::Last, false};
    }
    if (s.m_nDepth != layout.bytes || d.m_nDepth != layout.bytes) return false;
    const imaging::Size roi = CommonSize(s, d);
    // Rows step by whole pixels.
    const int sStep = s.m_nPixelSpan * layout.bytes, dStep = d.m_nPixelSpan * layout.bytes;
    if (layout.floats)
        return Done(
            imaging::AlphaFade32fC4(Floats(s.m_pBuffer), sStep, Floats(d.m_pBuffer), dStep, roi, layout.alpha, level));
    return Done(imaging::AlphaFade8uC4(s.m_pBuffer, sStep, d.m_pBuffer, dStep, roi, layout.alpha, level));
}

}  // namespace Processors
