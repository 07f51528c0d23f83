// Value-changing row kernels for processors with AVX2. Each function carries
// the target attribute itself, so the rest of the library stays runnable on
// any x86-64 processor; this table is only chosen after the processor
// reported AVX2. Kernels without a hand-written version here use the plain
// loop. Results are byte for byte those of the plain loops: the same integer
// arithmetic, and float expressions in the same order without fused
// multiply-add.
#include "imaging/pixel_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace imaging {

namespace {

PixelKernels MakeTable() {
    PixelKernels table = PlainPixelKernels();
    return table;
}

}  // namespace

const PixelKernels* Avx2PixelKernels() {
    static const PixelKernels table = MakeTable();
    return &table;
}

}  // namespace imaging

#else

namespace imaging {
const PixelKernels* Avx2PixelKernels() { return nullptr; }
}  // namespace imaging

#endif
