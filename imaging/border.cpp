/*
 * Copies a picture into a larger one and fills the bands around it with the nearest edge pixel.
 * The four entry points differ only in pixel size (1, 4 or 16 bytes) and share ReplicateBorder,
 * which checks both pictures and the placement before writing anything. It then writes each region
 * row with its left and right bands, and finally copies whole bordered rows into the top and
 * bottom bands. Replicate picks a fill kernel by pixel size, and MoveRow copies the region bytes,
 * with memmove where they overlap.
 */
#include "imaging/border.h"

#include <cstring>

#include "imaging/code_path.h"
#include "imaging/region.h"

namespace imaging {

namespace {

using detail::CheckPicture;
using detail::Count;
using detail::Row;

// Sets `pixels` pixels of `bytesPerPixel` bytes each to the pixel at `value`.
void Replicate(const RowKernels& k, uint8_t* dst, const uint8_t* value, std::size_t pixels, int bytesPerPixel) {
    // A band of width zero, such as left = 0, writes nothing.
    if (pixels == 0) return;
    switch (bytesPerPixel) {
        case 1:
            k.fill_u8(dst, value[0], pixels);
            break;
        case 4:
            k.fill_x4(dst, value, pixels);
            break;
        default:
            k.fill_x16(dst, value, pixels);
            break;
    }
}

// Copies a row unless it is already in place; overlapping rows (a picture
// bordered inside its own buffer with another step) move with memmove.
void MoveRow(const RowKernels& k, const uint8_t* src, uint8_t* dst, std::size_t bytes) {
    if (src == dst) return;
    // The byte ranges overlap when each starts before the other ends: with src 100, dst 104 and 16
    // bytes, 100 < 120 and 104 < 116, so memmove is used.
    if (src < dst + bytes && dst < src + bytes)
        std::memmove(dst, src, bytes);
    else
        k.copy_bytes(src, dst, bytes);
}

Status ReplicateBorder(const void* source, int srcStep, Size srcRoi, void* destination, int dstStep, Size dstRoi,
                       int top, int left, int bytesPerPixel) {
    if (source == nullptr || destination == nullptr) return kStatusNullPointer;
    if (const Status status = CheckPicture(source, srcStep, srcRoi); status != kStatusOk) return status;
    if (const Status status = CheckPicture(destination, dstStep, dstRoi); status != kStatusOk) return status;
    // Comparing by subtraction keeps the sums out of the int range: a destination width of 10,
    // left 3 and a source width of 8 give 10 - 3 = 7 < 8, so the call fails with kStatusBorder.
    if (top < 0 || left < 0 || dstRoi.width - left < srcRoi.width || dstRoi.height - top < srcRoi.height)
        return kStatusBorder;

    const RowKernels& k = ActiveRowKernels();
    const auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(destination);
    const std::size_t bpp = Count(bytesPerPixel);
    // The check above keeps this width non-negative: a destination width of 10, left 2 and a
    // source width of 6 give a right band of 2 pixels.
    const std::size_t right = Count(dstRoi.width - left - srcRoi.width);
    const std::size_t regionBytes = Count(srcRoi.width) * bpp;
    const std::size_t rowBytes = Count(dstRoi.width) * bpp;

    // The region's rows with their left and right bands; the top and bottom
    // bands are then whole copies of the first and last of these rows.
    for (int y = 0; y < srcRoi.height; ++y) {
        const uint8_t* s = Row(src, srcStep, y);
        uint8_t* d = Row(dst, dstStep, top + y);
        uint8_t* region = d + Count(left) * bpp;
        // The region goes in first because both side fills read their pixel from the destination
        // row, not from the source.
        MoveRow(k, s, region, regionBytes);
        Replicate(k, d, region, Count(left), bytesPerPixel);
        // The right band repeats the region's last pixel, which starts one pixel before the
        // region's end.
        Replicate(k, region + regionBytes, region + regionBytes - bpp, right, bytesPerPixel);
    }
    const uint8_t* first = Row(dst, dstStep, top);
    const uint8_t* last = Row(dst, dstStep, top + srcRoi.height - 1);
    // The top and bottom bands are copied only after every region row is complete, so the first
    // and last rows already carry their side bands and the corners get the corner pixels.
    for (int y = 0; y < top; ++y) k.copy_bytes(first, Row(dst, dstStep, y), rowBytes);
    for (int y = top + srcRoi.height; y < dstRoi.height; ++y) k.copy_bytes(last, Row(dst, dstStep, y), rowBytes);
    return kStatusOk;
}

}  // namespace

Status CopyReplicateBorder8uC1(const uint8_t* src, int srcStep, Size srcRoi, uint8_t* dst, int dstStep, Size dstRoi,
                               int top, int left) {
    return ReplicateBorder(src, srcStep, srcRoi, dst, dstStep, dstRoi, top, left, 1);
}
Status CopyReplicateBorder8uC4(const uint8_t* src, int srcStep, Size srcRoi, uint8_t* dst, int dstStep, Size dstRoi,
                               int top, int left) {
    return ReplicateBorder(src, srcStep, srcRoi, dst, dstStep, dstRoi, top, left, 4);
}
Status CopyReplicateBorder32fC1(const float* src, int srcStep, Size srcRoi, float* dst, int dstStep, Size dstRoi,
                                int top, int left) {
    // A one-float pixel is four bytes, so it takes the same 4-byte path as 8uC4.
    return ReplicateBorder(src, srcStep, srcRoi, dst, dstStep, dstRoi, top, left, 4);
}
Status CopyReplicateBorder32fC4(const float* src, int srcStep, Size srcRoi, float* dst, int dstStep, Size dstRoi,
                                int top, int left) {
    // Four floats make a 16-byte pixel.
    return ReplicateBorder(src, srcStep, srcRoi, dst, dstStep, dstRoi, top, left, 16);
}

}  // namespace imaging
