// The reference loops of the resize: one sample at a time, taps in order.
#include <algorithm>
#include <cmath>

#include "imaging/code_path.h"
#include "imaging/resize_kernels.h"

namespace imaging {

namespace {

// Column j reads taps consecutive source pixels from pixel start[j], weighted by the j-th run of
// taps weights. Example: C = 4, start[j] = 10, taps = 3 reads samples 40 + c, 44 + c and 48 + c.
template <int C, class In>
void Horizontal(const uint8_t* row, const int32_t* start, const float* weights, int taps, float* out,
                std::size_t columns) {
    for (std::size_t j = 0; j < columns; ++j) {
        const float* w = weights + j * static_cast<std::size_t>(taps);
        const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(start[j]) * C;
        for (int c = 0; c < C; ++c) {
            // Starting from the first product and adding taps in order fixes the float rounding
            // sequence; taps must be at least 1.
            float acc = w[0] * SampleAt<In>(row, p + c);
            for (int k = 1; k < taps; ++k) acc = acc + w[k] * SampleAt<In>(row, p + k * C + c);
            out[j * C + c] = acc;
        }
    }
}

float Sum(const float* const* rows, const float* weights, int taps, std::size_t i) {
    float acc = weights[0] * rows[0][i];
    for (int k = 1; k < taps; ++k) acc = acc + weights[k] * rows[k][i];
    return acc;
}

// Each sum is stored as 4 bytes through StoreF, so out needs no alignment.
void VerticalF32(const float* const* rows, const float* weights, int taps, uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) detail::StoreF(out + 4 * i, Sum(rows, weights, taps, i));
}

void VerticalU8(const float* const* rows, const float* weights, int taps, uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // Clamped first so that the conversion stays defined; the rounding
        // is the processor's default, to nearest with halves to even.
        const float v = std::clamp(Sum(rows, weights, taps, i), -1.0f, 256.0f);
        // -1 and 256 round to themselves and the outer clamp maps them to 0 and 255; 255.6 becomes
        // 256, then 255.
        out[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::nearbyint(v)), 0, 255));
    }
}

// Entries are positional, so their order must match the fields of ResizeRowKernels.
const ResizeRowKernels kPlain = {Horizontal<1, uint8_t>,
                                 Horizontal<4, uint8_t>,
                                 Horizontal<1, float>,
                                 Horizontal<4, float>,
                                 VerticalF32,
                                 VerticalU8};

}  // namespace

const ResizeRowKernels& PlainResizeRowKernels() { return kPlain; }

const ResizeRowKernels& ActiveResizeRowKernels() {
    // The AVX2 table is dereferenced only when ActiveCodePath reports Avx2.
    return ActiveCodePath() == CodePath::Avx2 ? *Avx2ResizeRowKernels() : PlainResizeRowKernels();
}

}  // namespace imaging
