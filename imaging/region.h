// Argument checks and row addressing shared by the region kernels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/status.h"

namespace imaging::detail {

// Null pointer, then empty region, then negative step. A step of 0 is
// allowed: every row is then the same row.
inline Status CheckPicture(const void* data, int step, Size roi) {
    if (data == nullptr) return kStatusNullPointer;
    if (roi.width <= 0 || roi.height <= 0) return kStatusSize;
    if (step < 0) return kStatusStep;
    return kStatusOk;
}

inline Status CheckPair(const void* src, int srcStep, const void* dst, int dstStep, Size roi) {
    if (src == nullptr || dst == nullptr) return kStatusNullPointer;
    return CheckPicture(src, srcStep, roi) != kStatusOk ? CheckPicture(src, srcStep, roi)
                                                        : CheckPicture(dst, dstStep, roi);
}

// Row y of a picture, stepping in bytes whatever the sample type.
template <class P>
P* Row(P* base, int step, int y) {
    using Byte = std::conditional_t<std::is_const_v<P>, const uint8_t, uint8_t>;
    return reinterpret_cast<P*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(step) * y);
}

inline std::size_t Count(int n) { return static_cast<std::size_t>(n); }

// Checks one picture, then runs `row(row start)` over every row.
template <class RowFn>
Status ForEachRow(void* data, int step, Size roi, RowFn row) {
    if (const Status status = CheckPicture(data, step, roi); status != kStatusOk) return status;
    auto* d = static_cast<uint8_t*>(data);
    for (int y = 0; y < roi.height; ++y) row(Row(d, step, y));
    return kStatusOk;
}

using PairRowFn = void (*)(const uint8_t* src, uint8_t* dst, std::size_t count);

// Checks both pictures, then runs `row(src row, dst row, count)` over every row.
inline Status ForEachRow(const void* src, int srcStep, void* dst, int dstStep, Size roi, PairRowFn row,
                         std::size_t count) {
    if (const Status status = CheckPair(src, srcStep, dst, dstStep, roi); status != kStatusOk) return status;
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    for (int y = 0; y < roi.height; ++y) row(Row(s, srcStep, y), Row(d, dstStep, y), count);
    return kStatusOk;
}

// The warning status for the flags a float row kernel returned.
inline Status FlagsStatus(unsigned flags) {
    if ((flags & 2u) != 0) return kStatusNegativeRoot;
    return (flags & 1u) != 0 ? kStatusNotFinite : kStatusOk;
}

// Checks one picture, then runs `row(row start)` over every row and
// gathers the warning flags it returns.
template <class RowFn>
Status ForEachRowFlags(void* data, int step, Size roi, RowFn row) {
    if (const Status status = CheckPicture(data, step, roi); status != kStatusOk) return status;
    auto* d = static_cast<uint8_t*>(data);
    unsigned flags = 0;
    for (int y = 0; y < roi.height; ++y) flags |= row(Row(d, step, y));
    return FlagsStatus(flags);
}

// Checks both pictures, then runs `row(src row, dst row)` over every row and
// gathers the warning flags it returns.
template <class RowFn>
Status ForEachRowPairFlags(const void* src, int srcStep, void* dst, int dstStep, Size roi, RowFn row) {
    if (const Status status = CheckPair(src, srcStep, dst, dstStep, roi); status != kStatusOk) return status;
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    unsigned flags = 0;
    for (int y = 0; y < roi.height; ++y) flags |= row(Row(s, srcStep, y), Row(d, dstStep, y));
    return FlagsStatus(flags);
}

}  // namespace imaging::detail
