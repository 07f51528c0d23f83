#include "common/processor_color.h"

#include "common/processor_channels.h"
#include "common/processor_support.h"
#include "imaging/arithmetic.h"
#include "imaging/convert.h"

namespace Processors {

using namespace detail;

namespace {

// A frame whose pixels are exactly the size its format says.
bool FitsFormat(const CFrame& f) {
    if (IsFloatFour(f.m_pfPixelFormat)) return f.m_nDepth == 16;
    if (IsByteFour(f.m_pfPixelFormat)) return f.m_nDepth == 4;
    return false;
}

// The three colour channels of two float A,R,G,B frames: each buffer
// advanced to the pixel's second float, over the common size; the source
// is the destination itself when the two share the buffer.
struct ColourChannels {
    const float* src;
    int srcStep;
    float* dst;
    int dstStep;
    imaging::Size roi;
};

bool ColourChannelsOf(const CFrame& s, const CFrame& d, ColourChannels& out) {
    if (s.m_pfPixelFormat != PixelFormat_ARGB32f || d.m_pfPixelFormat != PixelFormat_ARGB32f) return false;
    if (!FitsFormat(s) || !FitsFormat(d)) return false;
    if (s.m_pBuffer == nullptr || d.m_pBuffer == nullptr) return false;
    out.roi = CommonSize(s, d);
    if (out.roi.width <= 0 || out.roi.height <= 0) return false;
    out.dst = Floats(d.m_pBuffer) + 1;
    out.dstStep = d.m_nByteSpan;
    const bool inPlace = s.m_pBuffer == d.m_pBuffer;
    out.src = inPlace ? out.dst : Floats(s.m_pBuffer) + 1;
    out.srcStep = inPlace ? d.m_nByteSpan : s.m_nByteSpan;
    return true;
}

// Single-precision constants of the luma and colour-difference layout.
constexpr float kToYCbCr[3][4] = {
    {0.299f, 0.587f, 0.114f, 0.0f},
    {-0.168736f, -0.331264f, 0.5f, 0.5f},
    {0.5f, -0.418688f, -0.081312f, 0.5f},
};
constexpr float kVideoRange[3] = {219.0f / 255.0f, 224.0f / 255.0f, 224.0f / 255.0f};
constexpr float kVideoOffset[3] = {0.0f, 16.0f / 255.0f, 16.0f / 255.0f};
constexpr float kFromVideoOffset[3] = {0.0f, -16.0f / 255.0f, -16.0f / 255.0f};
constexpr float kFromVideoRange[3] = {255.0f / 219.0f, 255.0f / 224.0f, 255.0f / 224.0f};
constexpr float kUncentre[3] = {0.0f, -0.5f, -0.5f};
// Not the exact inverse of kToYCbCr (-0.344136, -0.714136): a round trip
// comes back close to, not equal to, where it started.
constexpr float kToRgb[3][4] = {
    {1.0f, 0.0f, 1.402f, 0.0f},
    {1.0f, -0.344f, -0.714f, 0.0f},
    {1.0f, 1.772f, 0.0f, 0.0f},
};

}  // namespace

bool CColorSpaceConverter::Process(CFrame* source, CFrame* destination) {
    if (source == nullptr || destination == nullptr) return false;
    CFrame& s = *source;
    CFrame& d = *destination;
    const PixelFormat from = s.m_pfPixelFormat, to = d.m_pfPixelFormat;
    const bool byteToFloat = IsByteFour(from) && IsFloatFour(to);
    const bool floatToByte = IsFloatFour(from) && IsByteFour(to);
    if (!byteToFloat && !floatToByte) {
        // Two orders of one sample type: reverse the channels.
        if (from != to && ((IsByteFour(from) && IsByteFour(to)) || (IsFloatFour(from) && IsFloatFour(to))))
            return CChannelReverse().Process(source, destination);
        return false;
    }
    // 1 -> 3 and 3 -> 1 would need a reordering other than a reversal.
    const bool reversed = (from == PixelFormat_BGRA8 && to == PixelFormat_ARGB32f) ||
                          (from == PixelFormat_ARGB32f && to == PixelFormat_BGRA8);
    const bool sameOrder = (from == PixelFormat_BGRA8 && to == PixelFormat_BGRA32f) ||
                           (from == PixelFormat_ARGB8 && to == PixelFormat_ARGB32f) ||
                           (from == PixelFormat_BGRA32f && to == PixelFormat_BGRA8) ||
                           (from == PixelFormat_ARGB32f && to == PixelFormat_ARGB8);
    if (!reversed && !sameOrder) return false;
    if (!FitsFormat(s) || !FitsFormat(d)) return false;
    const imaging::Size roi = CommonSize(s, d);
    // Rows step by whole pixels.
    const int sStep = s.m_nPixelSpan * s.m_nDepth, dStep = d.m_nPixelSpan * d.m_nDepth;
    if (byteToFloat)
        return Done((reversed ? imaging::Convert8u32fC4Reversed : imaging::Convert8u32fC4)(
            s.m_pBuffer, sStep, Floats(d.m_pBuffer), dStep, roi));
    return Done((reversed ? imaging::Convert32f8uC4Reversed : imaging::Convert32f8uC4)(Floats(s.m_pBuffer), sStep,
                                                                                       d.m_pBuffer, dStep, roi));
}

bool CColorSpaceConverter::ProcessColorMatrix32f(CFrame& source, CFrame& destination, const float matrix[3][4]) {
    ColourChannels c;
    if (!ColourChannelsOf(source, destination, c)) return false;
    return Done(imaging::ColorTwist32fAC4(c.src, c.srcStep, c.dst, c.dstStep, c.roi, matrix));
}

bool CColorSpaceConverter::ProcessMulC32f(CFrame& source, CFrame& destination, const float* factors) {
    ColourChannels c;
    if (!ColourChannelsOf(source, destination, c)) return false;
    return Done(imaging::MulC32fAC4(c.src, c.srcStep, factors, c.dst, c.dstStep, c.roi));
}

bool CColorSpaceConverter::ProcessAddC32f(CFrame& source, CFrame& destination, const float* addends) {
    ColourChannels c;
    if (!ColourChannelsOf(source, destination, c)) return false;
    return Done(imaging::AddC32fAC4(c.src, c.srcStep, addends, c.dst, c.dstStep, c.roi));
}

// Each step after the first works on the destination in place, over the
// region the first one wrote. Every step runs even when one reports a
// non-finite sample, so the whole region is converted either way.
bool CColorSpaceConverter::ARGB32ToAppleR4FL(CFrame& source, CFrame& destination) {
    ColourChannels c;
    if (!ColourChannelsOf(source, destination, c)) return false;
    bool ok = Done(imaging::ColorTwist32fAC4(c.src, c.srcStep, c.dst, c.dstStep, c.roi, kToYCbCr));
    ok = Done(imaging::MulC32fAC4InPlace(kVideoRange, c.dst, c.dstStep, c.roi)) && ok;
    ok = Done(imaging::AddC32fAC4InPlace(kVideoOffset, c.dst, c.dstStep, c.roi)) && ok;
    return ok;
}

bool CColorSpaceConverter::AppleR4FLToARGB32(CFrame& source, CFrame& destination) {
    ColourChannels c;
    if (!ColourChannelsOf(source, destination, c)) return false;
    bool ok = Done(imaging::AddC32fAC4(c.src, c.srcStep, kFromVideoOffset, c.dst, c.dstStep, c.roi));
    ok = Done(imaging::MulC32fAC4InPlace(kFromVideoRange, c.dst, c.dstStep, c.roi)) && ok;
    ok = Done(imaging::AddC32fAC4InPlace(kUncentre, c.dst, c.dstStep, c.roi)) && ok;
    ok = Done(imaging::ColorTwist32fAC4InPlace(c.dst, c.dstStep, c.roi, kToRgb)) && ok;
    return ok;
}

namespace {

// The guards of the in-place float operations; true when `frame` may be
// worked on whole.
bool WholeFloatFrame(const CFrame* frame) {
    if (frame == nullptr || !IsFloatFour(frame->m_pfPixelFormat) || frame->m_nDepth != 16) return false;
    return frame->m_nWidth > 0 && frame->m_nHeight > 0 && frame->m_pBuffer != nullptr && frame->m_nByteSpan != 0;
}

}  // namespace

bool CSqrInPlace::Process(CFrame* frame) {
    if (!WholeFloatFrame(frame)) return false;
    return Done(imaging::Sqr32fC4InPlace(Floats(frame->m_pBuffer), frame->m_nByteSpan, WholeFrame(*frame)));
}

bool CSqrtInPlace::Process(CFrame* frame) {
    if (!WholeFloatFrame(frame)) return false;
    return Done(imaging::Sqrt32fC4InPlace(Floats(frame->m_pBuffer), frame->m_nByteSpan, WholeFrame(*frame)));
}

bool CThresholdLTInPlace::Process(CFrame* frame, const float* thresholds) {
    if (!WholeFloatFrame(frame)) return false;
    return Done(imaging::ThresholdLTVal32fC4InPlace(Floats(frame->m_pBuffer), frame->m_nByteSpan, WholeFrame(*frame),
                                                    thresholds, thresholds));
}

}  // namespace Processors
