/*
 * Computes reference measures that the host tests compare the effect against: four weighted row
 * bands of luma per frame, the bright test, the threshold and max-frames mappings, and the rise
 * test, plus a reader for the test-mode cross and a builder of grey clips. ReferenceBands feeds
 * ReferenceBright and ReferenceRise, and ReferenceThreshold supplies the t that ReferenceRise
 * takes. GreyClip tags each frame's alpha with its index, and MarkOf expects that alpha back on
 * the cross pixels.
 */
#include "effect_test_support.h"

#include <cmath>
#include <cstring>

namespace host {

Bands ReferenceBands(const Image& image) {
    const int width = image.Width(), height = image.Height();
    // q is a quarter of the height by integer division; for height 16, q is 4 and rows 12 to 15
    // fall in the last branch.
    const int q = height / 4;
    double sum[4] = {0, 0, 0, 0};
    const bool is8bit = image.Format() == PixelFormat_BGRA8 || image.Format() == PixelFormat_ARGB8;
    for (int r = 0; r < height; ++r) {
        double w[4];
        const double dq = q;
        // Tent weights: each band weighs 1 over its own quarter and ramps linearly into its
        // neighbours. For height 16, row 5 gives w = {0.75, 1, 0.25, 0}.
        if (r < q) {
            w[0] = 1, w[1] = r / dq, w[2] = 0, w[3] = 0;
        } else if (r < 2 * q) {
            w[0] = (2 * q - r) / dq, w[1] = 1, w[2] = (r - q) / dq, w[3] = 0;
        } else if (r < 3 * q) {
            w[0] = 0, w[1] = (3 * q - r) / dq, w[2] = 1, w[3] = (r - 2 * q) / dq;
        } else {
            w[0] = 0, w[1] = 0, w[2] = (height - r) / dq, w[3] = 1;
        }
        const uint8_t* row = image.Row(r);
        for (int x = 0; x < width; ++x) {
            double luma;
            if (is8bit) {
                const uint8_t* p = row + x * 4;
                unsigned R, G, B;
                if (image.Format() == PixelFormat_BGRA8)
                    B = p[0], G = p[1], R = p[2];
                else
                    R = p[1], G = p[2], B = p[3];
                luma = static_cast<double>((76u * R + 149u * G + 30u * B) >> 8);
            } else {
                const float* f = reinterpret_cast<const float*>(row + x * 16);
                float R, G, B;
                if (image.Format() == PixelFormat_BGRA32f)
                    B = f[0], G = f[1], R = f[2];
                else
                    R = f[1], G = f[2], B = f[3];
                luma = static_cast<double>((R * 0.298f + G * 0.586f) + B * 0.113f);
            }
            for (int b = 0; b < 4; ++b) sum[b] += luma * w[b];
        }
    }
    Bands bands;
    // Outer bands gather about 1.5 q of row weight and inner bands about 2 q, so a uniform frame
    // gives every band roughly its luma.
    bands[0] = static_cast<float>(sum[0] / (width * 1.5 * q));
    bands[1] = static_cast<float>(sum[1] / ((width + width) * static_cast<double>(q)));
    bands[2] = static_cast<float>(sum[2] / ((width + width) * static_cast<double>(q)));
    bands[3] = static_cast<float>(sum[3] / (width * 1.5 * q));
    if (is8bit)
        for (float& band : bands) band = band / 255.0f;
    return bands;
}

bool ReferenceBright(const Bands& b) { return ((b[0] + b[1]) + b[2]) + b[3] > 0.09f; }

float ReferenceThreshold(float sensitivity) {
    // Sensitivity is truncated to one decimal before squaring; 0.7 gives (1 − 0.49) × 0.09 + 0.01
    // = 0.0559.
    const float q = static_cast<float>(static_cast<int>(sensitivity * 10.0f)) / 10.0f;
    return (1.0f - q * q) * 0.09f + 0.01f;
}

int ReferenceMaxFrames(float value) {
    // 0.2 gives 1 + 1 = 2, and 1.0 gives 10; results are clamped to 1 through 10.
    int m = static_cast<int>(value * 9.0f) + 1;
    if (m > 10) m = 10;
    if (m <= 0) m = 1;
    return m;
}

bool ReferenceRise(const Bands& current, const Bands& last, float t) {
    // The rise is measured relative to the current band, not the last one.
    for (int b = 0; b < 4; ++b)
        if ((current[b] - last[b]) / current[b] > t) return true;
    return false;
}

Mark MarkOf(const Image& output, const Image& source) {
    if (output.SamePixels(source)) return Mark::None;
    const int n = output.Width();
    // Frames narrower than 6 pixels, or not square, report Other.
    if (n < 6 || output.Height() != n) return Mark::Other;
    // Row 1 of each diagonal is a span pixel painted with the full colour:
    // (c x 255) >> 8 per channel, alpha untouched.
    const Bgra a = output.Get(1, 1), b = output.Get(n - 2, 1);
    const uint8_t alpha = source.Get(1, 1).a;
    const Bgra red{0, 0, 254, alpha}, blue{254, 0, 0, alpha};
    if (a == red && b == red) return Mark::Red;
    if (a == blue && b == blue) return Mark::Blue;
    return Mark::Other;
}

std::vector<Image> GreyClip(const std::vector<int>& luma, int width, int height, PixelFormat format) {
    std::vector<Image> clip;
    for (size_t i = 0; i < luma.size(); ++i)
        clip.push_back(GreyImage(width, height, static_cast<uint8_t>(luma[i]), static_cast<uint8_t>(i), format));
    return clip;
}

}  // namespace host
