/*
 * Fills a region with a constant: each function picks a row kernel from ActiveRowKernels once,
 * then hands ForEachRow a lambda that applies it to one row pointer with Count(roi.width). Float
 * values are turned into byte or bit patterns first, so the fills move exact bits, negative zero
 * included. The channel forms write sample 0 of each four-sample pixel, counted from a pointer
 * already moved to the channel.
 */
#include "imaging/set.h"

#include <cstring>

#include "imaging/code_path.h"
#include "imaging/region.h"

namespace imaging {

namespace {

using detail::Count;
using detail::ForEachRow;

// Reinterprets the float's bits without conversion, e.g. 1.0f gives 0x3F800000.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

Status Set8uC4(const uint8_t value[4], uint8_t* dst, int dstStep, Size roi) {
    if (value == nullptr) return kStatusNullPointer;
    const uint8_t pattern[4] = {value[0], value[1], value[2], value[3]};
    const auto fill = ActiveRowKernels().fill_x4;
    return ForEachRow(dst, dstStep, roi, [&](uint8_t* d) { fill(d, pattern, Count(roi.width)); });
}

Status Set32fC4(const float value[4], float* dst, int dstStep, Size roi) {
    if (value == nullptr) return kStatusNullPointer;
    uint8_t pattern[16];
    // Four floats fill the 16-byte pattern, so fill_x16 repeats the whole pixel.
    std::memcpy(pattern, value, sizeof pattern);
    const auto fill = ActiveRowKernels().fill_x16;
    return ForEachRow(dst, dstStep, roi, [&](uint8_t* d) { fill(d, pattern, Count(roi.width)); });
}

Status Set8uC1(uint8_t value, uint8_t* dst, int dstStep, Size roi) {
    const auto fill = ActiveRowKernels().fill_u8;
    return ForEachRow(dst, dstStep, roi, [&](uint8_t* d) { fill(d, value, Count(roi.width)); });
}

Status Set32fC1(float value, float* dst, int dstStep, Size roi) {
    uint8_t pattern[4];
    // A one-channel float pixel is 4 bytes, so fill_x4 repeats the float's own bytes.
    std::memcpy(pattern, &value, sizeof pattern);
    const auto fill = ActiveRowKernels().fill_x4;
    return ForEachRow(dst, dstStep, roi, [&](uint8_t* d) { fill(d, pattern, Count(roi.width)); });
}

Status Set8uC4C(uint8_t value, uint8_t* dstChannel, int dstStep, Size roi) {
    const auto set = ActiveRowKernels().set_every4_u8;
    return ForEachRow(dstChannel, dstStep, roi, [&](uint8_t* d) { set(d, value, Count(roi.width)); });
}

Status Set32fC4C(float value, float* dstChannel, int dstStep, Size roi) {
    const uint32_t word = Bits(value);
    const auto set = ActiveRowKernels().set_every4_u32;
    return ForEachRow(dstChannel, dstStep, roi, [&](uint8_t* d) { set(d, word, Count(roi.width)); });
}

}  // namespace imaging
