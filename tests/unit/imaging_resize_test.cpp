// The square-pixel resize against a direct double-precision evaluation of
// its definition (every destination pixel on its own, taps clamped to the
// picture), on both code paths, over a table of sizes, mappings, kernels and
// pixel types; the two paths must agree bit for bit. Pictures have their own
// row steps and lead bytes, and destinations are prefilled, so pixels
// written outside the mapped region, or not written inside it, show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/code_path.h"
#include "imaging/resize.h"
#include "tests/unit/guarded_row.h"
#include "tests/unit/kernel_picture.h"

namespace {

using imaging::Interpolation;
using imaging::ResizeMapping;
using imaging::Size;
using imaging::Status;
using tavrin_test::FillInput;
using tavrin_test::GuardedRow;
using tavrin_test::kUnwritten;
using tavrin_test::Picture;

constexpr Interpolation kModes[] = {Interpolation::Nearest, Interpolation::Linear, Interpolation::Cubic,
                                    Interpolation::Lanczos3};
const char* Name(Interpolation m) {
    switch (m) {
        case Interpolation::Nearest:
            return "nearest";
        case Interpolation::Linear:
            return "linear";
        case Interpolation::Cubic:
            return "cubic";
        case Interpolation::Lanczos3:
            return "lanczos3";
    }
    return "?";
}

// Taps of one axis at source position x: the first source index and the
// weights, straight from the kernel definitions.
struct Taps {
    int first;
    std::vector<double> w;
};

double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

Taps ReferenceTaps(Interpolation m, double x) {
    const int i0 = static_cast<int>(std::floor(x));
    const double t = x - i0;
    switch (m) {
        case Interpolation::Nearest:
            return {static_cast<int>(std::floor(x + 0.5)), {1.0}};
        case Interpolation::Linear:
            return {i0, {1 - t, t}};
        case Interpolation::Cubic:
            return {i0 - 1,
                    {-t * (t - 1) * (t - 2) / 6, (t + 1) * (t - 1) * (t - 2) / 2, -(t + 1) * t * (t - 2) / 2,
                     (t + 1) * t * (t - 1) / 6}};
        case Interpolation::Lanczos3: {
            Taps taps{i0 - 2, {}};
            double sum = 0;
            for (int k = 0; k < 6; ++k) {
                const double d = taps.first + k - x;
                taps.w.push_back(std::fabs(d) < 3 ? Sinc(d) * Sinc(d / 3) : 0.0);
                sum += taps.w.back();
            }
            for (double& w : taps.w) w /= sum;
            return taps;
        }
    }
    return {};
}

// The layouts: bytes per sample and channels.
struct Layout {
    const char* name;
    bool floats;
    int channels;
    int bpp() const { return (floats ? 4 : 1) * channels; }
};
constexpr Layout kLayouts[] = {{"8uC1", false, 1}, {"8uC4", false, 4}, {"32fC1", true, 1}, {"32fC4", true, 4}};

Status RunResize(const Layout& l, const uint8_t* src, Size srcSize, int srcStep, uint8_t* dst, int dstStep,
                 Size dstSize, ResizeMapping m, Interpolation mode) {
    const auto* fs = reinterpret_cast<const float*>(src);
    auto* fd = reinterpret_cast<float*>(dst);
    if (!l.floats && l.channels == 1)
        return imaging::ResizeSqrPixel8uC1(src, srcSize, srcStep, dst, dstStep, dstSize, m, mode);
    if (!l.floats) return imaging::ResizeSqrPixel8uC4(src, srcSize, srcStep, dst, dstStep, dstSize, m, mode);
    if (l.channels == 1) return imaging::ResizeSqrPixel32fC1(fs, srcSize, srcStep, fd, dstStep, dstSize, m, mode);
    return imaging::ResizeSqrPixel32fC4(fs, srcSize, srcStep, fd, dstStep, dstSize, m, mode);
}

double Sample(Picture& p, const Layout& l, int x, int y, int c) {
    const uint8_t* at = p.at(x, y, l.bpp());
    if (!l.floats) return at[c];
    float v;
    std::memcpy(&v, at + 4 * c, 4);
    return v;
}

// Whether destination index x of one axis maps inside a source of `size`.
bool Maps(int x, int size, double factor, double shift) {
    const double u = (x + 0.5 - shift) / factor;
    return u >= 0 && u < size;
}

// Checks every byte of `dst` against the definition; `before` is the
// destination's storage before the call.
void ExpectMatchesDefinition(const Layout& l, Picture& src, Size s, Picture& dst, const std::vector<uint8_t>& before,
                             Size d, ResizeMapping m, Interpolation mode) {
    Picture expected = dst;
    expected.storage = before;
    int written = 0;
    for (int y = 0; y < d.height; ++y) {
        if (!Maps(y, s.height, m.yFactor, m.yShift)) continue;
        const Taps ty = ReferenceTaps(mode, (y + 0.5 - m.yShift) / m.yFactor - 0.5);
        for (int x = 0; x < d.width; ++x) {
            if (!Maps(x, s.width, m.xFactor, m.xShift)) continue;
            const Taps tx = ReferenceTaps(mode, (x + 0.5 - m.xShift) / m.xFactor - 0.5);
            ++written;
            for (int c = 0; c < l.channels; ++c) {
                double v = 0;
                for (size_t ky = 0; ky < ty.w.size(); ++ky)
                    for (size_t kx = 0; kx < tx.w.size(); ++kx) {
                        const int sx = std::clamp(tx.first + static_cast<int>(kx), 0, s.width - 1);
                        const int sy = std::clamp(ty.first + static_cast<int>(ky), 0, s.height - 1);
                        v += ty.w[ky] * tx.w[kx] * Sample(src, l, sx, sy, c);
                    }
                uint8_t* e = expected.at(x, y, l.bpp());
                if (l.floats) {
                    float got;
                    std::memcpy(&got, dst.at(x, y, l.bpp()) + 4 * c, 4);
                    ASSERT_NEAR(got, v, 2e-5) << "pixel " << x << "," << y << " channel " << c;
                    std::memcpy(e + 4 * c, &got, 4);  // compared above
                } else {
                    const int want = static_cast<int>(std::clamp(std::nearbyint(v), 0.0, 255.0));
                    const int got = dst.at(x, y, l.bpp())[c];
                    // Single-precision sums may round the other way at a half.
                    ASSERT_LE(std::abs(got - want), 1) << "pixel " << x << "," << y << " channel " << c << " " << v;
                    e[c] = static_cast<uint8_t>(got);
                }
            }
        }
    }
    EXPECT_GT(written, 0);
    EXPECT_EQ(dst.storage, expected.storage) << "bytes outside the mapped pixels changed";
}

struct MappingCase {
    const char* name;
    Size dst;
    bool fill;  // factors destination / source, no shift
    ResizeMapping mapping;
};

TEST(ImagingResize, MatchesDefinitionOnBothPaths) {
    imaging::StartImaging();
    for (const int width : {1, 7, 8, 33, 257}) {
        const Size s = {width, width == 1 ? 1 : 4};
        const std::vector<MappingCase> mappings = {
            {"up", {2 * width + 1, 9}, true, {}},
            {"down", {std::max(1, width * 2 / 3), 3}, true, {}},
            {"same", s, true, {}},
            {"shifted, partly outside", {width + 3, 6}, false, {1.3, 1.7, 1.25, -0.5}},
            {"shifted down", {width, 5}, false, {0.45, 0.8, 0.3, 0.2}},
        };
        for (const MappingCase& mc : mappings) {
            ResizeMapping m = mc.mapping;
            if (mc.fill) m = {double(mc.dst.width) / s.width, double(mc.dst.height) / s.height, 0, 0};
            for (const Layout& l : kLayouts) {
                for (const Interpolation mode : kModes) {
                    SCOPED_TRACE(testing::Message()
                                 << "width " << width << " " << mc.name << " " << l.name << " " << Name(mode));
                    Picture src(s.width * l.bpp(), s.height, l.floats ? 8 : 5, l.bpp());  // whole floats per row
                    FillInput(src, l.floats, static_cast<unsigned>(width));
                    const std::vector<uint8_t> srcBefore = src.storage;
                    std::vector<std::vector<uint8_t>> outputs;
                    for (const bool plain : {true, false}) {
                        imaging::ForcePlainPath(plain);
                        Picture dst(mc.dst.width * l.bpp(), mc.dst.height, 7, l.bpp());
                        const std::vector<uint8_t> before = dst.storage;
                        ASSERT_EQ(RunResize(l, src.data(), s, src.step, dst.data(), dst.step, mc.dst, m, mode),
                                  imaging::kStatusOk);
                        ExpectMatchesDefinition(l, src, s, dst, before, mc.dst, m, mode);
                        EXPECT_EQ(src.storage, srcBefore) << "input changed";
                        outputs.push_back(dst.storage);
                    }
                    imaging::ForcePlainPath(false);
                    EXPECT_EQ(outputs[0], outputs[1]) << "the code paths differ";
                }
            }
        }
    }
}

// Rows of one 1-D picture through the 8-bit and float one-channel kernels.
std::vector<double> Resize1D(const std::vector<double>& in, int outWidth, ResizeMapping m, Interpolation mode,
                             bool floats) {
    const int w = static_cast<int>(in.size());
    std::vector<double> out(static_cast<size_t>(outWidth));
    if (floats) {
        std::vector<float> s(in.begin(), in.end()), d(static_cast<size_t>(outWidth), -1.0f);
        EXPECT_EQ(imaging::ResizeSqrPixel32fC1(s.data(), {w, 1}, w * 4, d.data(), outWidth * 4, {outWidth, 1}, m, mode),
                  imaging::kStatusOk);
        std::copy(d.begin(), d.end(), out.begin());
    } else {
        std::vector<uint8_t> s(in.begin(), in.end()), d(static_cast<size_t>(outWidth), kUnwritten);
        EXPECT_EQ(imaging::ResizeSqrPixel8uC1(s.data(), {w, 1}, w, d.data(), outWidth, {outWidth, 1}, m, mode),
                  imaging::kStatusOk);
        std::copy(d.begin(), d.end(), out.begin());
    }
    return out;
}

// Figures that tell the kernels and the sampling model apart.
TEST(ImagingResize, KernelFigures) {
    imaging::StartImaging();
    for (const bool plain : {true, false}) {
        imaging::ForcePlainPath(plain);
        SCOPED_TRACE(plain ? "plain" : "optimised");
        const ResizeMapping twice = {2, 1, 0, 0};
        // Half-pixel centres: 0.25 and 0.75 of the way, edges replicated.
        EXPECT_EQ(Resize1D({0, 255}, 4, twice, Interpolation::Linear, false), (std::vector<double>{0, 64, 191, 255}));
        EXPECT_EQ(Resize1D({0, 255}, 4, twice, Interpolation::Nearest, false), (std::vector<double>{0, 0, 255, 255}));
        // Halving by nearest takes the pixel whose square holds the centre,
        // the second of each pair.
        EXPECT_EQ(Resize1D({10, 20, 30, 40}, 2, {0.5, 1, 0, 0}, Interpolation::Nearest, false),
                  (std::vector<double>{20, 40}));
        // The step sampled a quarter of the way between its middle pixels:
        // 4-point Lagrange gives 59.77 (Keys kernels 51.8 or 57.8), rounded 60.
        const ResizeMapping quarter = {1, 1, -0.25, 0};
        const std::vector<double> step = {0, 0, 255, 255};
        EXPECT_EQ(Resize1D(step, 4, quarter, Interpolation::Cubic, false)[1], 60);
        EXPECT_NEAR(Resize1D(step, 4, quarter, Interpolation::Cubic, true)[1], 59.765625, 1e-4);
        EXPECT_NEAR(Resize1D(step, 4, quarter, Interpolation::Linear, true)[1], 63.75, 1e-4);
        // Lanczos-3 at the same place: 255 (L(0.75) + L(1.75) + L(2.75)) over
        // the six weights' sum 0.99697.
        EXPECT_NEAR(Resize1D(step, 4, quarter, Interpolation::Lanczos3, true)[1], 53.6499, 1e-3);
        // Ringing past the ends of the range saturates in 8 bits.
        const std::vector<double> spike = {0, 0, 255, 0, 0};
        const std::vector<double> f = Resize1D(spike, 5, {1, 1, 0.5, 0}, Interpolation::Cubic, true);
        const std::vector<double> b = Resize1D(spike, 5, {1, 1, 0.5, 0}, Interpolation::Cubic, false);
        EXPECT_NEAR(f[1], -255.0 / 16, 1e-4);
        EXPECT_EQ(b[1], 0);
        // On pixel centres every kernel copies the source exactly, a tiny
        // float beside large ones included.
        for (const Interpolation mode : kModes) {
            EXPECT_EQ(Resize1D({3, 200, 17, 90, 255, 0, 42}, 7, {1, 1, 0, 0}, mode, false),
                      (std::vector<double>{3, 200, 17, 90, 255, 0, 42}))
                << Name(mode);
            const std::vector<double> floats = {1, double(1e-12f), 1, 0.5, double(3e-9f), 1};
            EXPECT_EQ(Resize1D(floats, 6, {1, 1, 0, 0}, mode, true), floats) << Name(mode);
        }
    }
    imaging::ForcePlainPath(false);
}

// Constant pictures stay constant through every kernel, whatever the
// mapping, since the weights sum to one and 8-bit results round.
TEST(ImagingResize, ConstantPicturesStayConstant) {
    imaging::StartImaging();
    for (const Interpolation mode : kModes) {
        std::vector<uint8_t> src(13 * 4 * 5, 201), dst(29 * 4 * 11, kUnwritten);
        ASSERT_EQ(
            imaging::ResizeSqrPixel8uC4(src.data(), {13, 5}, 52, dst.data(), 116, {29, 11}, {2.2, 2.1, 0.3, 0.2}, mode),
            imaging::kStatusOk);
        for (size_t i = 0; i < dst.size(); ++i)
            if (dst[i] != kUnwritten) {
                ASSERT_EQ(dst[i], 201) << Name(mode) << " byte " << i;
            }
    }
}

// Rows that end at an inaccessible page, as a host's last row may: the
// widest loads and stores stay inside the source and destination rows.
TEST(ImagingResize, RowsEndingAtAGuardPageStayInside) {
    imaging::StartImaging();
    for (const bool plain : {false, true}) {
        imaging::ForcePlainPath(plain);
        for (const int width : {1, 2, 7, 8, 9, 31, 33}) {
            for (const Layout& l : kLayouts) {
                for (const Interpolation mode : kModes) {
                    SCOPED_TRACE(testing::Message() << width << " " << l.name << " " << Name(mode));
                    const size_t srcBytes = static_cast<size_t>(width) * l.bpp();
                    const int dw = 2 * width + 1;
                    GuardedRow src(srcBytes), dst(static_cast<size_t>(dw) * l.bpp());
                    ASSERT_TRUE(src.row() && dst.row());
                    const ResizeMapping m = {double(dw) / width, 1, 0, 0};
                    const int step = static_cast<int>(srcBytes);
                    const int dstStep = dw * l.bpp();
                    EXPECT_EQ(RunResize(l, src.row(), {width, 1}, step, dst.row(), dstStep, {dw, 1}, m, mode),
                              imaging::kStatusOk);
                }
            }
        }
    }
    imaging::ForcePlainPath(false);
}

// Float rows may start anywhere in a host's buffer: pictures one to three
// bytes off 4-byte alignment, with row steps that are no multiple of 4,
// give the bits of the aligned pictures on both paths and write nothing
// else.
TEST(ImagingResize, FloatRowsAtAnyAddress) {
    imaging::StartImaging();
    const Size s = {9, 4}, d = {13, 7};
    const ResizeMapping m = {13.0 / 9, 7.0 / 4, 0, 0};
    for (const bool plain : {true, false}) {
        imaging::ForcePlainPath(plain);
        for (const Layout& l : kLayouts) {
            if (!l.floats) continue;
            for (const Interpolation mode : kModes) {
                const int rowBytes = s.width * l.bpp(), outBytes = d.width * l.bpp();
                Picture src(rowBytes, s.height, 8, 16), dst(outBytes, d.height, 8, 16);
                FillInput(src, true, 9);
                ASSERT_EQ(RunResize(l, src.data(), s, src.step, dst.data(), dst.step, d, m, mode), imaging::kStatusOk);
                for (const int offset : {1, 2, 3}) {
                    SCOPED_TRACE(testing::Message() << (plain ? "plain " : "optimised ") << l.name << " " << Name(mode)
                                                    << " offset " << offset);
                    const int dstOffset = 4 - offset;
                    Picture oddSrc(rowBytes, s.height, 8 + offset, 16 + offset),
                        oddDst(outBytes, d.height, 8 + dstOffset, 16 + dstOffset);
                    Picture expected = oddDst;
                    for (int y = 0; y < s.height; ++y) std::memcpy(oddSrc.at(0, y, 1), src.at(0, y, 1), rowBytes);
                    for (int y = 0; y < d.height; ++y) std::memcpy(expected.at(0, y, 1), dst.at(0, y, 1), outBytes);
                    ASSERT_EQ(RunResize(l, oddSrc.data(), s, oddSrc.step, oddDst.data(), oddDst.step, d, m, mode),
                              imaging::kStatusOk);
                    EXPECT_EQ(oddDst.storage, expected.storage);
                }
            }
        }
    }
    imaging::ForcePlainPath(false);
}

TEST(ImagingResize, BadArgumentsFailWithoutWriting) {
    std::vector<uint8_t> src(64, 7), dst(256, kUnwritten);
    const std::vector<uint8_t> before = dst;
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char* name;
        const uint8_t* src;
        Size s;
        int srcStep;
        uint8_t* dst;
        int dstStep;
        Size d;
        ResizeMapping m;
        Status expected;
    };
    uint8_t* d = dst.data();
    const uint8_t* s = src.data();
    const Case cases[] = {
        {"null source", nullptr, {2, 2}, 8, d, 16, {4, 4}, {2, 2, 0, 0}, imaging::kStatusNullPointer},
        {"null destination", s, {2, 2}, 8, nullptr, 16, {4, 4}, {2, 2, 0, 0}, imaging::kStatusNullPointer},
        {"empty source", s, {0, 2}, 8, d, 16, {4, 4}, {2, 2, 0, 0}, imaging::kStatusSize},
        {"negative destination height", s, {2, 2}, 8, d, 16, {4, -4}, {2, 2, 0, 0}, imaging::kStatusSize},
        {"negative source step", s, {2, 2}, -8, d, 16, {4, 4}, {2, 2, 0, 0}, imaging::kStatusStep},
        {"negative destination step", s, {2, 2}, 8, d, -16, {4, 4}, {2, 2, 0, 0}, imaging::kStatusStep},
        {"zero factor", s, {2, 2}, 8, d, 16, {4, 4}, {0, 2, 0, 0}, imaging::kStatusResizeMapping},
        {"negative factor", s, {2, 2}, 8, d, 16, {4, 4}, {2, -2, 0, 0}, imaging::kStatusResizeMapping},
        {"NaN factor", s, {2, 2}, 8, d, 16, {4, 4}, {nan, 2, 0, 0}, imaging::kStatusResizeMapping},
        {"infinite factor", s, {2, 2}, 8, d, 16, {4, 4}, {2, inf, 0, 0}, imaging::kStatusResizeMapping},
        {"NaN shift", s, {2, 2}, 8, d, 16, {4, 4}, {2, 2, nan, 0}, imaging::kStatusResizeMapping},
        {"infinite shift", s, {2, 2}, 8, d, 16, {4, 4}, {2, 2, 0, -inf}, imaging::kStatusResizeMapping},
        // The mapped source lies wholly right of, below or before the
        // destination: a warning, nothing written.
        {"mapped right of it", s, {2, 2}, 8, d, 16, {4, 4}, {1, 1, 4, 0}, imaging::kStatusNoOverlap},
        {"mapped below it", s, {2, 2}, 8, d, 16, {4, 4}, {1, 1, 0, 4}, imaging::kStatusNoOverlap},
        {"mapped before it", s, {2, 2}, 8, d, 16, {4, 4}, {1, 1, -2, 0}, imaging::kStatusNoOverlap},
        {"too small to reach a centre", s, {2, 2}, 8, d, 16, {4, 4}, {0.2, 1, 0, 0}, imaging::kStatusNoOverlap},
    };
    for (const Case& c : cases)
        for (const Interpolation mode : kModes) {
            EXPECT_EQ(imaging::ResizeSqrPixel8uC4(c.src, c.s, c.srcStep, c.dst, c.dstStep, c.d, c.m, mode), c.expected)
                << c.name << " " << Name(mode);
            EXPECT_EQ(dst, before) << c.name;
        }
    // At the thresholds: a destination centre that maps onto the source's
    // first edge is inside, one that maps onto its far edge is not.
    const struct {
        double shift;
        Status expected;
    } edges[] = {{3.5, imaging::kStatusOk},
                 {3.51, imaging::kStatusNoOverlap},
                 {-1.49, imaging::kStatusOk},
                 {-1.5, imaging::kStatusNoOverlap}};
    for (const auto& e : edges)
        EXPECT_EQ(imaging::ResizeSqrPixel8uC4(s, {2, 2}, 8, d, 16, {4, 4}, {1, 1, e.shift, 0}, Interpolation::Linear),
                  e.expected)
            << e.shift;
}

}  // namespace
