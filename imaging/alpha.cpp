/*
 * Works on four-channel pixels, either 8-bit or 32-bit float, over a region. Premultiply and over
 * hand each row to kernels taken from ActivePixelKernels, while fade runs its own loop.
 * ForEachRowPairFlags and ForEachRowTriple check every pointer and step before any row is touched.
 * Each row callback returns flags, which are ORed together and turned into the status by
 * FlagsStatus. The 8-bit callbacks report 0, and the float ones pass on what they find, such as
 * non-finite input.
 */
#include "imaging/alpha.h"

#include <cmath>
#include <cstring>

#include "imaging/code_path.h"
#include "imaging/region.h"
#include "imaging/unaligned.h"

namespace imaging {

using detail::CheckPair;
using detail::CheckPicture;
using detail::Count;
using detail::FlagsStatus;
using detail::ForEachRowPairFlags;
using detail::Row;

// The 8-bit kernel reports nothing, so its rows contribute no flags; the float kernel's flags are
// passed through unchanged.
Status AlphaPremul8uC4(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi, AlphaAt alpha) {
    const auto premul = ActivePixelKernels().premul_u8x4;
    return ForEachRowPairFlags(src, srcStep, dst, dstStep, roi, [&](const uint8_t* s, uint8_t* d) {
        premul(s, d, Count(roi.width), alpha);
        return 0u;
    });
}

Status AlphaPremul32fC4(const float* src, int srcStep, float* dst, int dstStep, Size roi, AlphaAt alpha) {
    const auto premul = ActivePixelKernels().premul_f32x4;
    return ForEachRowPairFlags(src, srcStep, dst, dstStep, roi,
                               [&](const uint8_t* s, uint8_t* d) { return premul(s, d, Count(roi.width), alpha); });
}

namespace {

using detail::LoadF;
using detail::StoreF;

// Top and out are checked as a pair and bottom on its own. The first failing status is returned
// before any row is read. Each call gets row y of all three pictures as bytes.
template <class RowFn>
Status ForEachRowTriple(const void* top, int topStep, const void* bottom, int bottomStep, void* out, int outStep,
                        Size roi, RowFn row) {
    if (const Status status = CheckPair(top, topStep, out, outStep, roi); status != kStatusOk) return status;
    if (const Status status = CheckPicture(bottom, bottomStep, roi); status != kStatusOk) return status;
    const auto* t = static_cast<const uint8_t*>(top);
    const auto* b = static_cast<const uint8_t*>(bottom);
    auto* o = static_cast<uint8_t*>(out);
    unsigned flags = 0;
    for (int y = 0; y < roi.height; ++y) flags |= row(Row(t, topStep, y), Row(b, bottomStep, y), Row(o, outStep, y));
    return FlagsStatus(flags);
}

// Gives 1.5 → 1 and -0.2 → 0.
float Clamp01(float v) {
    const float c = v > 0.0f ? v : 0.0f;  // NaN fails the comparison: 0
    return c < 1.0f ? c : 1.0f;
}

}  // namespace

Status AlphaOver8uC4(const uint8_t* top, int topStep, const uint8_t* bottom, int bottomStep, uint8_t* out, int outStep,
                     Size roi, AlphaAt alpha, bool premultiplied) {
    const auto over = ActivePixelKernels().over_u8x4;
    return ForEachRowTriple(top, topStep, bottom, bottomStep, out, outStep, roi,
                            [&](const uint8_t* t, const uint8_t* b, uint8_t* o) {
                                over(t, b, o, Count(roi.width), alpha, premultiplied);
                                return 0u;
                            });
}

Status AlphaOver32fC4(const float* top, int topStep, const float* bottom, int bottomStep, float* out, int outStep,
                      Size roi, AlphaAt alpha, bool premultiplied) {
    const auto over = ActivePixelKernels().over_f32x4;
    return ForEachRowTriple(top, topStep, bottom, bottomStep, out, outStep, roi,
                            [&](const uint8_t* t, const uint8_t* b, uint8_t* o) {
                                return over(t, b, o, Count(roi.width), alpha, premultiplied);
                            });
}

// The fades are not on any hot path: one plain loop serves every processor.
Status AlphaFade8uC4(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi, AlphaAt alpha, int level) {
    // ai is the alpha channel's position within the four bytes of a pixel.
    const int ai = static_cast<int>(alpha);
    const auto factor = static_cast<uint32_t>(level);
    return ForEachRowPairFlags(src, srcStep, dst, dstStep, roi, [&](const uint8_t* s, uint8_t* d) {
        for (int x = 0; x < roi.width; ++x, s += 4, d += 4) {
            // The product wraps as an unsigned 32-bit value, so a negative
            // level gives a large alpha that saturates.
            const uint32_t faded = (factor * s[ai]) >> 8;
            // With level 256 and alpha 200, (256·200)>>8 gives 200. With level 512, it gives 400,
            // which is clamped to 255.
            const uint32_t a = faded < 255 ? faded : 255;
            uint8_t pixel[4];
            // Every channel, alpha included, is scaled by a/256; for example s 200 with a 128
            // gives 100. Alpha is then overwritten with a.
            for (int c = 0; c < 4; ++c) pixel[c] = static_cast<uint8_t>((s[c] * a) >> 8);
            pixel[ai] = static_cast<uint8_t>(a);
            // The pixel is built in a temporary, so every read of s finishes before d is written,
            // even when both point at the same bytes.
            std::memcpy(d, pixel, 4);
        }
        return 0u;
    });
}

Status AlphaFade32fC4(const float* src, int srcStep, float* dst, int dstStep, Size roi, AlphaAt alpha, int level) {
    const int ai = static_cast<int>(alpha);
    // f is level/255: level 255 gives 1, and level 510 gives 2, so alpha 0.8 becomes 1.6, with no
    // clamp after the multiply.
    const float f = static_cast<float>(level) * (1.0f / 255.0f);
    return ForEachRowPairFlags(src, srcStep, dst, dstStep, roi, [&](const uint8_t* s, uint8_t* d) {
        unsigned flags = 0;
        for (int x = 0; x < roi.width; ++x, s += 16, d += 16) {
            float in[4], out[4];
            for (int c = 0; c < 4; ++c) {
                in[c] = LoadF(s + 4 * c);
                // A non-finite value is flagged but still processed: Clamp01 maps NaN to 0 and
                // +inf to 1.
                if (!std::isfinite(in[c])) flags |= kFlagNotFinite;
            }
            const float a = Clamp01(in[ai]) * f;
            for (int c = 0; c < 4; ++c) out[c] = Clamp01(in[c]) * a;
            out[ai] = a;
            for (int c = 0; c < 4; ++c) StoreF(d + 4 * c, out[c]);
        }
        return flags;
    });
}

}  // namespace imaging
