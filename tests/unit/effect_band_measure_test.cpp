// The band measure against a literal per-pixel reference, and the figures
// the effect's detection depends on.
#include <cpuid.h>
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effect/band_measure.h"
#include "imaging/code_path.h"

namespace {

using effect::SampleOrder;

// The measure as defined: every pixel's luma times every band's row weight,
// summed in double in pixel order, then the normalisers.
double ReferenceWeight(int band, int r, int height, int q) {
    const double R = r, Q = q, H = height;
    if (r < q) {
        const double w[4] = {1, R / Q, 0, 0};
        return w[band];
    }
    if (r < 2 * q) {
        const double w[4] = {(2 * Q - R) / Q, 1, (R - Q) / Q, 0};
        return w[band];
    }
    if (r < 3 * q) {
        const double w[4] = {0, (3 * Q - R) / Q, 1, (R - 2 * Q) / Q};
        return w[band];
    }
    const double w[4] = {0, 0, (H - R) / Q, 1};
    return w[band];
}

template <class LumaAt>
Intensities ReferenceMeasure(int width, int height, LumaAt luma_at) {
    const int q = height / 4;
    double sums[4] = {0, 0, 0, 0};
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
            const double y = luma_at(x, r);
            for (int b = 0; b < 4; ++b) sums[b] += y * ReferenceWeight(b, r, height, q);
        }
    Intensities out;
    out[0] = static_cast<float>(sums[0] / (width * 1.5 * q));
    out[1] = static_cast<float>(sums[1] / ((width + width) * static_cast<double>(q)));
    out[2] = static_cast<float>(sums[2] / ((width + width) * static_cast<double>(q)));
    out[3] = static_cast<float>(sums[3] / (width * 1.5 * q));
    return out;
}

// Distance in representable floats; NaN only matches NaN.
int64_t UlpDistance(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    auto key = [](float f) {
        const int32_t bits = std::bit_cast<int32_t>(f);
        return bits < 0 ? int64_t{INT32_MIN} - bits : int64_t{bits};
    };
    return std::llabs(key(a) - key(b));
}

void ExpectWithinOneUlp(const Intensities& got, const Intensities& want, const std::string& what) {
    for (int b = 0; b < 4; ++b)
        EXPECT_LE(UlpDistance(got[b], want[b]), 1) << what << " band " << b << ": " << got[b] << " vs " << want[b];
}

struct Geometry {
    int width, height, padding;  // padding: extra pixels per row beyond the width
};

const Geometry kGeometries[] = {
    {1, 1, 0},   {1, 4, 0},   {7, 3, 1}, {8, 5, 0},     {257, 43, 3},
    {64, 40, 0}, {33, 17, 7}, {0, 8, 2}, {70001, 4, 5},  // longer than one 32-bit block of row sums
};

// Runs the 8-bit kernel tests with each row-sum code: the widest vector code
// the processor has (as chosen at load), the SSE2 code that serves when the
// imaging kernels run their plain path, and the plain row loop.
enum class RowSumCode { Widest, Sse2, Reference };
class BandMeasurePath : public ::testing::TestWithParam<RowSumCode> {
protected:
    void SetUp() override {
        imaging::StartImaging();
        imaging::ForcePlainPath(GetParam() == RowSumCode::Sse2);
        effect::UseReferenceBandMeasure(GetParam() == RowSumCode::Reference);
    }
    void TearDown() override {
        imaging::ForcePlainPath(false);
        effect::UseReferenceBandMeasure(false);
    }
};
INSTANTIATE_TEST_SUITE_P(AllPaths, BandMeasurePath,
                         ::testing::Values(RowSumCode::Widest, RowSumCode::Sse2, RowSumCode::Reference),
                         [](const auto& path) {
                             switch (path.param) {
                                 case RowSumCode::Widest:
                                     return "Widest";
                                 case RowSumCode::Sse2:
                                     return "Sse2";
                                 default:
                                     return "Reference";
                             }
                         });

TEST_P(BandMeasurePath, EightBitMatchesThePerPixelSumInBothLayouts) {
    std::mt19937 random(7);
    for (const Geometry& g : kGeometries) {
        const int span = g.width + g.padding;
        std::vector<uint8_t> pixels(static_cast<size_t>(span) * g.height * 4);
        for (uint8_t& v : pixels) v = static_cast<uint8_t>(random());
        const std::vector<uint8_t> before = pixels;
        for (SampleOrder order : {SampleOrder::BGRA, SampleOrder::ARGB}) {
            const int ro = order == SampleOrder::BGRA ? 2 : 1, go = order == SampleOrder::BGRA ? 1 : 2,
                      bo = order == SampleOrder::BGRA ? 0 : 3;
            const Intensities want = ReferenceMeasure(g.width, g.height, [&](int x, int r) {
                const uint8_t* p = &pixels[(static_cast<size_t>(r) * span + x) * 4];
                return static_cast<double>((76u * p[ro] + 149u * p[go] + 30u * p[bo]) >> 8);
            });
            const Intensities got = effect::MeasureBands8u(pixels.data(), order, span, g.width, g.height);
            ExpectWithinOneUlp(got, want,
                               "8u " + std::to_string(g.width) + "x" + std::to_string(g.height) + " order " +
                                   std::to_string(static_cast<int>(order)));
        }
        EXPECT_EQ(pixels, before) << "the measure wrote its input";
    }
}

TEST(BandMeasure, FloatMatchesThePerPixelSumInBothLayouts) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const Geometry& g : kGeometries) {
        const int span = g.width + g.padding;
        std::vector<float> pixels(static_cast<size_t>(span) * g.height * 4);
        for (float& v : pixels) v = unit(random);
        for (SampleOrder order : {SampleOrder::BGRA, SampleOrder::ARGB}) {
            const int ro = order == SampleOrder::BGRA ? 2 : 1, go = order == SampleOrder::BGRA ? 1 : 2,
                      bo = order == SampleOrder::BGRA ? 0 : 3;
            const Intensities want = ReferenceMeasure(g.width, g.height, [&](int x, int r) {
                const float* p = &pixels[(static_cast<size_t>(r) * span + x) * 4];
                const float rg = p[ro] * 0.298f + p[go] * 0.586f;
                return static_cast<double>(rg + p[bo] * 0.113f);
            });
            const Intensities got = effect::MeasureBands32f(pixels.data(), order, span, g.width, g.height);
            ExpectWithinOneUlp(got, want, "32f " + std::to_string(g.width) + "x" + std::to_string(g.height));
        }
    }
}

// Whole frames of one 8-bit luma, scaled to 0..1 as the effect does.
Intensities WhiteBands(int height, int litRows = -1) {
    const int width = 16;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    for (int r = 0; r < (litRows < 0 ? height : litRows); ++r)
        for (int i = 0; i < width * 4; ++i) pixels[(static_cast<size_t>(r) * width) * 4 + i] = 255;
    Intensities bands = effect::MeasureBands8u(pixels.data(), SampleOrder::BGRA, width, width, height);
    for (float& b : bands.m_fBands) b /= 255.0f;
    return bands;
}

TEST_P(BandMeasurePath, KnownFigures) {
    const float y = 254.0f / 255.0f;  // white: (76 + 149 + 30) * 255 >> 8
    const Intensities white40 = WhiteBands(40);
    EXPECT_NEAR(white40[0], y * (1.0 + 1.0 / 30.0), 1e-6);
    EXPECT_NEAR(white40[1], y, 1e-6);
    EXPECT_NEAR(white40[2], y, 1e-6);
    EXPECT_NEAR(white40[3], y * (1.0 - 1.0 / 30.0), 1e-6);
    EXPECT_NEAR(white40[0], 1.02928, 1e-5);
    EXPECT_NEAR(white40[3], 0.96288, 1e-5);

    // Three extra rows in the last quarter push bands 2 and 3 above 1.
    const Intensities white43 = WhiteBands(43);
    EXPECT_NEAR(white43[2], 1.17537, 1e-5);
    EXPECT_NEAR(white43[3], 1.16209, 1e-5);

    // Only the first quarter lit.
    const Intensities top = WhiteBands(40, 10);
    EXPECT_NEAR(top[0], 2.0 * y / 3.0, 1e-6);
    EXPECT_NEAR(top[1], 0.225 * y, 1e-6);
    EXPECT_EQ(top[2], 0.0f);
    EXPECT_EQ(top[3], 0.0f);

    // Under four rows the normalisers are 0.
    const Intensities short3 = WhiteBands(3);
    EXPECT_TRUE(std::isnan(short3[0]));
    EXPECT_TRUE(std::isnan(short3[1]));
}

// The measure with the copies in the same pass: bands bit for bit those of
// the measure alone; the destination's first dstRows rows, and every row of
// a second destination, receive the source's row bytes, whatever their
// alignment (streaming stores only where both align; a pixel-misaligned or
// out-of-phase pair takes plain stores), and nothing else of them is
// written: not their padding, not rows past dstRows. A destination that is
// the source itself stays as it is.
TEST_P(BandMeasurePath, CopyInTheSamePassMatchesMeasureAndCopy) {
    constexpr uint8_t kUnwritten = 0xA5;
    struct Case {
        int width, height, srcPadding;
        int dstOffset;   // bytes past a 64-byte boundary
        int dstPadding;  // bytes after each destination row
        int dstRows;
        int secondOffset;  // as dstOffset; -1: no second destination
    };
    const Case cases[] = {
        {1, 1, 0, 0, 0, 1, -1},      {7, 3, 1, 4, 3, 3, 0},      {8, 5, 0, 0, 0, 5, 16},     {33, 17, 7, 4, 16, 17, 20},
        {257, 43, 3, 12, 4, 43, -1}, {257, 43, 3, 1, 5, 43, 0},  {64, 40, 0, 28, 0, 20, 12}, {1920, 8, 0, 0, 0, 8, 32},
        {1920, 8, 0, 4, 0, 8, 8},    {70001, 4, 5, 8, 0, 4, -1}, {40, 9, 0, 0, 0, 0, 4},
    };
    std::mt19937 random(13);
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " at +" +
                                 std::to_string(c.dstOffset) + ", " + std::to_string(c.dstRows) + " rows";
        const int span = c.width + c.srcPadding;
        std::vector<uint8_t> pixels(static_cast<size_t>(span) * c.height * 4);
        for (uint8_t& v : pixels) v = static_cast<uint8_t>(random());
        const std::vector<uint8_t> before = pixels;
        const int dstStep = c.width * 4 + c.dstPadding;
        std::vector<uint8_t> memory(static_cast<size_t>(dstStep) * c.height + 128, kUnwritten);
        uint8_t* dst = memory.data() + (64 - reinterpret_cast<uintptr_t>(memory.data()) % 64) + c.dstOffset;
        const int secondStep = c.width * 4;
        std::vector<uint8_t> secondMemory(static_cast<size_t>(secondStep) * c.height + 128, kUnwritten);
        uint8_t* second =
            c.secondOffset < 0
                ? nullptr
                : secondMemory.data() + (64 - reinterpret_cast<uintptr_t>(secondMemory.data()) % 64) + c.secondOffset;
        for (SampleOrder order : {SampleOrder::BGRA, SampleOrder::ARGB}) {
            const Intensities alone = effect::MeasureBands8u(pixels.data(), order, span, c.width, c.height);
            const Intensities fused = effect::MeasureBands8uAndCopy(pixels.data(), order, span, c.width, c.height, dst,
                                                                    dstStep, c.dstRows, second, secondStep);
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(std::bit_cast<uint32_t>(fused[b]), std::bit_cast<uint32_t>(alone[b]))
                    << what << " band " << b;
        }
        EXPECT_EQ(pixels, before) << what << ": the source was written";
        for (int r = 0; r < c.height; ++r) {
            const uint8_t* row = dst + static_cast<ptrdiff_t>(r) * dstStep;
            const uint8_t* source = pixels.data() + static_cast<size_t>(r) * span * 4;
            if (r < c.dstRows) {
                EXPECT_EQ(std::memcmp(row, source, static_cast<size_t>(c.width) * 4), 0) << what << " row " << r;
            } else {
                for (int i = 0; i < c.width * 4; ++i) ASSERT_EQ(row[i], kUnwritten) << what << " row " << r;
            }
            for (int i = c.width * 4; i < dstStep; ++i) ASSERT_EQ(row[i], kUnwritten) << what << " padding, row " << r;
        }
        if (second != nullptr) {
            for (int r = 0; r < c.height; ++r)
                EXPECT_EQ(
                    std::memcmp(second + static_cast<ptrdiff_t>(r) * secondStep,
                                pixels.data() + static_cast<size_t>(r) * span * 4, static_cast<size_t>(secondStep)),
                    0)
                    << what << " second destination, row " << r;
            const uint8_t* end = second + static_cast<ptrdiff_t>(c.height) * secondStep;
            for (const uint8_t* p = secondMemory.data(); p < secondMemory.data() + secondMemory.size(); ++p) {
                if (p >= second && p < end) continue;
                ASSERT_EQ(*p, kUnwritten) << what << " around the second destination";
            }
        } else {
            EXPECT_EQ(std::count(secondMemory.begin(), secondMemory.end(), kUnwritten),
                      static_cast<ptrdiff_t>(secondMemory.size()));
        }
        for (const uint8_t* p = memory.data(); p < dst; ++p) ASSERT_EQ(*p, kUnwritten) << what << " before the rows";
        for (const uint8_t* p = dst + static_cast<ptrdiff_t>(c.height) * dstStep; p < memory.data() + memory.size();
             ++p)
            ASSERT_EQ(*p, kUnwritten) << what << " after the rows";

        // In place: the rows are copied onto themselves.
        const Intensities inPlace = effect::MeasureBands8uAndCopy(pixels.data(), SampleOrder::BGRA, span, c.width,
                                                                  c.height, pixels.data(), span * 4, c.height);
        EXPECT_EQ(pixels, before) << what << " in place";
        const Intensities alone = effect::MeasureBands8u(pixels.data(), SampleOrder::BGRA, span, c.width, c.height);
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(std::bit_cast<uint32_t>(inPlace[b]), std::bit_cast<uint32_t>(alone[b])) << what << " in place";
    }
}

// A caller told of each strip of rows copies the frame in the same pass: the
// strips run in order over every row once, and the bands are bit for bit
// those of the measure alone. Rows wider than a strip, and frames under four
// rows (measured pixel by pixel), included.
TEST(BandMeasure, TellsOfEveryRowOnceInOrderWithUnchangedBands) {
    std::mt19937 random(5);
    const Geometry geometries[] = {{1, 1, 0}, {7, 3, 1}, {257, 43, 3}, {1920, 1080, 0}, {70001, 4, 5}};
    for (const Geometry& g : geometries) {
        const int span = g.width + g.padding;
        std::vector<uint8_t> bytes(static_cast<size_t>(span) * g.height * 4);
        for (uint8_t& v : bytes) v = static_cast<uint8_t>(random());
        std::vector<float> floats(static_cast<size_t>(span) * g.height * 4);
        for (size_t i = 0; i < floats.size(); ++i) floats[i] = bytes[i] / 255.0f;
        const std::string what = std::to_string(g.width) + "x" + std::to_string(g.height);
        for (const bool isFloat : {false, true}) {
            int next = 0, strips = 0;
            const effect::RowsRead told = [&](int first, int count) {
                EXPECT_EQ(first, next) << what;
                EXPECT_GT(count, 0) << what;
                next = first + count;
                ++strips;
            };
            const Intensities alone =
                isFloat ? effect::MeasureBands32f(floats.data(), SampleOrder::BGRA, span, g.width, g.height)
                        : effect::MeasureBands8u(bytes.data(), SampleOrder::BGRA, span, g.width, g.height);
            const Intensities withStrips =
                isFloat ? effect::MeasureBands32f(floats.data(), SampleOrder::BGRA, span, g.width, g.height, told)
                        : effect::MeasureBands8u(bytes.data(), SampleOrder::BGRA, span, g.width, g.height, told);
            EXPECT_EQ(next, g.height) << what;
            if (g.height >= 1080) {
                EXPECT_GT(strips, 1) << what << ": a large frame comes in several strips";
            }
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(std::bit_cast<uint32_t>(withStrips[b]), std::bit_cast<uint32_t>(alone[b])) << what;
        }
    }
}

// The wide vector code leaves the upper halves of the vector registers
// cleared when it returns, so the plain SSE code around it runs without the
// processor's penalty for mixing the two: the processor reports through
// XGETBV(1) whether that state is in use. Rows whose tail the narrower code
// finishes, rows with none, measure alone and measure with copy.
__attribute__((target("avx"))) void ClearUpperState() { _mm256_zeroupper(); }
__attribute__((target("xsave"))) bool UpperStateInUse() { return (_xgetbv(1) & 4) != 0; }

TEST(BandMeasure, WideCodeReturnsWithTheUpperVectorStateCleared) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    imaging::StartImaging();
    if (imaging::ActiveCodePath() != imaging::CodePath::Avx2 || __get_cpuid_count(0xD, 1, &a, &b, &c, &d) == 0 ||
        (a & 4) == 0)
        GTEST_SKIP() << "no AVX2 code path, or the processor does not report its state in use";
    ClearUpperState();
    if (UpperStateInUse()) GTEST_SKIP() << "the processor reports the state in use even once cleared";
    for (int width : {3, 8, 9, 12, 15, 1920}) {
        const int height = 8;
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0x80);
        std::vector<uint8_t> copy(pixels.size());
        for (bool withCopy : {false, true}) {
            ClearUpperState();
            const Intensities bands =
                withCopy ? effect::MeasureBands8uAndCopy(pixels.data(), SampleOrder::BGRA, width, width, height,
                                                         copy.data(), width * 4, height)
                         : effect::MeasureBands8u(pixels.data(), SampleOrder::BGRA, width, width, height);
            const bool inUse = UpperStateInUse();
            EXPECT_FALSE(inUse) << "width " << width << (withCopy ? ", with copy" : ", measure alone");
            EXPECT_GT(bands[0], 0.0f);
        }
    }
}

TEST(BandMeasure, NullBufferGivesZeros) {
    for (const Intensities& bands : {effect::MeasureBands8u(nullptr, SampleOrder::BGRA, 8, 8, 8),
                                     effect::MeasureBands32f(nullptr, SampleOrder::ARGB, 8, 8, 8)})
        for (float b : bands.m_fBands) EXPECT_EQ(b, 0.0f);
}

}  // namespace
