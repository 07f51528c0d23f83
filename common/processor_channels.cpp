#include "common/processor_channels.h"

#include <cstring>

#include "common/processor_support.h"
#include "imaging/channels.h"

namespace Processors {

using namespace detail;

namespace {
bool BothUsable(const CFrame* s, const CFrame* d) {
    return s != nullptr && d != nullptr && s->m_pBuffer != nullptr && d->m_pBuffer != nullptr;
}
}  // namespace

bool CChannelReverse::Process(CFrame* source, CFrame* destination) {
    if (!BothUsable(source, destination)) return false;
    if (IsByteFour(source->m_pfPixelFormat)) return Process8u(source, destination);
    if (IsFloatFour(source->m_pfPixelFormat)) return Process32f(source, destination);
    return false;
}

bool CChannelReverse::Process8u(CFrame* source, CFrame* destination) {
    if (!BothUsable(source, destination)) return false;
    if (source->m_pBuffer == destination->m_pBuffer) {
        unsigned order[4] = {3, 2, 1, 0};
        Process8u(destination, order);  // reported done whatever the swap says
        return true;
    }
    if (!Holds(*source, 4) || !Holds(*destination, 4)) return false;
    const imaging::Size roi = CommonSize(*source, *destination);
    if (roi.width <= 0 || roi.height <= 0) return true;  // nothing to do
    return Done(imaging::ReverseChannels8uC4(source->m_pBuffer, source->m_nByteSpan, destination->m_pBuffer,
                                             destination->m_nByteSpan, roi));
}

bool CChannelReverse::Process32f(CFrame* source, CFrame* destination) {
    if (!BothUsable(source, destination)) return false;
    if (!Holds(*source, 16) || !Holds(*destination, 16)) return false;
    const imaging::Size roi = CommonSize(*source, *destination);
    if (roi.width <= 0 || roi.height <= 0) return true;
    // In place too: each pixel is read whole before it is written. Sharing a
    // buffer with different steps would read rows already rewritten; use the
    // destination's step for both then, as the pixels are the same ones.
    const bool same = source->m_pBuffer == destination->m_pBuffer;
    return Done(imaging::ReverseChannels32fC4(Floats(source->m_pBuffer),
                                              same ? destination->m_nByteSpan : source->m_nByteSpan,
                                              Floats(destination->m_pBuffer), destination->m_nByteSpan, roi));
}

bool CChannelReverse::Process(CFrame* frame, unsigned int* order) {
    if (frame == nullptr || frame->m_pBuffer == nullptr) return false;
    if (IsByteFour(frame->m_pfPixelFormat)) return Process8u(frame, order);
    if (!IsFloatFour(frame->m_pfPixelFormat)) return false;
    if (order == nullptr || !Holds(*frame, 16)) return false;
    for (int c = 0; c < 4; ++c)
        if (order[c] > 3) return false;
    CFrame& f = *frame;
    // Host rows may start anywhere: each pixel is read whole and written
    // back through memcpy, which assumes no float alignment.
    for (int y = 0; y < f.m_nHeight; ++y) {
        unsigned char* p = f.m_pBuffer + static_cast<std::ptrdiff_t>(y) * f.m_nByteSpan;
        for (int x = 0; x < f.m_nWidth; ++x, p += 16) {
            float old[4], reordered[4];
            std::memcpy(old, p, sizeof old);
            for (int c = 0; c < 4; ++c) reordered[c] = old[order[c]];
            std::memcpy(p, reordered, sizeof reordered);
        }
    }
    return true;
}

bool CChannelReverse::Process8u(CFrame* frame, unsigned int* order) {
    if (frame == nullptr || frame->m_pBuffer == nullptr) return false;
    if (!Holds(*frame, 4)) return false;
    return Done(imaging::SwapChannels8uC4InPlace(frame->m_pBuffer, frame->m_nByteSpan, WholeFrame(*frame), order));
}

bool CInvertChannel::Process(CFrame* frame, int channel) {
    if (frame == nullptr) return false;
    CFrame& f = *frame;
    const unsigned ch = static_cast<unsigned>(channel);
    const PixelFormat format = f.m_pfPixelFormat;
    // Bytes per pixel the flat walk below assumes; a frame with smaller
    // pixels would be walked past its rows.
    int pixelBytes = 0;
    if (IsFloatFour(format)) {
        if (ch > 3) return false;
        pixelBytes = 16;
    } else if (format == PixelFormat_Gray32f) {
        pixelBytes = 4;
    } else if (f.m_nDepth == 4) {
        if (ch > 3) return false;
        pixelBytes = 4;
    } else if (f.m_nDepth == 1) {
        pixelBytes = 1;
    } else {
        return false;
    }
    if (!Holds(f, pixelBytes)) return false;

    // Whole rows, spare pixels included: m_nHeight rows of m_nPixelSpan
    // pixels, each starting at its own row step, so a step that is not a
    // whole number of pixels still keeps every row's channels in place.
    const imaging::Size rows = {f.m_nPixelSpan, f.m_nHeight};
    if (rows.width <= 0 || rows.height <= 0) return true;  // nothing to do
    if (f.m_pBuffer == nullptr) return false;              // refused rather than written through
    const int step = f.m_nByteSpan;
    if (IsFloatFour(format)) return Done(imaging::Invert32fC4C(Floats(f.m_pBuffer) + ch, step, rows));
    if (format == PixelFormat_Gray32f) return Done(imaging::Invert32fC1(Floats(f.m_pBuffer), step, rows));
    if (pixelBytes == 4) return Done(imaging::Invert8uC4C(f.m_pBuffer + ch, step, rows));
    return Done(imaging::Invert8uC1(f.m_pBuffer, step, rows));
}

}  // namespace Processors
