/*
 * Copies pixels between frames. CCopy moves the common top-left region of whole pixels. It picks
 * the kernel by the source's format, and picks cached or streaming writes by the stored Stores
 * choice. CCopyPlane moves a single channel, with the kernel picked by the pair of pixel depths.
 * Both size the work with CommonSize, so the smaller frame bounds each dimension, and both return
 * the kernel's status through Done.
 */
#include "common/processor_copy.h"

#include "common/processor_support.h"
#include "imaging/copy.h"

namespace Processors {

using namespace detail;

bool CCopy::Process(CFrame* source, CFrame* destination) {
    if (source == nullptr || destination == nullptr) return false;
    CFrame& s = *source;
    CFrame& d = *destination;
    const imaging::Size roi = CommonSize(s, d);
    // Bytes per pixel the copy moves, by the source's format; a pair of
    // frames whose pixels are smaller than that is refused rather than
    // read or written past its rows.
    int bytes = 0;
    switch (s.m_pfPixelFormat) {
        case PixelFormat_BGRA32f:
        case PixelFormat_ARGB32f:
            bytes = 16;
            break;
        case PixelFormat_BGRA8:
        case PixelFormat_ARGB8:
        case PixelFormat_Gray32f:
            bytes = 4;
            break;
        default:
            // Any other source format is copied one byte per pixel, and only into a destination
            // with one-byte pixels; the source's own depth is left to the Holds check below.
            if (d.m_nDepth != 1) return false;  // a format this copy cannot handle
            bytes = 1;
            break;
    }
    if (!Holds(s, bytes) || !Holds(d, bytes)) return false;
    // The store mode changes only which kernel runs; both forms take the same arguments.
    const bool streaming = m_Stores == Stores::Streaming;
    switch (bytes) {
        case 16:
            return Done((streaming ? imaging::StreamCopy32fC4 : imaging::Copy32fC4)(
                Floats(s.m_pBuffer), s.m_nByteSpan, Floats(d.m_pBuffer), d.m_nByteSpan, roi));
        case 4:
            // Gray32f has the same 4-byte pixel width as the 8-bit formats, but it is copied as
            // one float per pixel rather than four bytes.
            if (s.m_pfPixelFormat == PixelFormat_Gray32f)
                return Done((streaming ? imaging::StreamCopy32fC1 : imaging::Copy32fC1)(
                    Floats(s.m_pBuffer), s.m_nByteSpan, Floats(d.m_pBuffer), d.m_nByteSpan, roi));
            return Done((streaming ? imaging::StreamCopy8uC4 : imaging::Copy8uC4)(s.m_pBuffer, s.m_nByteSpan,
                                                                                  d.m_pBuffer, d.m_nByteSpan, roi));
        default:
            return Done((streaming ? imaging::StreamCopy8uC1 : imaging::Copy8uC1)(s.m_pBuffer, s.m_nByteSpan,
                                                                                  d.m_pBuffer, d.m_nByteSpan, roi));
    }
}

namespace {
// Advances a four-channel side to its channel; a null buffer stays null so
// that the kernel reports it.
unsigned char* Channel(unsigned char* buffer, int channel, int sampleBytes) {
    // The offset is in bytes, so for channel 2 it is 8 bytes into a float pixel and 2 bytes into
    // an 8-bit pixel.
    return buffer != nullptr ? buffer + channel * sampleBytes : nullptr;
}
}  // namespace

bool CCopyPlane::Process(CFrame* source, CFrame* destination, int sourceChannel, int destinationChannel) {
    if (source == nullptr || destination == nullptr) return false;
    // Channels index the four samples of a pixel; any other number would
    // address outside the pixel.
    if (static_cast<unsigned>(sourceChannel) > 3 || static_cast<unsigned>(destinationChannel) > 3) return false;
    CFrame& s = *source;
    CFrame& d = *destination;
    const imaging::Size roi = CommonSize(s, d);
    const PixelFormat format = s.m_pfPixelFormat;
    // The depth pair sets the direction. 16 to 4 (or 4 to 1) extracts a channel into a one-channel
    // frame, 4 to 16 (or 1 to 4) inserts one, and 16 to 16 (or 4 to 4) copies channel to channel.
    // The channel number given for a one-channel side is ignored.
    const int depths[2] = {s.m_nDepth, d.m_nDepth};
    auto is = [&](int a, int b) { return depths[0] == a && depths[1] == b; };

    if (format == PixelFormat_BGRA32f || format == PixelFormat_ARGB32f || format == PixelFormat_Gray32f) {
        if (is(16, 4))
            return Done(imaging::Copy32fC4C1(Floats(Channel(s.m_pBuffer, sourceChannel, 4)), s.m_nByteSpan,
                                             Floats(d.m_pBuffer), d.m_nByteSpan, roi));
        if (is(4, 16))
            return Done(imaging::Copy32fC1C4(Floats(s.m_pBuffer), s.m_nByteSpan,
                                             Floats(Channel(d.m_pBuffer, destinationChannel, 4)), d.m_nByteSpan, roi));
        if (is(16, 16))
            return Done(imaging::Copy32fC4C(Floats(Channel(s.m_pBuffer, sourceChannel, 4)), s.m_nByteSpan,
                                            Floats(Channel(d.m_pBuffer, destinationChannel, 4)), d.m_nByteSpan, roi));
        // A float-format source with any other depth pair is refused here; it is not tried again
        // as bytes.
        return false;
    }
    // Gray8 and other one-byte-deep sources reach the 8-bit kernels through the depth test.
    if (IsByteFour(format) || format == PixelFormat_Gray8 || s.m_nDepth == 1) {
        if (is(4, 1))
            return Done(imaging::Copy8uC4C1(Channel(s.m_pBuffer, sourceChannel, 1), s.m_nByteSpan, d.m_pBuffer,
                                            d.m_nByteSpan, roi));
        if (is(1, 4))
            return Done(imaging::Copy8uC1C4(s.m_pBuffer, s.m_nByteSpan, Channel(d.m_pBuffer, destinationChannel, 1),
                                            d.m_nByteSpan, roi));
        if (is(4, 4))
            return Done(imaging::Copy8uC4C(Channel(s.m_pBuffer, sourceChannel, 1), s.m_nByteSpan,
                                           Channel(d.m_pBuffer, destinationChannel, 1), d.m_nByteSpan, roi));
        return false;
    }
    return false;
}

}  // namespace Processors
