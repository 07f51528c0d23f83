// The reference loops of the value-changing kernels: one sample at a time,
// exactly as each kernel is defined. Other code paths are tested against
// these byte for byte. Floats are loaded and stored with memcpy, which makes
// no alignment assumption; expressions are evaluated in the order written
// (no fused multiply-add on this path), which the vector paths repeat.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/pixel_kernels.h"
#include "imaging/unaligned.h"
#include "imaging/yuv_fixed.h"

namespace imaging {

namespace {

using detail::LoadF;
using detail::StoreF;

// Stores v and reports whether it is not a finite number.
unsigned StoreChecked(uint8_t* p, float v) {
    StoreF(p, v);
    return std::isfinite(v) ? 0u : kFlagNotFinite;
}

constexpr float kByteToFloat = 1.0f / 255.0f;

unsigned TwistAC4(const uint8_t* src, uint8_t* dst, std::size_t pixels, const float m[12]) {
    unsigned flags = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const float in0 = LoadF(src + 16 * i), in1 = LoadF(src + 16 * i + 4), in2 = LoadF(src + 16 * i + 8);
        for (int c = 0; c < 3; ++c)
            flags |= StoreChecked(dst + 16 * i + 4 * c,
                                  m[4 * c] * in0 + m[4 * c + 1] * in1 + m[4 * c + 2] * in2 + m[4 * c + 3]);
    }
    return flags;
}

unsigned MulCAC4(const uint8_t* src, uint8_t* dst, std::size_t pixels, const float k[3]) {
    unsigned flags = 0;
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) flags |= StoreChecked(dst + 16 * i + 4 * c, LoadF(src + 16 * i + 4 * c) * k[c]);
    return flags;
}

unsigned AddCAC4(const uint8_t* src, uint8_t* dst, std::size_t pixels, const float k[3]) {
    unsigned flags = 0;
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) flags |= StoreChecked(dst + 16 * i + 4 * c, LoadF(src + 16 * i + 4 * c) + k[c]);
    return flags;
}

unsigned Sqr(uint8_t* data, std::size_t n) {
    unsigned flags = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = LoadF(data + 4 * i);
        flags |= StoreChecked(data + 4 * i, v * v);
    }
    return flags;
}

unsigned Sqrt(uint8_t* data, std::size_t n) {
    unsigned flags = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = LoadF(data + 4 * i);
        if (v < 0.0f) {
            flags |= kFlagNegative;
            StoreF(data + 4 * i, 0.0f);
        } else {
            flags |= StoreChecked(data + 4 * i, std::sqrt(v));
        }
    }
    return flags;
}

unsigned ThresholdLT(uint8_t* data, std::size_t pixels, const float t[4], const float v[4]) {
    unsigned flags = 0;
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c) {
            const float s = LoadF(data + 16 * i + 4 * c);
            flags |= StoreChecked(data + 16 * i + 4 * c, s < t[c] ? v[c] : s);
        }
    return flags;
}

void U8ToF32(const uint8_t* src, uint8_t* dst, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) StoreF(dst + 4 * i, static_cast<float>(src[i]) * kByteToFloat);
}

void U8x4ToF32x4Reversed(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c) StoreF(dst + 16 * i + 4 * c, static_cast<float>(src[4 * i + 3 - c]) * kByteToFloat);
}

// clamp then scale, in the order the vector path's max, min, multiply,
// add and truncation take: NaN fails the first comparison and becomes 0.
uint8_t Quantise(float f, unsigned& flags) {
    if (!std::isfinite(f)) flags |= kFlagNotFinite;
    float c = f > 0.0f ? f : 0.0f;
    c = c < 1.0f ? c : 1.0f;
    return static_cast<uint8_t>(static_cast<int>(c * 255.0f + 0.5f));
}

unsigned F32ToU8(const uint8_t* src, uint8_t* dst, std::size_t n) {
    unsigned flags = 0;
    for (std::size_t i = 0; i < n; ++i) dst[i] = Quantise(LoadF(src + 4 * i), flags);
    return flags;
}

unsigned F32x4ToU8x4Reversed(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    unsigned flags = 0;
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c) dst[4 * i + 3 - c] = Quantise(LoadF(src + 16 * i + 4 * c), flags);
    return flags;
}

void Yuy2ToBgra(const uint8_t* src, uint8_t* dst, std::size_t pixels, std::size_t srcPixels, uint8_t alpha) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t pair = i & ~std::size_t{1};
        const int y = src[2 * i];
        const int cb = src[2 * pair + 1];
        // A pixel takes its own pair's Cr wherever the source row holds it.
        // An odd last pixel of the source row has no Cr byte of its own: it
        // takes the nearest one, the previous pair's, or none (128) in a
        // one-pixel row.
        const int cr = pair + 1 < srcPixels ? src[2 * pair + 3] : (pair >= 2 ? src[2 * pair - 1] : 128);
        const yuv::Bgr bgr = yuv::Decode(y, cb, cr);
        dst[4 * i] = bgr.b;
        dst[4 * i + 1] = bgr.g;
        dst[4 * i + 2] = bgr.r;
        dst[4 * i + 3] = alpha;
    }
}

void BgraToYuy2(const uint8_t* src, uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; i += 2) {
        const uint8_t* p0 = src + 4 * i;
        // A pair's chroma is taken from the sum of its two pixels; an odd
        // last pixel counts twice.
        const uint8_t* p1 = i + 1 < pixels ? p0 + 4 : p0;
        dst[2 * i] = yuv::EncodeY(p0[2], p0[1], p0[0]);
        dst[2 * i + 1] = yuv::EncodeCb(p0[2] + p1[2], p0[1] + p1[1], p0[0] + p1[0]);
        if (i + 1 < pixels) {
            dst[2 * i + 2] = yuv::EncodeY(p1[2], p1[1], p1[0]);
            dst[2 * i + 3] = yuv::EncodeCr(p0[2] + p1[2], p0[1] + p1[1], p0[0] + p1[0]);
        }
    }
}

// Integer division by 255 that drops the remainder.
unsigned Div255(unsigned x) { return x / 255; }

void PremulU8x4(const uint8_t* src, uint8_t* dst, std::size_t pixels, AlphaAt alpha) {
    const int ai = static_cast<int>(alpha);
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned a = src[4 * i + ai];
        for (int c = 0; c < 4; ++c)
            if (c != ai) dst[4 * i + c] = static_cast<uint8_t>(Div255(src[4 * i + c] * a));
    }
}

unsigned PremulF32x4(const uint8_t* src, uint8_t* dst, std::size_t pixels, AlphaAt alpha) {
    const int ai = static_cast<int>(alpha);
    unsigned flags = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const float a = LoadF(src + 16 * i + 4 * ai);
        for (int c = 0; c < 4; ++c)
            if (c != ai) flags |= StoreChecked(dst + 16 * i + 4 * c, a * LoadF(src + 16 * i + 4 * c));
    }
    return flags;
}

void OverU8x4(const uint8_t* top, const uint8_t* bottom, uint8_t* out, std::size_t pixels, AlphaAt alpha,
              bool premultiplied) {
    const int ai = static_cast<int>(alpha);
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t* t = top + 4 * i;
        const uint8_t* b = bottom + 4 * i;
        uint8_t* o = out + 4 * i;
        const unsigned at = t[ai], ab = b[ai];
        uint8_t result[4];
        if (premultiplied) {
            for (int c = 0; c < 4; ++c)
                result[c] = static_cast<uint8_t>(std::min(t[c] + Div255(b[c] * (255 - at)), 255u));
        } else {
            const unsigned u = std::min(Div255(ab * (255 - at)), 255u);
            for (int c = 0; c < 4; ++c) result[c] = static_cast<uint8_t>(std::min(Div255(at * t[c] + u * b[c]), 255u));
            result[ai] = static_cast<uint8_t>(std::min(u + at, 255u));
        }
        std::memcpy(o, result, 4);
    }
}

unsigned OverF32x4(const uint8_t* top, const uint8_t* bottom, uint8_t* out, std::size_t pixels, AlphaAt alpha,
                   bool premultiplied) {
    const int ai = static_cast<int>(alpha);
    unsigned flags = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        float t[4], b[4], o[4];
        std::memcpy(t, top + 16 * i, 16);
        std::memcpy(b, bottom + 16 * i, 16);
        const float at = t[ai];
        if (premultiplied) {
            const float k = 1.0f - at;
            for (int c = 0; c < 4; ++c) o[c] = k * b[c] + t[c];
        } else {
            const float u = (1.0f - at) * b[ai];
            for (int c = 0; c < 4; ++c) o[c] = at * t[c] + u * b[c];
            o[ai] = u + at;
        }
        for (int c = 0; c < 4; ++c) flags |= StoreChecked(out + 16 * i + 4 * c, o[c]);
    }
    return flags;
}

const PixelKernels kPlain = {
    TwistAC4,   MulCAC4,
    AddCAC4,    Sqr,
    Sqrt,       ThresholdLT,
    U8ToF32,    U8x4ToF32x4Reversed,
    F32ToU8,    F32x4ToU8x4Reversed,
    Yuy2ToBgra, BgraToYuy2,
    PremulU8x4, PremulF32x4,
    OverU8x4,   OverF32x4,
};

}  // namespace

const PixelKernels& PlainPixelKernels() { return kPlain; }

}  // namespace imaging
