/*
 * Copies regions of one- or four-channel pictures row by row with the active row kernels.
 * Whole-pixel copies become byte counts and run copy_bytes, or stream_bytes followed by a single
 * stream_fence for the streamed forms. Channel copies pass the pixel count to the gather, scatter
 * and every-fourth kernels, which leave the other samples of a pixel alone. A 32-bit float sample
 * moves as its four bytes, so a float picture needs no kernels of its own.
 */
#include "imaging/copy.h"

#include "imaging/code_path.h"
#include "imaging/region.h"

namespace imaging {

namespace {

using detail::Count;
using detail::ForEachRow;

Status CopyBytes(const void* src, int srcStep, void* dst, int dstStep, Size roi, int bytesPerPixel) {
    // The row length is in bytes: a width of 3 at 16 bytes per pixel gives 48.
    return ForEachRow(src, srcStep, dst, dstStep, roi, ActiveRowKernels().copy_bytes,
                      Count(roi.width) * Count(bytesPerPixel));
}

// The streamed rows are fenced once, after the last, so that the picture is
// ordered before whatever the caller stores next.
Status StreamBytes(const void* src, int srcStep, void* dst, int dstStep, Size roi, int bytesPerPixel) {
    // The table is read once, so stream_bytes and stream_fence come from the same path even if
    // ForcePlainPath changes between them.
    const RowKernels& kernels = ActiveRowKernels();
    const Status status =
        ForEachRow(src, srcStep, dst, dstStep, roi, kernels.stream_bytes, Count(roi.width) * Count(bytesPerPixel));
    // On a failing status no fence is issued, and that status is returned unchanged.
    if (status == kStatusOk) kernels.stream_fence();
    return status;
}

}  // namespace

Status Copy8uC1(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi) {
    return CopyBytes(src, srcStep, dst, dstStep, roi, 1);
}
Status Copy8uC4(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi) {
    return CopyBytes(src, srcStep, dst, dstStep, roi, 4);
}
Status Copy32fC1(const float* src, int srcStep, float* dst, int dstStep, Size roi) {
    // One float is four bytes, the same row length as 8uC4 at the same width.
    return CopyBytes(src, srcStep, dst, dstStep, roi, 4);
}
Status Copy32fC4(const float* src, int srcStep, float* dst, int dstStep, Size roi) {
    return CopyBytes(src, srcStep, dst, dstStep, roi, 16);
}

Status StreamCopy8uC1(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi) {
    return StreamBytes(src, srcStep, dst, dstStep, roi, 1);
}
Status StreamCopy8uC4(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi) {
    return StreamBytes(src, srcStep, dst, dstStep, roi, 4);
}
Status StreamCopy32fC1(const float* src, int srcStep, float* dst, int dstStep, Size roi) {
    return StreamBytes(src, srcStep, dst, dstStep, roi, 4);
}
Status StreamCopy32fC4(const float* src, int srcStep, float* dst, int dstStep, Size roi) {
    return StreamBytes(src, srcStep, dst, dstStep, roi, 16);
}

Status Copy8uC4C1(const uint8_t* srcChannel, int srcStep, uint8_t* dst, int dstStep, Size roi) {
    // The source pointer already addresses the channel, and the count is in pixels, one sample
    // taken from each.
    return ForEachRow(srcChannel, srcStep, dst, dstStep, roi, ActiveRowKernels().gather4_u8, Count(roi.width));
}
Status Copy32fC4C1(const float* srcChannel, int srcStep, float* dst, int dstStep, Size roi) {
    return ForEachRow(srcChannel, srcStep, dst, dstStep, roi, ActiveRowKernels().gather4_u32, Count(roi.width));
}

Status Copy8uC1C4(const uint8_t* src, int srcStep, uint8_t* dstChannel, int dstStep, Size roi) {
    // Each one-channel sample goes to the channel sample of its pixel; the other three samples are
    // not written.
    return ForEachRow(src, srcStep, dstChannel, dstStep, roi, ActiveRowKernels().scatter4_u8, Count(roi.width));
}
Status Copy32fC1C4(const float* src, int srcStep, float* dstChannel, int dstStep, Size roi) {
    return ForEachRow(src, srcStep, dstChannel, dstStep, roi, ActiveRowKernels().scatter4_u32, Count(roi.width));
}

Status Copy8uC4C(const uint8_t* srcChannel, int srcStep, uint8_t* dstChannel, int dstStep, Size roi) {
    // Only the channel sample at the given offset moves in each pixel; both pointers are already
    // advanced to their channels.
    return ForEachRow(srcChannel, srcStep, dstChannel, dstStep, roi, ActiveRowKernels().every4_u8, Count(roi.width));
}
Status Copy32fC4C(const float* srcChannel, int srcStep, float* dstChannel, int dstStep, Size roi) {
    return ForEachRow(srcChannel, srcStep, dstChannel, dstStep, roi, ActiveRowKernels().every4_u32, Count(roi.width));
}

}  // namespace imaging
