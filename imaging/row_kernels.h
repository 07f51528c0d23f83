// The row kernels behind the region kernels, as a table chosen once at load
// for the processor (see code_path.h). Pointers are bytes with no alignment
// promised (host buffers may start anywhere); u32 samples are 4-byte words
// that carry floats as bit patterns, so copies and fills move samples
// unchanged. Counts are in samples (n) or pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

struct RowKernels {
    void (*copy_bytes)(const uint8_t* src, uint8_t* dst, std::size_t n);
    void (*fill_u8)(uint8_t* dst, uint8_t value, std::size_t n);
    // Every 4-byte (or 16-byte) pixel set to the pattern.
    void (*fill_x4)(uint8_t* dst, const uint8_t pattern[4], std::size_t pixels);
    void (*fill_x16)(uint8_t* dst, const uint8_t pattern[16], std::size_t pixels);
    // Sample 0 of every 4-sample pixel set to the value.
    void (*set_every4_u8)(uint8_t* dst, uint8_t value, std::size_t pixels);
    void (*set_every4_u32)(uint8_t* dst, uint32_t value, std::size_t pixels);
    // dst[i] = src[4i]
    void (*gather4_u8)(const uint8_t* src, uint8_t* dst, std::size_t pixels);
    void (*gather4_u32)(const uint8_t* src, uint8_t* dst, std::size_t pixels);
    // dst[4i] = src[i]
    void (*scatter4_u8)(const uint8_t* src, uint8_t* dst, std::size_t pixels);
    void (*scatter4_u32)(const uint8_t* src, uint8_t* dst, std::size_t pixels);
    // dst[4i] = src[4i]
    void (*every4_u8)(const uint8_t* src, uint8_t* dst, std::size_t pixels);
    void (*every4_u32)(const uint8_t* src, uint8_t* dst, std::size_t pixels);
    // In place: new sample c of each pixel = old sample order[c]; entries 0..3.
    void (*swap_u8x4)(uint8_t* data, const unsigned order[4], std::size_t pixels);
    // Sample c of each destination pixel = sample 3 - c of the source pixel;
    // src may equal dst (each pixel is read whole before it is written).
    void (*reverse_u8x4)(const uint8_t* src, uint8_t* dst, std::size_t pixels);
    void (*reverse_u32x4)(const uint8_t* src, uint8_t* dst, std::size_t pixels);
    // v = 255 - v and v = 1 - v; the every4 forms touch sample 0 of each pixel.
    void (*invert_u8)(uint8_t* data, std::size_t n);
    void (*invert_every4_u8)(uint8_t* data, std::size_t pixels);
    void (*invert_f32)(uint8_t* data, std::size_t n);
    void (*invert_every4_f32)(uint8_t* data, std::size_t pixels);
    // copy_bytes for a destination that is read only much later: where the
    // path has them, non-temporal stores, which neither fetch the
    // destination's lines first nor push other data out of the caches. Such
    // stores are weakly ordered, so a run of them ends with stream_fence.
    void (*stream_bytes)(const uint8_t* src, uint8_t* dst, std::size_t n);
    void (*stream_fence)();
};

// The straightforward scalar loops; the reference every other path matches.
const RowKernels& PlainRowKernels();
// Hand-tuned for processors with AVX2; null when not built for x86-64.
const RowKernels* Avx2RowKernels();

}  // namespace imaging
