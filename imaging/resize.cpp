#include "imaging/resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

#include "imaging/region.h"
#include "imaging/resize_kernels.h"

namespace imaging {

namespace {

using detail::Count;
using detail::Row;

int TapsOf(Interpolation interpolation) {
    switch (interpolation) {
        case Interpolation::Nearest:
            return 1;
        case Interpolation::Linear:
            return 2;
        case Interpolation::Cubic:
            return 4;
        case Interpolation::Lanczos3:
            return 6;
    }
    return 2;
}

// Pixels of replicated edge on each side of a widened source row: the taps
// of a written pixel reach at most three pixels past either edge.
constexpr std::size_t kPad = 4;

double Sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// Lanczos-3 at distance d; exactly 0 at every non-zero whole distance, so
// that a sample position on a pixel centre copies that pixel.
double Lanczos3(double d) {
    if (std::fabs(d) >= 3.0) return 0.0;
    if (d != 0.0 && d == std::nearbyint(d)) return 0.0;
    return Sinc(d) * Sinc(d / 3.0);
}

// One axis of the mapping: the written destination indices [first, first +
// count), and for each its first source tap and the tap weights.
struct Axis {
    int first = 0;
    int count = 0;
    std::vector<int32_t> start;
    std::vector<float> weights;
};

// Destination pixel x is written when its centre maps into the source:
// 0 <= (x + 0.5 - shift) / factor < size, that is
// ceil(shift - 0.5) <= x < ceil(shift + size * factor - 0.5).
void WrittenRange(int size, int dstSize, double factor, double shift, Axis& axis) {
    const auto bound = [dstSize](double v) {
        return static_cast<int>(std::clamp(std::ceil(v), 0.0, static_cast<double>(dstSize)));
    };
    axis.first = bound(shift - 0.5);
    axis.count = std::max(0, bound(shift + size * factor - 0.5) - axis.first);
}

void BuildAxis(int size, double factor, double shift, Interpolation interpolation, Axis& axis) {
    const int taps = TapsOf(interpolation);
    axis.start.resize(Count(axis.count));
    axis.weights.resize(Count(axis.count) * Count(taps));
    for (int j = 0; j < axis.count; ++j) {
        const double x = (axis.first + j + 0.5 - shift) / factor - 0.5;
        float* w = axis.weights.data() + Count(j) * Count(taps);
        if (interpolation == Interpolation::Nearest) {
            axis.start[Count(j)] = static_cast<int32_t>(std::clamp(std::floor(x + 0.5), 0.0, size - 1.0));
            w[0] = 1.0f;
            continue;
        }
        // The taps centre on floor(x); a position that rounding put just
        // outside the reach of the padding is moved back into it, and the
        // weights below follow the taps actually used.
        const double pad = static_cast<double>(kPad);
        const double first = std::clamp(std::floor(x) - (taps / 2 - 1), -pad, size + pad - taps);
        const int s = static_cast<int>(first);
        axis.start[Count(j)] = s;
        switch (interpolation) {
            case Interpolation::Linear: {
                const double t = x - s;
                w[0] = static_cast<float>(1.0 - t);
                w[1] = static_cast<float>(t);
                break;
            }
            case Interpolation::Cubic: {
                const double t = x - (s + 1);
                w[0] = static_cast<float>(-t * (t - 1) * (t - 2) / 6);
                w[1] = static_cast<float>((t + 1) * (t - 1) * (t - 2) / 2);
                w[2] = static_cast<float>(-(t + 1) * t * (t - 2) / 2);
                w[3] = static_cast<float>((t + 1) * t * (t - 1) / 6);
                break;
            }
            default: {
                double l[6];
                double sum = 0.0;
                for (int k = 0; k < 6; ++k) sum += l[k] = Lanczos3(s + k - x);
                if (sum == 0.0) {  // only for a position far outside the taps
                    std::fill(l, l + 6, 0.0);
                    l[std::clamp(static_cast<int>(std::nearbyint(x)) - s, 0, 5)] = sum = 1.0;
                }
                for (int k = 0; k < 6; ++k) w[k] = static_cast<float>(l[k] / sum);
                break;
            }
        }
    }
}

// The source's pixel type: bytes per sample and channels per pixel.
struct Layout {
    bool bytes;  // 8-bit samples, else floats
    int channels;
    int PixelBytes() const { return (bytes ? 1 : 4) * channels; }
};

Status CheckResize(const void* src, Size srcSize, int srcStep, const void* dst, int dstStep, Size dstSize,
                   ResizeMapping m) {
    if (src == nullptr || dst == nullptr) return kStatusNullPointer;
    if (srcSize.width <= 0 || srcSize.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0) return kStatusSize;
    if (srcStep < 0 || dstStep < 0) return kStatusStep;
    for (const double v : {m.xFactor, m.yFactor, m.xShift, m.yShift})
        if (!std::isfinite(v)) return kStatusResizeMapping;
    if (m.xFactor <= 0.0 || m.yFactor <= 0.0) return kStatusResizeMapping;
    return kStatusOk;
}

// Nearest neighbour moves whole pixels of B bytes; a destination row that
// takes the same source row as the one above it is a copy of that row.
template <std::size_t B>
void ResizeNearest(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, const Axis& xs, const Axis& ys) {
    const std::size_t rowBytes = Count(xs.count) * B;
    const int32_t* columns = xs.start.data();
    for (int j = 0; j < ys.count; ++j) {
        uint8_t* out = Row(dst, dstStep, ys.first + j) + Count(xs.first) * B;
        if (j > 0 && ys.start[Count(j)] == ys.start[Count(j) - 1]) {
            std::memcpy(out, Row(dst, dstStep, ys.first + j - 1) + Count(xs.first) * B, rowBytes);
            continue;
        }
        const uint8_t* in = Row(src, srcStep, ys.start[Count(j)]);
        for (int i = 0; i < xs.count; ++i) std::memcpy(out + Count(i) * B, in + Count(columns[i]) * B, B);
    }
}

// The separable filter: each source row that some destination row needs is
// filtered along the row once, into a ring of `taps` filtered rows (the rows
// of one destination row are consecutive, clamped, so they never share a
// slot); each destination row is then the weighted sum of its rows from the
// ring. Columns whose taps all lie in the row read the source row in place;
// those near an edge read small copies of the row's ends with the edge
// pixels repeated.
void ResizeSeparable(const uint8_t* src, Size srcSize, int srcStep, uint8_t* dst, int dstStep, const Axis& xs,
                     const Axis& ys, int taps, Layout layout) {
    const ResizeRowKernels& k = ActiveResizeRowKernels();
    const int width = srcSize.width;
    const std::size_t bpp = Count(layout.PixelBytes());
    const std::size_t channels = Count(layout.channels);
    const std::size_t columns = Count(xs.count);
    const std::size_t outSamples = columns * channels;
    std::vector<float> ring(Count(taps) * outSamples);
    std::vector<int> ringRow(Count(taps), -1);

    // Columns [0, left) reach before the row, [right, columns) past it.
    std::size_t left = 0, right = columns;
    while (left < columns && xs.start[left] < 0) ++left;
    while (right > left && xs.start[right - 1] + taps > width) --right;
    // The left copy holds pixels -kPad .. taps, the right copy pixels
    // width - taps - 1 .. width + kPad - 1, both as far as the taps of an
    // edge column reach; the right columns' first taps are counted from it.
    const int leftFirst = -static_cast<int>(kPad), rightFirst = width - taps - 1;
    const int edgePixels = static_cast<int>(kPad) + taps + 1;
    std::vector<uint8_t> leftCopy(Count(edgePixels) * bpp), rightCopy(Count(edgePixels) * bpp);
    std::vector<int32_t> rightStart(xs.start.begin() + static_cast<std::ptrdiff_t>(right), xs.start.end());
    for (int32_t& first : rightStart) first -= rightFirst;
    const auto copyEnd = [&](const uint8_t* in, int first, uint8_t* copy) {
        for (int p = 0; p < edgePixels; ++p)
            std::memcpy(copy + Count(p) * bpp, in + Count(std::clamp(first + p, 0, width - 1)) * bpp, bpp);
    };

    const auto filter = [&](const uint8_t* pixel0, const int32_t* start, std::size_t from, std::size_t count,
                            float* out) {
        if (count == 0) return;
        const float* weights = xs.weights.data() + from * Count(taps);
        out += from * channels;
        if (layout.bytes)
            (layout.channels == 4 ? k.horizontal_u8_c4 : k.horizontal_u8_c1)(pixel0, start, weights, taps, out, count);
        else
            (layout.channels == 4 ? k.horizontal_f32_c4 : k.horizontal_f32_c1)(pixel0, start, weights, taps, out,
                                                                               count);
    };

    const auto filteredRow = [&](int r) -> const float* {
        const std::size_t slot = Count(r % taps);
        float* out = ring.data() + slot * outSamples;
        if (ringRow[slot] == r) return out;
        const uint8_t* in = Row(src, srcStep, r);
        if (left > 0) {
            copyEnd(in, leftFirst, leftCopy.data());
            filter(leftCopy.data() + kPad * bpp, xs.start.data(), 0, left, out);
        }
        filter(in, xs.start.data() + left, left, right - left, out);
        if (right < columns) {
            copyEnd(in, rightFirst, rightCopy.data());
            filter(rightCopy.data(), rightStart.data(), right, columns - right, out);
        }
        ringRow[slot] = r;
        return out;
    };

    const float* rows[8];
    for (int j = 0; j < ys.count; ++j) {
        for (int t = 0; t < taps; ++t) rows[t] = filteredRow(std::clamp(ys.start[Count(j)] + t, 0, srcSize.height - 1));
        const float* weights = ys.weights.data() + Count(j) * Count(taps);
        uint8_t* out = Row(dst, dstStep, ys.first + j) + Count(xs.first) * bpp;
        (layout.bytes ? k.vertical_u8 : k.vertical_f32)(rows, weights, taps, out, outSamples);
    }
}

Status Resize(const void* src, Size srcSize, int srcStep, void* dst, int dstStep, Size dstSize, ResizeMapping m,
              Interpolation interpolation, Layout layout) {
    if (const Status status = CheckResize(src, srcSize, srcStep, dst, dstStep, dstSize, m); status != kStatusOk)
        return status;
    try {
        Axis xs, ys;
        WrittenRange(srcSize.width, dstSize.width, m.xFactor, m.xShift, xs);
        WrittenRange(srcSize.height, dstSize.height, m.yFactor, m.yShift, ys);
        if (xs.count == 0 || ys.count == 0) return kStatusNoOverlap;
        BuildAxis(srcSize.width, m.xFactor, m.xShift, interpolation, xs);
        BuildAxis(srcSize.height, m.yFactor, m.yShift, interpolation, ys);
        const auto* s = static_cast<const uint8_t*>(src);
        auto* d = static_cast<uint8_t*>(dst);
        if (interpolation == Interpolation::Nearest) {
            switch (layout.PixelBytes()) {
                case 1:
                    ResizeNearest<1>(s, srcStep, d, dstStep, xs, ys);
                    break;
                case 4:
                    ResizeNearest<4>(s, srcStep, d, dstStep, xs, ys);
                    break;
                default:
                    ResizeNearest<16>(s, srcStep, d, dstStep, xs, ys);
                    break;
            }
        } else {
            ResizeSeparable(s, srcSize, srcStep, d, dstStep, xs, ys, TapsOf(interpolation), layout);
        }
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    return kStatusOk;
}

}  // namespace

Status ResizeSqrPixel8uC1(const uint8_t* src, Size srcSize, int srcStep, uint8_t* dst, int dstStep, Size dstSize,
                          ResizeMapping mapping, Interpolation interpolation) {
    return Resize(src, srcSize, srcStep, dst, dstStep, dstSize, mapping, interpolation, {true, 1});
}
Status ResizeSqrPixel8uC4(const uint8_t* src, Size srcSize, int srcStep, uint8_t* dst, int dstStep, Size dstSize,
                          ResizeMapping mapping, Interpolation interpolation) {
    return Resize(src, srcSize, srcStep, dst, dstStep, dstSize, mapping, interpolation, {true, 4});
}
Status ResizeSqrPixel32fC1(const void* src, Size srcSize, int srcStep, void* dst, int dstStep, Size dstSize,
                           ResizeMapping mapping, Interpolation interpolation) {
    return Resize(src, srcSize, srcStep, dst, dstStep, dstSize, mapping, interpolation, {false, 1});
}
Status ResizeSqrPixel32fC4(const void* src, Size srcSize, int srcStep, void* dst, int dstStep, Size dstSize,
                           ResizeMapping mapping, Interpolation interpolation) {
    return Resize(src, srcSize, srcStep, dst, dstStep, dstSize, mapping, interpolation, {false, 4});
}

}  // namespace imaging
