/*
 * Keeps the choice of kernel path in two process-wide atomics: s_Chosen, set by StartImaging, and
 * s_ForcePlain, an override. Each Active* lookup reads both, so a change takes effect at the next
 * lookup.
 */
#include "imaging/code_path.h"

#include <atomic>

#include "imaging/status.h"

namespace imaging {

namespace {
std::atomic<CodePath> s_Chosen{CodePath::Plain};
std::atomic<bool> s_ForcePlain{false};

bool ProcessorHasAvx2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // __builtin_cpu_supports needs the processor data that __builtin_cpu_init fills in.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
}  // namespace

int StartImaging() {
    // AVX2 is chosen only when both tables exist and the processor supports it, so the
    // dereferences in the Active* functions never meet a null table.
    const bool avx2 = Avx2RowKernels() != nullptr && Avx2PixelKernels() != nullptr && ProcessorHasAvx2();
    // Relaxed order is enough here, because the only value shared is the path itself.
    s_Chosen.store(avx2 ? CodePath::Avx2 : CodePath::Plain, std::memory_order_relaxed);
    return kStatusOk;
}

void ForcePlainPath(bool force) { s_ForcePlain.store(force, std::memory_order_relaxed); }

CodePath ActiveCodePath() {
    return s_ForcePlain.load(std::memory_order_relaxed) ? CodePath::Plain : s_Chosen.load(std::memory_order_relaxed);
}

const RowKernels& ActiveRowKernels() {
    return ActiveCodePath() == CodePath::Avx2 ? *Avx2RowKernels() : PlainRowKernels();
}

const PixelKernels& ActivePixelKernels() {
    return ActiveCodePath() == CodePath::Avx2 ? *Avx2PixelKernels() : PlainPixelKernels();
}

}  // namespace imaging
