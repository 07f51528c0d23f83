#include "common/canvas.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace Processors {

namespace {

// Coordinates beyond this magnitude (or not finite) cannot be turned into
// pixel indices; such lines are not drawn.
constexpr double kMaxCoordinate = 1 << 30;

bool Drawable(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

template <class Value>
struct Blend;

// 8-bit samples: a = the weight in 1/255 steps, then (s*a + c*(255-a)) >> 8.
// The shift divides by 256, so even a = 255 lowers a sample by one step.
template <>
struct Blend<unsigned char> {
    explicit Blend(float w) {
        float scaled = w * 255.0f;
        if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) scaled = 0.0f;
        a = static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFF;
        b = 255 - a;
    }
    unsigned char operator()(unsigned char s, uint32_t c) const {
        return static_cast<unsigned char>((s * a + c * b) >> 8);
    }
    uint32_t a, b;
};

// Float samples: s = w*s + c*(1-w)/255, in single precision.
template <>
struct Blend<float> {
    explicit Blend(float weight) : w(weight) {}
    float operator()(float s, uint32_t c) const { return w * s + (static_cast<float>(c) * (1.0f - w)) / 255.0f; }
    float w;
};

}  // namespace

template <class Sample, class Value>
bool CCanvas::DrawPixel(CFrame* frame, int x, int y, float w, unsigned int colour) {
    if (frame == nullptr || frame->m_pBuffer == nullptr) return false;
    if (x < 0 || x >= frame->m_nWidth || y < 0 || y >= frame->m_nHeight) return false;
    // A pixel smaller than the layout would be read past the row's end.
    if (frame->m_nDepth < static_cast<int>(sizeof(Sample))) return false;
    unsigned char* at = frame->m_pBuffer + static_cast<std::ptrdiff_t>(y) * frame->m_nByteSpan +
                        static_cast<std::ptrdiff_t>(x) * frame->m_nDepth;
    Sample pixel;
    std::memcpy(&pixel, at, sizeof pixel);  // host rows promise no alignment
    const Blend<Value> blend(w);
    pixel.r = blend(pixel.r, (colour >> 16) & 0xFF);
    pixel.g = blend(pixel.g, (colour >> 8) & 0xFF);
    pixel.b = blend(pixel.b, colour & 0xFF);
    std::memcpy(at, &pixel, sizeof pixel);
    return true;
}

template bool CCanvas::DrawPixel<VideoSample, unsigned char>(CFrame*, int, int, float, unsigned int);
template bool CCanvas::DrawPixel<VideoSampleSwapped, unsigned char>(CFrame*, int, int, float, unsigned int);
template bool CCanvas::DrawPixel<VideoSampleFloat, float>(CFrame*, int, int, float, unsigned int);
template bool CCanvas::DrawPixel<VideoSampleSwappedFloat, float>(CFrame*, int, int, float, unsigned int);

bool CCanvas::DrawPixelMain(CFrame* frame, int x, int y, float w, unsigned int colour) {
    if (frame == nullptr) return false;
    switch (frame->m_pfPixelFormat) {
        case PixelFormat_BGRA8:
            return DrawPixel<VideoSample, unsigned char>(frame, x, y, w, colour);
        case PixelFormat_ARGB8:
            return DrawPixel<VideoSampleSwapped, unsigned char>(frame, x, y, w, colour);
        case PixelFormat_BGRA32f:
            return DrawPixel<VideoSampleFloat, float>(frame, x, y, w, colour);
        case PixelFormat_ARGB32f:
            return DrawPixel<VideoSampleSwappedFloat, float>(frame, x, y, w, colour);
        default:
            return false;
    }
}

// Wu-style line: along the major axis each step paints the two pixels that
// straddle the exact position, weighted by the fractional position; the end
// points are further scaled by where the end falls inside its pixel.
void CCanvas::DrawSmoothedLine(CFrame* frame, double x0, double y0, double x1, double y1, unsigned int colour) {
    if (!Drawable(x0) || !Drawable(y0) || !Drawable(x1) || !Drawable(y1)) return;
    double dx = x1 - x0;
    double dy = y1 - y0;
    if (dx == 0.0 && dy == 0.0) return;

    const bool steep = !(std::fabs(dx) > std::fabs(dy));
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    dx = x1 - x0;
    dy = y1 - y0;
    const double g = dy / dx;

    // (m, n): major and minor coordinate; the pixel routine ignores what
    // lies outside the frame.
    auto plot = [&](int m, int n, double w) {
        if (steep)
            DrawPixelMain(frame, n, m, static_cast<float>(w), colour);
        else
            DrawPixelMain(frame, m, n, static_cast<float>(w), colour);
    };

    // First end.
    double xe = std::floor(x0 + 0.5);
    double ye = y0 + g * (xe - x0);
    double gap = 1.0 - ((x0 + 0.5) - xe);
    int m = static_cast<int>(xe);
    int n = static_cast<int>(std::floor(ye));
    double f = ye - std::floor(ye);
    plot(m, n, f * gap);
    if (steep) plot(m, n + 1, (1.0 - f) * gap);
    const int p1 = m;
    double yi = ye + g;

    // Second end.
    xe = std::floor(x1 + 0.5);
    ye = (xe - x1) * g + y1;
    gap = 1.0 - ((x1 - 0.5) - std::floor(x1 - 0.5));
    m = static_cast<int>(xe);
    n = static_cast<int>(std::floor(ye));
    f = ye - std::floor(ye);
    plot(m, n, gap * f);
    if (steep) plot(m, n + 1, (1.0 - f) * gap);
    const int p2 = m;

    // Span between the ends.
    for (int i = p1 + 1; i < p2; ++i) {
        const double fl = std::floor(yi);
        n = static_cast<int>(fl);
        f = yi - fl;
        plot(i, n, f);
        plot(i, n + 1, 1.0 - f);
        yi += g;
    }
}

}  // namespace Processors
