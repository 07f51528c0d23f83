#include "effect/band_measure.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "imaging/code_path.h"

namespace effect {

namespace {

// Offsets of R, G and B in samples.
struct Layout {
    int r, g, b;
};
constexpr Layout LayoutOf(SampleOrder order) { return order == SampleOrder::BGRA ? Layout{2, 1, 0} : Layout{1, 2, 3}; }

// Row sums of 8-bit luma, exact. The plain loop is the reference; the
// vector forms compute the same integers: with the pixel's bytes split into
// its even and odd bytes as 16-bit words, one multiply-add of each against
// the layout's coefficients gives 76 R + 149 G + 30 B per pixel.
//
// A 32-bit lane holds 2^16 lumas of at most 255 without overflow, so long
// rows are summed in blocks of that many pixels.
constexpr int kBlock = 1 << 16;

// Coefficients of the even bytes (0 and 2) and odd bytes (1 and 3).
struct Coefficients {
    int16_t even0, even2, odd1, odd3;
};
constexpr Coefficients CoefficientsOf(SampleOrder order) {
    return order == SampleOrder::BGRA ? Coefficients{30, 76, 149, 0} : Coefficients{0, 149, 76, 30};
}

// Where a row's bytes go besides being measured: one or two destinations
// (the second may be null).
struct RowTargets {
    uint8_t* first;
    uint8_t* second;
    RowTargets At(int pixel) const {
        const ptrdiff_t offset = static_cast<ptrdiff_t>(pixel) * 4;
        return {first + offset, second != nullptr ? second + offset : nullptr};
    }
};

// Row sums that, with kCopy, also copy the row's width x 4 bytes to the
// targets from the registers they were loaded into, so the row is read once
// for all. The vector forms write with streaming stores once the targets
// are 16-byte aligned (targets read only later are then neither read in
// first nor left in the caches), and with plain stores when the targets
// never align together.
template <bool kCopy>
uint64_t RowLumaSumPlain(const uint8_t* row, RowTargets to, const Layout layout, int width) {
    if constexpr (kCopy) {
        if (width > 0) {
            std::memmove(to.first, row, static_cast<size_t>(width) * 4);
            if (to.second != nullptr) std::memmove(to.second, row, static_cast<size_t>(width) * 4);
        }
    }
    uint64_t total = 0;
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = row + static_cast<ptrdiff_t>(x) * 4;
        total += Luma8u(p[layout.r], p[layout.g], p[layout.b]);
    }
    return total;
}

// Pixels to copy one by one before the targets are 16-byte aligned; -1 when
// they never are together.
int PixelsBeforeAligned(RowTargets to, int width) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(to.first);
    if ((first & 3) != 0) return -1;
    if (to.second != nullptr && ((reinterpret_cast<uintptr_t>(to.second) - first) & 15) != 0) return -1;
    return std::min(width, static_cast<int>(((16 - (first & 15)) & 15) / 4));
}

// With kCopy, copies and sums the pixels before the targets align for
// streaming stores, advancing x and total; true when they align, so the
// vector loop may stream.
template <bool kCopy>
bool CopyHead(const uint8_t* row, RowTargets to, SampleOrder order, int width, int& x, uint64_t& total) {
    if constexpr (!kCopy) return false;
    const int head = PixelsBeforeAligned(to, width);
    if (head < 0) return false;
    total += RowLumaSumPlain<true>(row, to, LayoutOf(order), head);
    x = head;
    return true;
}

template <bool kCopy>
uint64_t RowLumaSumSse2(const uint8_t* row, RowTargets to, SampleOrder order, int width) {
    const Coefficients c = CoefficientsOf(order);
    const __m128i evenCoefficients =
        _mm_set_epi16(c.even2, c.even0, c.even2, c.even0, c.even2, c.even0, c.even2, c.even0);
    const __m128i oddCoefficients = _mm_set_epi16(c.odd3, c.odd1, c.odd3, c.odd1, c.odd3, c.odd1, c.odd3, c.odd1);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    uint64_t total = 0;
    int x = 0;
    const bool stream = CopyHead<kCopy>(row, to, order, width, x, total);
    const auto store = [&stream](uint8_t* target, __m128i pixels) {
        auto* out = reinterpret_cast<__m128i*>(target);
        stream ? _mm_stream_si128(out, pixels) : _mm_storeu_si128(out, pixels);
    };
    while (width - x >= 4) {
        const int end = x + std::min(kBlock, (width - x) & ~3);
        __m128i sum = _mm_setzero_si128();
        for (; x < end; x += 4) {
            const __m128i pixels =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<ptrdiff_t>(x) * 4));
            if constexpr (kCopy) {
                const RowTargets at = to.At(x);
                store(at.first, pixels);
                if (at.second != nullptr) store(at.second, pixels);
            }
            const __m128i even = _mm_and_si128(pixels, lowBytes);
            const __m128i odd = _mm_srli_epi16(pixels, 8);
            const __m128i weighted =
                _mm_add_epi32(_mm_madd_epi16(even, evenCoefficients), _mm_madd_epi16(odd, oddCoefficients));
            sum = _mm_add_epi32(sum, _mm_srli_epi32(weighted, 8));
        }
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
        total += uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    }
    return total + RowLumaSumPlain<kCopy>(row + static_cast<ptrdiff_t>(x) * 4, kCopy ? to.At(x) : to, LayoutOf(order),
                                          width - x);
}

template <bool kCopy>
__attribute__((target("avx2"))) uint64_t RowLumaSumAvx2(const uint8_t* row, RowTargets to, SampleOrder order,
                                                        int width) {
    const Coefficients c = CoefficientsOf(order);
    const __m256i evenCoefficients = _mm256_set1_epi32(
        static_cast<int32_t>(static_cast<uint16_t>(c.even0) | (uint32_t{static_cast<uint16_t>(c.even2)} << 16)));
    const __m256i oddCoefficients = _mm256_set1_epi32(
        static_cast<int32_t>(static_cast<uint16_t>(c.odd1) | (uint32_t{static_cast<uint16_t>(c.odd3)} << 16)));
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    uint64_t total = 0;
    int x = 0;
    const bool stream = CopyHead<kCopy>(row, to, order, width, x, total);
    const auto store = [&stream](uint8_t * target, __m256i pixels) __attribute__((target("avx2"))) {
        if (stream) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(target), _mm256_castsi256_si128(pixels));
            _mm_stream_si128(reinterpret_cast<__m128i*>(target + 16), _mm256_extracti128_si256(pixels, 1));
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), pixels);
        }
    };
    while (width - x >= 8) {
        const int end = x + std::min(kBlock, (width - x) & ~7);
        __m256i sum = _mm256_setzero_si256();
        for (; x < end; x += 8) {
            const __m256i pixels =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + static_cast<ptrdiff_t>(x) * 4));
            if constexpr (kCopy) {
                const RowTargets at = to.At(x);
                store(at.first, pixels);
                if (at.second != nullptr) store(at.second, pixels);
            }
            const __m256i even = _mm256_and_si256(pixels, lowBytes);
            const __m256i odd = _mm256_srli_epi16(pixels, 8);
            const __m256i weighted =
                _mm256_add_epi32(_mm256_madd_epi16(even, evenCoefficients), _mm256_madd_epi16(odd, oddCoefficients));
            sum = _mm256_add_epi32(sum, _mm256_srli_epi32(weighted, 8));
        }
        alignas(32) uint32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
        for (uint32_t lane : lanes) total += lane;
    }
    // The tail runs SSE code: with the upper halves of the vector registers
    // cleared first, neither it nor the caller after it pays for mixing the
    // two kinds of code (the compiler does not always clear them here).
    _mm256_zeroupper();
    return total + RowLumaSumSse2<kCopy>(row + static_cast<ptrdiff_t>(x) * 4, kCopy ? to.At(x) : to, order, width - x);
}

using RowLumaSum8u = uint64_t (*)(const uint8_t* row, RowTargets to, SampleOrder order, int width);

template <bool kCopy>
uint64_t RowLumaSumReference(const uint8_t* row, RowTargets to, SampleOrder order, int width) {
    return RowLumaSumPlain<kCopy>(row, to, LayoutOf(order), width);
}

std::atomic<bool> s_bReferencePath{false};

// Follows the code path the imaging kernels chose once at load (SSE2, which
// every x86_64 processor has, until then), so one choice made in start-up
// order governs every vectorised loop of the bundle.
template <bool kCopy>
RowLumaSum8u ActiveRowLumaSum() {
    if (s_bReferencePath.load(std::memory_order_relaxed)) return RowLumaSumReference<kCopy>;
    return imaging::ActiveCodePath() == imaging::CodePath::Avx2 ? RowLumaSumAvx2<kCopy> : RowLumaSumSse2<kCopy>;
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
Intensities MeasureDegenerate(const Sample* buffer, int pixelSpan, int width, int height, LumaOf luma_of,
                              const RowsRead& rowsRead) {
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
    if (rowsRead && height > 0) rowsRead(0, height);
    return Normalise(sums, width, 0);
}

// Rows per strip told to RowsRead: about 32 KB, what the first-level data
// cache holds, so a strip is still there when the caller copies it.
int StripRows(int pixelSpan, int sampleBytes) {
    const long rowBytes = std::abs(static_cast<long>(pixelSpan)) * 4 * sampleBytes;
    return static_cast<int>(std::max(1L, (32L << 10) / std::max(1L, rowBytes)));
}

// The common walk: per row, the exact luma sum times each band's weight.
// Summing a row first and weighting it once agrees with the per-pixel sum
// to well within a unit in the last place of the float result.
template <class Sample, class RowSum>
Intensities MeasureRows(const Sample* buffer, int pixelSpan, int width, int height, RowSum row_sum,
                        const RowsRead& rowsRead) {
    const int q = height / 4;
    const int strip = rowsRead ? StripRows(pixelSpan, sizeof(Sample)) : height;
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (int first = 0; first < height; first += strip) {
        const int end = std::min(height, first + strip);
        for (int r = first; r < end; ++r) {
            const double y = row_sum(buffer + static_cast<ptrdiff_t>(r) * pixelSpan * 4, width, r);
            double weights[4];
            RowWeights(r, height, q, weights);
            for (int b = 0; b < 4; ++b) sums[b] += y * weights[b];
        }
        if (rowsRead) rowsRead(first, end - first);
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

Intensities MeasureBands8u(const uint8_t* buffer, SampleOrder order, int pixelSpan, int width, int height,
                           const RowsRead& rowsRead) {
    if (buffer == nullptr) return Intensities{};
    const Layout layout = LayoutOf(order);
    if (height / 4 == 0) {
        return MeasureDegenerate(
            buffer, pixelSpan, width, height,
            [layout](const uint8_t* p) { return static_cast<double>(Luma8u(p[layout.r], p[layout.g], p[layout.b])); },
            rowsRead);
    }
    const RowLumaSum8u row_luma_sum = ActiveRowLumaSum<false>();
    return MeasureRows(
        buffer, pixelSpan, width, height,
        [order, row_luma_sum](const uint8_t* row, int w, int) {
            return static_cast<double>(row_luma_sum(row, RowTargets{}, order, w));
        },
        rowsRead);
}

Intensities MeasureBands8uAndCopy(const uint8_t* buffer, SampleOrder order, int pixelSpan, int width, int height,
                                  uint8_t* dst, int dstStep, int dstRows, uint8_t* second, int secondStep) {
    if (buffer == nullptr) return Intensities{};
    const auto targets = [=](int r) {
        return RowTargets{r < dstRows ? dst + static_cast<ptrdiff_t>(r) * dstStep : nullptr,
                          second != nullptr ? second + static_cast<ptrdiff_t>(r) * secondStep : nullptr};
    };
    const RowLumaSum8u row_luma_sum = ActiveRowLumaSum<false>();
    const RowLumaSum8u row_luma_sum_copy = ActiveRowLumaSum<true>();
    // A row with one target left puts it first.
    const auto sum_row = [&](const uint8_t* row, int w, int r) {
        RowTargets to = targets(r);
        if (to.first == nullptr) std::swap(to.first, to.second);
        return static_cast<double>(to.first != nullptr ? row_luma_sum_copy(row, to, order, w)
                                                       : row_luma_sum(row, to, order, w));
    };
    if (height / 4 == 0) {
        for (int r = 0; r < height; ++r) sum_row(buffer + static_cast<ptrdiff_t>(r) * pixelSpan * 4, width, r);
        return MeasureBands8u(buffer, order, pixelSpan, width, height);
    }
    const Intensities bands = MeasureRows(buffer, pixelSpan, width, height, sum_row, {});
    _mm_sfence();  // the streaming stores are complete before anyone reads the targets
    return bands;
}

Intensities MeasureBands32f(const float* buffer, SampleOrder order, int pixelSpan, int width, int height,
                            const RowsRead& rowsRead) {
    if (buffer == nullptr) return Intensities{};
    const Layout layout = LayoutOf(order);
    if (height / 4 == 0) {
        return MeasureDegenerate(
            buffer, pixelSpan, width, height,
            [layout](const float* p) { return static_cast<double>(Luma32f(p[layout.r], p[layout.g], p[layout.b])); },
            rowsRead);
    }
    return MeasureRows(
        buffer, pixelSpan, width, height,
        [layout](const float* row, int w, int) { return RowLumaSum32f(row, layout, w); }, rowsRead);
}

void UseReferenceBandMeasure(bool reference) { s_bReferencePath.store(reference, std::memory_order_relaxed); }

}  // namespace effect
