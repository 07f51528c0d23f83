// Row kernels for processors with AVX2: whole rows through memcpy and
// memset, 32-byte stores for the pixel fills, byte shuffles for channel
// reordering, non-temporal stores and the SSE store fence for streaming
// copies. Every function carries the target attribute itself, so the rest
// of the library stays runnable on any x86-64 processor; this table is only
// chosen after the processor reported AVX2.
#include "imaging/row_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define TAVRIN_AVX2 __attribute__((target("avx2")))

namespace imaging {

namespace {

TAVRIN_AVX2 void CopyBytes(const uint8_t* src, uint8_t* dst, std::size_t n) { std::memcpy(dst, src, n); }

TAVRIN_AVX2 void FillU8(uint8_t* dst, uint8_t value, std::size_t n) { std::memset(dst, value, n); }

// Stores a 32-byte pattern over `bytes` bytes (a multiple of the pattern's
// period that divides 32), then the tail from the pattern's start.
TAVRIN_AVX2 void FillWide(uint8_t* dst, __m256i pattern, std::size_t bytes) {
    std::size_t i = 0;
    for (; i + 128 <= bytes; i += 128) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), pattern);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), pattern);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 64), pattern);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 96), pattern);
    }
    for (; i + 32 <= bytes; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), pattern);
    if (i < bytes) {
        alignas(32) uint8_t tail[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tail), pattern);
        std::memcpy(dst + i, tail, bytes - i);
    }
}

TAVRIN_AVX2 void FillX4(uint8_t* dst, const uint8_t pattern[4], std::size_t pixels) {
    uint32_t word;
    std::memcpy(&word, pattern, 4);
    if (pattern[0] == pattern[1] && pattern[0] == pattern[2] && pattern[0] == pattern[3]) {
        std::memset(dst, pattern[0], pixels * 4);
        return;
    }
    FillWide(dst, _mm256_set1_epi32(static_cast<int>(word)), pixels * 4);
}

TAVRIN_AVX2 void FillX16(uint8_t* dst, const uint8_t pattern[16], std::size_t pixels) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
    FillWide(dst, _mm256_broadcastsi128_si256(half), pixels * 16);
}

TAVRIN_AVX2 void SetEvery4U8(uint8_t* dst, uint8_t value, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) dst[4 * i] = value;
}
TAVRIN_AVX2 void SetEvery4U32(uint8_t* dst, uint32_t value, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) std::memcpy(dst + 16 * i, &value, 4);
}

// The every-fourth-byte kernels below get a pointer to one channel, up to
// three bytes into the first pixel, so a 32-byte window from pixel i reaches
// into pixel i + 8: whole windows run only while that pixel is in the row.
inline constexpr std::size_t kChannelWindowPixels = 9;

TAVRIN_AVX2 void Gather4U8(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    std::size_t i = 0;
    // Sample 0 of eight pixels per lane pair: shuffle within each 128-bit
    // lane, then gather the two lanes' low words.
    const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    for (; i + kChannelWindowPixels <= pixels; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pick), lanes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm256_castsi256_si128(packed));
    }
    for (; i < pixels; ++i) dst[i] = src[4 * i];
}
TAVRIN_AVX2 void Gather4U32(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) std::memcpy(dst + 4 * i, src + 16 * i, 4);
}

TAVRIN_AVX2 void Scatter4U8(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) dst[4 * i] = src[i];
}
TAVRIN_AVX2 void Scatter4U32(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) std::memcpy(dst + 16 * i, src + 4 * i, 4);
}

TAVRIN_AVX2 void Every4U8(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    std::size_t i = 0;
    const __m256i mask = _mm256_set1_epi32(0xFF);
    for (; i + kChannelWindowPixels <= pixels; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_blendv_epi8(d, s, mask));
    }
    for (; i < pixels; ++i) dst[4 * i] = src[4 * i];
}
TAVRIN_AVX2 void Every4U32(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) std::memcpy(dst + 16 * i, src + 16 * i, 4);
}

// Byte shuffle of whole 4-byte pixels, 8 pixels per step; `control` holds
// the source byte of each destination byte within its lane.
TAVRIN_AVX2 void ShuffleU8x4(const uint8_t* src, uint8_t* dst, std::size_t pixels, const uint8_t order[4]) {
    alignas(32) uint8_t control[32];
    for (int b = 0; b < 32; ++b) control[b] = static_cast<uint8_t>((b & 12) + order[b & 3]);
    const __m256i shuffle = _mm256_load_si256(reinterpret_cast<const __m256i*>(control));
    std::size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_shuffle_epi8(v, shuffle));
    }
    for (; i < pixels; ++i) {
        const uint8_t in[4] = {src[4 * i], src[4 * i + 1], src[4 * i + 2], src[4 * i + 3]};
        for (int c = 0; c < 4; ++c) dst[4 * i + c] = in[order[c]];
    }
}

TAVRIN_AVX2 void SwapU8x4(uint8_t* data, const unsigned order[4], std::size_t pixels) {
    const uint8_t o[4] = {static_cast<uint8_t>(order[0]), static_cast<uint8_t>(order[1]),
                          static_cast<uint8_t>(order[2]), static_cast<uint8_t>(order[3])};
    ShuffleU8x4(data, data, pixels, o);
}

TAVRIN_AVX2 void ReverseU8x4(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    static constexpr uint8_t kReverse[4] = {3, 2, 1, 0};
    ShuffleU8x4(src, dst, pixels, kReverse);
}

TAVRIN_AVX2 void ReverseU32x4(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    std::size_t i = 0;
    for (; i + 2 <= pixels; i += 2) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 16 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 16 * i), _mm256_shuffle_epi32(v, 0x1B));
    }
    if (i < pixels) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * i), _mm_shuffle_epi32(v, 0x1B));
    }
}

TAVRIN_AVX2 void InvertU8(uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(~data[i]);
}
TAVRIN_AVX2 void InvertEvery4U8(uint8_t* data, std::size_t pixels) {
    std::size_t i = 0;
    const __m256i mask = _mm256_set1_epi32(0xFF);
    for (; i + kChannelWindowPixels <= pixels; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + 4 * i), _mm256_xor_si256(v, mask));
    }
    for (; i < pixels; ++i) data[4 * i] = static_cast<uint8_t>(~data[4 * i]);
}
TAVRIN_AVX2 void InvertF32(uint8_t* data, std::size_t n) {
    std::size_t i = 0;
    const __m256 one = _mm256_set1_ps(1.0f);
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(data + 4 * i));
        _mm256_storeu_ps(reinterpret_cast<float*>(data + 4 * i), _mm256_sub_ps(one, v));
    }
    for (; i < n; ++i) {
        float v;
        std::memcpy(&v, data + 4 * i, 4);
        v = 1.0f - v;
        std::memcpy(data + 4 * i, &v, 4);
    }
}
TAVRIN_AVX2 void InvertEvery4F32(uint8_t* data, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        float v;
        std::memcpy(&v, data + 16 * i, 4);
        v = 1.0f - v;
        std::memcpy(data + 16 * i, &v, 4);
    }
}

// Whole 64-byte lines of the destination are written with 32-byte
// non-temporal stores, two per line, so each line leaves the write-combining
// buffer complete; the part before the first line boundary and the part
// after the last go through the cache. Rows too short for one whole line
// are copied as they are.
TAVRIN_AVX2 void StreamBytes(const uint8_t* src, uint8_t* dst, std::size_t n) {
    const std::size_t head = (64 - (reinterpret_cast<std::uintptr_t>(dst) & 63)) & 63;
    if (n < head + 64) {
        std::memcpy(dst, src, n);
        return;
    }
    std::memcpy(dst, src, head);
    std::size_t i = head;
    for (; i + 128 <= n; i += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 96));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 64), c);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 96), d);
    }
    if (i + 64 <= n) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
        i += 64;
    }
    std::memcpy(dst + i, src + i, n - i);
}

TAVRIN_AVX2 void StreamFence() { _mm_sfence(); }

const RowKernels kAvx2 = {
    CopyBytes,    FillU8,     FillX4,         FillX16,   SetEvery4U8,     SetEvery4U32, Gather4U8,
    Gather4U32,   Scatter4U8, Scatter4U32,    Every4U8,  Every4U32,       SwapU8x4,     ReverseU8x4,
    ReverseU32x4, InvertU8,   InvertEvery4U8, InvertF32, InvertEvery4F32, StreamBytes,  StreamFence,
};

}  // namespace

const RowKernels* Avx2RowKernels() { return &kAvx2; }

}  // namespace imaging

#else

namespace imaging {
const RowKernels* Avx2RowKernels() { return nullptr; }
}  // namespace imaging

#endif
