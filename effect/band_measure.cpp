#include "effect/band_measure.h"

#include <cstddef>
#include <cstring>

namespace effect {

namespace {

// Offsets of R, G and B in samples.
struct Layout {
    int r, g, b;
};
constexpr Layout LayoutOf(SampleOrder order) { return order == SampleOrder::BGRA ? Layout{2, 1, 0} : Layout{1, 2, 3}; }

// Sum of the luma of one 8-bit row, exact. The pixel word is read whole so
// the loop vectorises; the byte order of the word is little-endian.
template <int kShiftR, int kShiftG, int kShiftB>
uint64_t RowLumaSum8u(const uint8_t* row, int width) {
    uint64_t total = 0;
    // A 32-bit sum holds 2^16 lumas of at most 255 without overflow.
    constexpr int kBlock = 1 << 16;
    for (int start = 0; start < width; start += kBlock) {
        const int end = width - start < kBlock ? width : start + kBlock;
        uint32_t sum = 0;
        for (int x = start; x < end; ++x) {
            uint32_t word;
            std::memcpy(&word, row + static_cast<ptrdiff_t>(x) * 4, 4);
            const uint32_t r = (word >> kShiftR) & 0xFF;
            const uint32_t g = (word >> kShiftG) & 0xFF;
            const uint32_t b = (word >> kShiftB) & 0xFF;
            sum += Luma8u(r, g, b);
        }
        total += sum;
    }
    return total;
}

double RowLumaSum32f(const float* row, const Layout layout, int width) {
    double sum = 0.0;
    for (int x = 0; x < width; ++x) {
        const float* pixel = row + static_cast<ptrdiff_t>(x) * 4;
        sum += static_cast<double>(Luma32f(pixel[layout.r], pixel[layout.g], pixel[layout.b]));
    }
    return sum;
}

// Divides the band sums by their normalisers and narrows them to float.
Intensities Normalise(const double sums[4], int width, int q) {
    const double outer = static_cast<double>(width) * 1.5 * q;
    const double inner = (static_cast<double>(width) + width) * q;
    Intensities bands;
    bands[0] = static_cast<float>(sums[0] / outer);
    bands[1] = static_cast<float>(sums[1] / inner);
    bands[2] = static_cast<float>(sums[2] / inner);
    bands[3] = static_cast<float>(sums[3] / outer);
    return bands;
}

// Frames under 4 rows: q is 0 and the weights divide by it, so 0 x inf and
// inf - inf decide which bands are NaN. Those are summed pixel by pixel, as
// the measure is defined, so the NaNs fall exactly where they would.
template <class Sample, class LumaOf>
Intensities MeasureDegenerate(const Sample* buffer, int pixelSpan, int width, int height, LumaOf luma_of) {
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (int r = 0; r < height; ++r) {
        double weights[4];
        RowWeights(r, height, 0, weights);
        const Sample* row = buffer + static_cast<ptrdiff_t>(r) * pixelSpan * 4;
        for (int x = 0; x < width; ++x) {
            const double y = luma_of(row + static_cast<ptrdiff_t>(x) * 4);
            for (int b = 0; b < 4; ++b) sums[b] += y * weights[b];
        }
    }
    return Normalise(sums, width, 0);
}

// The common walk: per row, the exact luma sum times each band's weight.
// Summing a row first and weighting it once agrees with the per-pixel sum
// to well within a unit in the last place of the float result.
template <class Sample, class RowSum>
Intensities MeasureRows(const Sample* buffer, int pixelSpan, int width, int height, RowSum row_sum) {
    const int q = height / 4;
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (int r = 0; r < height; ++r) {
        const double y = row_sum(buffer + static_cast<ptrdiff_t>(r) * pixelSpan * 4, width);
        double weights[4];
        RowWeights(r, height, q, weights);
        for (int b = 0; b < 4; ++b) sums[b] += y * weights[b];
    }
    return Normalise(sums, width, q);
}

}  // namespace

void RowWeights(int row, int height, int q, double weights[4]) {
    const double r = row;
    const double dq = q;
    if (row < q) {
        weights[0] = 1.0;
        weights[1] = r / dq;
        weights[2] = 0.0;
        weights[3] = 0.0;
    } else if (row < 2 * q) {
        weights[0] = (2.0 * dq - r) / dq;
        weights[1] = 1.0;
        weights[2] = (r - dq) / dq;
        weights[3] = 0.0;
    } else if (row < 3 * q) {
        weights[0] = 0.0;
        weights[1] = (3.0 * dq - r) / dq;
        weights[2] = 1.0;
        weights[3] = (r - 2.0 * dq) / dq;
    } else {
        weights[0] = 0.0;
        weights[1] = 0.0;
        weights[2] = (static_cast<double>(height) - r) / dq;
        weights[3] = 1.0;
    }
}

Intensities MeasureBands8u(const uint8_t* buffer, SampleOrder order, int pixelSpan, int width, int height) {
    if (buffer == nullptr) return Intensities{};
    const Layout layout = LayoutOf(order);
    if (height / 4 == 0) {
        return MeasureDegenerate(buffer, pixelSpan, width, height, [layout](const uint8_t* p) {
            return static_cast<double>(Luma8u(p[layout.r], p[layout.g], p[layout.b]));
        });
    }
    if (order == SampleOrder::BGRA)
        return MeasureRows(buffer, pixelSpan, width, height, [](const uint8_t* row, int w) {
            return static_cast<double>(RowLumaSum8u<16, 8, 0>(row, w));
        });
    return MeasureRows(buffer, pixelSpan, width, height,
                       [](const uint8_t* row, int w) { return static_cast<double>(RowLumaSum8u<8, 16, 24>(row, w)); });
}

Intensities MeasureBands32f(const float* buffer, SampleOrder order, int pixelSpan, int width, int height) {
    if (buffer == nullptr) return Intensities{};
    const Layout layout = LayoutOf(order);
    if (height / 4 == 0) {
        return MeasureDegenerate(buffer, pixelSpan, width, height, [layout](const float* p) {
            return static_cast<double>(Luma32f(p[layout.r], p[layout.g], p[layout.b]));
        });
    }
    return MeasureRows(buffer, pixelSpan, width, height,
                       [layout](const float* row, int w) { return RowLumaSum32f(row, layout, w); });
}

}  // namespace effect
