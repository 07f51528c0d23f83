/*
 * Fills frames with constants. CSetColor writes one packed colour to every pixel of the whole
 * frame, in the sample order of the frame's format. CSetChannelColor writes one byte value into a
 * single channel and leaves the other channels as they are. Float frames get each byte scaled by
 * kByteToFloat.
 */
#include "common/processor_fill.h"

#include "common/processor_support.h"
#include "imaging/set.h"

namespace Processors {

using namespace detail;

bool CSetColor::Process(CFrame* frame, unsigned colour) {
    if (frame == nullptr) return false;
    CFrame& f = *frame;
    const imaging::Size roi = WholeFrame(f);
    // The colour is packed with blue in the lowest byte, so 0x80FF0000 gives a = 128, r = 255, g =
    // 0, b = 0.
    const uint8_t b = colour & 0xFF, g = (colour >> 8) & 0xFF, r = (colour >> 16) & 0xFF, a = colour >> 24;
    const PixelFormat format = f.m_pfPixelFormat;

    if (IsFloatFour(format) || format == PixelFormat_Gray32f) {
        if (f.m_nDepth == 16) {
            const float bgra[4] = {b * kByteToFloat, g * kByteToFloat, r * kByteToFloat, a * kByteToFloat};
            const float argb[4] = {bgra[3], bgra[2], bgra[1], bgra[0]};
            // Only B,G,R,A float frames take the bgra order; every other 16-byte frame takes argb,
            // including a Gray32f frame.
            return Done(imaging::Set32fC4(format == PixelFormat_BGRA32f ? bgra : argb, Floats(f.m_pBuffer),
                                          f.m_nByteSpan, roi));
        }
        // A 4-byte float pixel holds one float and takes only the scaled blue byte.
        if (f.m_nDepth == 4) return Done(imaging::Set32fC1(b * kByteToFloat, Floats(f.m_pBuffer), f.m_nByteSpan, roi));
        return false;
    }
    if (IsByteFour(format)) {
        // Four bytes per pixel are written; smaller pixels would overrun the rows.
        if (!Holds(f, 4)) return false;
        const uint8_t bgra[4] = {b, g, r, a};
        const uint8_t argb[4] = {a, r, g, b};
        return Done(imaging::Set8uC4(format == PixelFormat_BGRA8 ? bgra : argb, f.m_pBuffer, f.m_nByteSpan, roi));
    }
    // One-byte frames of any other format take the blue byte.
    if (f.m_nDepth == 1) return Done(imaging::Set8uC1(b, f.m_pBuffer, f.m_nByteSpan, roi));
    return false;
}

bool CSetChannelColor::Process(CFrame* frame, unsigned channel, unsigned value) {
    if (frame == nullptr || channel > 3) return false;
    CFrame& f = *frame;
    const imaging::Size roi = WholeFrame(f);
    // Only the low byte of value is used, so 0x1FF writes 255.
    const uint8_t byte = value & 0xFF;
    unsigned char* const p = f.m_pBuffer;
    if (IsFloatFour(f.m_pfPixelFormat)) {
        if (f.m_nDepth != 16) return false;
        return Done(
            imaging::Set32fC4C(byte * kByteToFloat, p != nullptr ? Floats(p) + channel : nullptr, f.m_nByteSpan, roi));
    }
    if (IsByteFour(f.m_pfPixelFormat)) {
        if (f.m_nDepth != 4) return false;
        return Done(imaging::Set8uC4C(byte, p != nullptr ? p + channel : nullptr, f.m_nByteSpan, roi));
    }
    return false;
}

}  // namespace Processors
