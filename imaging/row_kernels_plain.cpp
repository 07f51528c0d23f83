// The reference row loops: one sample at a time, exactly as the kernels are
// defined. Other code paths are tested against these. Words are loaded and
// stored with memcpy, which makes no alignment assumption.
#include <cstring>

#include "imaging/row_kernels.h"
#include "imaging/unaligned.h"

namespace imaging {

namespace {

using detail::Load32;
using detail::LoadF;
using detail::Store32;
using detail::StoreF;

// Forward byte loop; the table also uses it for stream_bytes, so streaming on this path is an
// ordinary copy.
void CopyBytes(const uint8_t* src, uint8_t* dst, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
}

void FillU8(uint8_t* dst, uint8_t value, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = value;
}

// Serves fill_x4 (N = 4) and fill_x16 (N = 16): pixel i takes bytes N*i to N*i + N - 1, e.g. pixel
// 2 with N = 16 is bytes 32 to 47.
template <int N>
void FillPattern(uint8_t* dst, const uint8_t* pattern, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < N; ++c) dst[N * i + c] = pattern[c];
}

void SetEvery4U8(uint8_t* dst, uint8_t value, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) dst[4 * i] = value;
}
// Pixels of 32-bit samples span 16 bytes; only the first word of each is written, through Store32
// so any address works.
void SetEvery4U32(uint8_t* dst, uint32_t value, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) Store32(dst + 16 * i, value);
}

void Gather4U8(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) dst[i] = src[4 * i];
}
// Packs sample 0 of each 16-byte pixel into consecutive words: source byte 16*i goes to
// destination byte 4*i.
void Gather4U32(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) Store32(dst + 4 * i, Load32(src + 16 * i));
}

void Scatter4U8(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) dst[4 * i] = src[i];
}
void Scatter4U32(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) Store32(dst + 16 * i, Load32(src + 4 * i));
}

void Every4U8(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) dst[4 * i] = src[4 * i];
}
void Every4U32(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) Store32(dst + 16 * i, Load32(src + 16 * i));
}

// old is copied first because the writes land on the same pixel; e.g. order {2, 1, 0, 3} swaps
// samples 0 and 2, and a repeated entry copies one sample into several places.
void SwapU8x4(uint8_t* data, const unsigned order[4], std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        uint8_t* p = data + 4 * i;
        const uint8_t old[4] = {p[0], p[1], p[2], p[3]};
        for (int c = 0; c < 4; ++c) p[c] = old[order[c]];
    }
}

void ReverseU8x4(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t in[4] = {src[4 * i], src[4 * i + 1], src[4 * i + 2], src[4 * i + 3]};
        for (int c = 0; c < 4; ++c) dst[4 * i + c] = in[3 - c];
    }
}
void ReverseU32x4(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        uint32_t in[4];
        for (int c = 0; c < 4; ++c) in[c] = Load32(src + 16 * i + 4 * c);
        for (int c = 0; c < 4; ++c) Store32(dst + 16 * i + 4 * c, in[3 - c]);
    }
}

// E.g. 200 becomes 55; the result stays in 0..255 for every input.
void InvertU8(uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(255 - data[i]);
}
void InvertEvery4U8(uint8_t* data, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) data[4 * i] = static_cast<uint8_t>(255 - data[4 * i]);
}
// Each float is loaded and stored through memcpy, e.g. 0.25 becomes 0.75; values outside 0..1 are
// not clamped, so 1.5 gives -0.5.
void InvertF32(uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) StoreF(data + 4 * i, 1.0f - LoadF(data + 4 * i));
}
// Only the first float of each 16-byte pixel changes.
void InvertEvery4F32(uint8_t* data, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) StoreF(data + 16 * i, 1.0f - LoadF(data + 16 * i));
}

// Ordinary stores need no fence.
void StreamFence() {}

// Positional, so the order must match the RowKernels fields; the stream_bytes slot holds
// CopyBytes, which pairs with the empty StreamFence.
const RowKernels kPlain = {
    CopyBytes,    FillU8,     FillPattern<4>, FillPattern<16>, SetEvery4U8,     SetEvery4U32, Gather4U8,
    Gather4U32,   Scatter4U8, Scatter4U32,    Every4U8,        Every4U32,       SwapU8x4,     ReverseU8x4,
    ReverseU32x4, InvertU8,   InvertEvery4U8, InvertF32,       InvertEvery4F32, CopyBytes,    StreamFence,
};

}  // namespace

// Returns the one static table, so the reference stays valid for the program's life.
const RowKernels& PlainRowKernels() { return kPlain; }

}  // namespace imaging
