// The row kernels of the separable resize (see resize.h), as a table chosen
// with the code path (code_path.h). Rows of the filter are floats in work
// buffers of the resize; the source and destination rows are the caller's
// bytes, taken as byte pointers whatever their samples and read and written
// without alignment assumptions (unaligned.h).
//
// Every path sums the taps of one sample in tap order, a product and an
// addition at a time in single precision, so all paths give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/unaligned.h"

namespace imaging {

// Sample i of a row of 8-bit (In = uint8_t) or float (In = float) samples,
// as a float. Float rows may start off 4-byte alignment (a host's buffer or
// row step).
template <class In>
float SampleAt(const uint8_t* row, std::ptrdiff_t i);
template <>
inline float SampleAt<uint8_t>(const uint8_t* row, std::ptrdiff_t i) {
    return static_cast<float>(row[i]);
}
template <>
inline float SampleAt<float>(const uint8_t* row, std::ptrdiff_t i) {
    return detail::LoadF(row + 4 * i);
}

struct ResizeRowKernels {
    // Rows: out pixel j, channel c = sum over k < taps of
    // weights[j * taps + k] * sample (start[j] + k) * channels + c of `row`,
    // from 8-bit or float samples; `row` points at pixel 0 of a row padded
    // on both sides, so start[j] may be negative.
    void (*horizontal_u8_c1)(const uint8_t* row, const int32_t* start, const float* weights, int taps, float* out,
                             std::size_t columns);
    void (*horizontal_u8_c4)(const uint8_t* row, const int32_t* start, const float* weights, int taps, float* out,
                             std::size_t columns);
    void (*horizontal_f32_c1)(const uint8_t* row, const int32_t* start, const float* weights, int taps, float* out,
                              std::size_t columns);
    void (*horizontal_f32_c4)(const uint8_t* row, const int32_t* start, const float* weights, int taps, float* out,
                              std::size_t columns);
    // Columns: sample i = sum over k < taps of weights[k] * rows[k][i], for
    // n samples; stored as floats, or as bytes rounded to the nearest
    // integer (a half to even) and saturated to 0..255.
    void (*vertical_f32)(const float* const* rows, const float* weights, int taps, uint8_t* out, std::size_t n);
    void (*vertical_u8)(const float* const* rows, const float* weights, int taps, uint8_t* out, std::size_t n);
};

const ResizeRowKernels& PlainResizeRowKernels();
// Null when not built for x86-64.
const ResizeRowKernels* Avx2ResizeRowKernels();
// The table of the active code path.
const ResizeRowKernels& ActiveResizeRowKernels();

}  // namespace imaging
