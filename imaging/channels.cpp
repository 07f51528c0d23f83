/*
 * Runs the channel reorder and inversion kernels of the active row table over each row of a
 * region. The swap checks its order table in full before it touches any pixel. The reverse copies
 * pass their kernel straight to ForEachRow with the pixel count, while the inversions call theirs
 * from a lambda for each row, in place.
 */
#include "imaging/channels.h"

#include "imaging/code_path.h"
#include "imaging/region.h"

namespace imaging {

using detail::CheckPicture;
using detail::Count;
using detail::ForEachRow;

Status SwapChannels8uC4InPlace(uint8_t* data, int step, Size roi, const unsigned order[4]) {
    if (order == nullptr) return kStatusNullPointer;
    if (const Status status = CheckPicture(data, step, roi); status != kStatusOk) return status;
    // Every entry is bounded before any row is written; repeats are allowed, so {0, 0, 0, 3}
    // copies sample 0 into the first three samples, and {2, 1, 0, 3} swaps the first and third
    // samples.
    for (int c = 0; c < 4; ++c)
        if (order[c] > 3) return kStatusChannelOrder;
    // The order is read once into a local table, so every row uses the same order.
    const unsigned copy[4] = {order[0], order[1], order[2], order[3]};
    const auto swap = ActiveRowKernels().swap_u8x4;
    return ForEachRow(data, step, roi, [&](uint8_t* d) { swap(d, copy, Count(roi.width)); });
}

Status ReverseChannels8uC4(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi) {
    return ForEachRow(src, srcStep, dst, dstStep, roi, ActiveRowKernels().reverse_u8x4, Count(roi.width));
}

Status ReverseChannels32fC4(const float* src, int srcStep, float* dst, int dstStep, Size roi) {
    return ForEachRow(src, srcStep, dst, dstStep, roi, ActiveRowKernels().reverse_u32x4, Count(roi.width));
}

Status Invert8uC1(uint8_t* data, int step, Size roi) {
    const auto invert = ActiveRowKernels().invert_u8;
    return ForEachRow(data, step, roi, [&](uint8_t* d) { invert(d, Count(roi.width)); });
}

Status Invert8uC4C(uint8_t* channel, int step, Size roi) {
    // roi.width counts pixels; only the one sample of each pixel at the channel pointer changes.
    const auto invert = ActiveRowKernels().invert_every4_u8;
    return ForEachRow(channel, step, roi, [&](uint8_t* d) { invert(d, Count(roi.width)); });
}

Status Invert32fC1(float* data, int step, Size roi) {
    const auto invert = ActiveRowKernels().invert_f32;
    return ForEachRow(data, step, roi, [&](uint8_t* d) { invert(d, Count(roi.width)); });
}

Status Invert32fC4C(float* channel, int step, Size roi) {
    const auto invert = ActiveRowKernels().invert_every4_f32;
    return ForEachRow(channel, step, roi, [&](uint8_t* d) { invert(d, Count(roi.width)); });
}

}  // namespace imaging
