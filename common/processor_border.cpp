#include "common/processor_border.h"

#include "common/processor_support.h"
#include "imaging/border.h"

namespace Processors {

using namespace detail;

namespace {

bool BothUsable(const CFrame* s, const CFrame* d) {
    return s != nullptr && d != nullptr && s->m_pBuffer != nullptr && d->m_pBuffer != nullptr;
}

// The part of the source that is bordered: the interior (inset by the
// borders) when source and destination share the buffer or have the same
// size, else the whole source.
struct SourceRegion {
    const unsigned char* pixels;
    imaging::Size size;
};

SourceRegion RegionOf(const CFrame& s, const CFrame& d, int left, int top) {
    if (s.m_pBuffer == d.m_pBuffer || (s.m_nWidth == d.m_nWidth && s.m_nHeight == d.m_nHeight)) {
        // The border widths are only trusted once the kernel has checked the
        // geometry; an offset from a negative border is never dereferenced.
        const std::ptrdiff_t offset =
            static_cast<std::ptrdiff_t>(top) * s.m_nByteSpan + static_cast<std::ptrdiff_t>(left) * s.m_nDepth;
        const bool inside = top >= 0 && left >= 0;
        return {inside ? s.m_pBuffer + offset : s.m_pBuffer, {s.m_nWidth - 2 * left, s.m_nHeight - 2 * top}};
    }
    return {s.m_pBuffer, {s.m_nWidth, s.m_nHeight}};
}

}  // namespace

bool CFillBorder::Process(CFrame* source, CFrame* destination, int left, int top) {
    if (!BothUsable(source, destination)) return false;
    const PixelFormat format = source->m_pfPixelFormat;
    if (IsFloatFour(format) || format == PixelFormat_Gray32f) return Process32f(source, destination, left, top);
    if (IsByteFour(format)) return Process8u(source, destination, left, top);
    if (source->m_nDepth == 1 && destination->m_nDepth == 1) return Process8u(source, destination, left, top);
    return false;
}

bool CFillBorder::Process8u(CFrame* source, CFrame* destination, int left, int top) {
    if (!BothUsable(source, destination)) return false;
    const CFrame& s = *source;
    CFrame& d = *destination;
    const SourceRegion region = RegionOf(s, d, left, top);
    const imaging::Size dstSize = WholeFrame(d);
    if (s.m_nDepth == 4 && d.m_nDepth == 4)
        return Done(imaging::CopyReplicateBorder8uC4(region.pixels, s.m_nByteSpan, region.size, d.m_pBuffer,
                                                     d.m_nByteSpan, dstSize, top, left));
    if (s.m_nDepth == 1 && d.m_nDepth == 1)
        return Done(imaging::CopyReplicateBorder8uC1(region.pixels, s.m_nByteSpan, region.size, d.m_pBuffer,
                                                     d.m_nByteSpan, dstSize, top, left));
    return false;
}

bool CFillBorder::Process32f(CFrame* source, CFrame* destination, int left, int top) {
    // Refuses what the 8-bit form refuses (missing buffers, negative borders,
    // an empty region, a destination too small) instead of writing outside
    // the destination's rows.
    if (!BothUsable(source, destination)) return false;
    const CFrame& s = *source;
    CFrame& d = *destination;
    const SourceRegion region = RegionOf(s, d, left, top);
    const imaging::Size dstSize = WholeFrame(d);
    if (s.m_nDepth == 16 && d.m_nDepth == 16)
        return Done(imaging::CopyReplicateBorder32fC4(Floats(region.pixels), s.m_nByteSpan, region.size,
                                                      Floats(d.m_pBuffer), d.m_nByteSpan, dstSize, top, left));
    if (s.m_nDepth == 4 && d.m_nDepth == 4)
        return Done(imaging::CopyReplicateBorder32fC1(Floats(region.pixels), s.m_nByteSpan, region.size,
                                                      Floats(d.m_pBuffer), d.m_nByteSpan, dstSize, top, left));
    return false;
}

}  // namespace Processors
