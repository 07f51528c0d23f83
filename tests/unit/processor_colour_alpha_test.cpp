// Colour conversion, per-channel arithmetic and alpha operations through
// CFrame: which formats go where, the worked figures of each operation, the
// alpha floats they must leave alone, and refusals that leave every byte
// as it was. The kernels themselves are checked in imaging_pixel_test.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/frame_processor.h"
#include "common/processor.h"
#include "imaging/code_path.h"
#include "platform/alert.h"
#include "tests/unit/test_frame.h"

namespace {

// Turns the plain numbers the case tables use into PixelFormat values, so formats are named here
// only by number.
constexpr PixelFormat Format(int f) { return static_cast<PixelFormat>(f); }
// The byte TestFrame storage holds where nothing has written; a check against it shows that a byte
// outside an operation's reach was left alone.
constexpr uint8_t kUnwritten = tavrin_test::kUnwrittenFrameByte;
// The single-precision value nearest 1/255. The 8-bit to float steps are expected to multiply by
// exactly this, so their results are compared with EXPECT_EQ rather than within a tolerance.
constexpr float kK = 1.0f / 255.0f;

using tavrin_test::TestFrame;

using ColourAndAlpha = tavrin_test::OnCodePath;

using Processors::CColorSpaceConverter;

// The source is 3 x 2 and bottom-up and the destination 3 x 1 with 32 spare bytes per row, so only
// the source's top row is converted. The expected figures put white's luma at 219/255 and black's
// at 0, with both chroma samples at 128/255 for either grey.
TEST_P(ColourAndAlpha, VideoLayoutFiguresAndRoundTrip) {
    TestFrame rgb(3, 2, 16, 4, 16, /*bottomUp=*/true);
    rgb.SetFloats(0, 0, {0.25f, 1, 1, 1});  // white
    rgb.SetFloats(1, 0, {0.75f, 0, 0, 0});  // black
    rgb.SetFloats(2, 0, {0.5f, 0.8f, 0.3f, 0.1f});
    // A snapshot of the whole source storage, padding included, proves the conversion only reads
    // the source.
    const std::vector<uint8_t> before = rgb.storage;
    TestFrame yuv(3, 1, 16, 4, 32);
    // Sample 0 of every destination pixel starts at -7; the checks below expect the conversion
    // never to write it.
    yuv.FillFloats(-7.0f);  // alpha floats that must stay
    ASSERT_TRUE(CColorSpaceConverter().ARGB32ToAppleR4FL(rgb.frame, yuv.frame));
    EXPECT_EQ(rgb.storage, before);
    const float* white = yuv.floatAt(0, 0);
    EXPECT_EQ(white[0], -7.0f);
    EXPECT_NEAR(white[1], 219.0f / 255, 1e-6);
    EXPECT_NEAR(white[2], 128.0f / 255, 1e-6);
    EXPECT_NEAR(white[3], 128.0f / 255, 1e-6);
    const float* black = yuv.floatAt(1, 0);
    EXPECT_EQ(black[0], -7.0f);
    EXPECT_NEAR(black[1], 0.0f, 1e-6);
    EXPECT_NEAR(black[2], 128.0f / 255, 1e-6);
    EXPECT_NEAR(black[3], 128.0f / 255, 1e-6);

    // Back, in place: white again, alpha untouched, and the colour pixel
    // close to but not exactly where it started (the inverse coefficients
    // are rounded).
    ASSERT_TRUE(CColorSpaceConverter().AppleR4FLToARGB32(yuv.frame, yuv.frame));
    // Converting back in place returns white's three colour samples to within 1e-5 of 1.
    for (int c = 1; c < 4; ++c) EXPECT_NEAR(yuv.floatAt(0, 0)[c], 1.0f, 1e-5) << c;
    EXPECT_EQ(yuv.floatAt(0, 0)[0], -7.0f);
    // Pixel (2, 0) has been through both conversions. Its colour must land within 2e-3 of where it
    // began, and the exact flag requires at least one sample to have moved, so a converter that
    // merely copied samples would fail.
    const float* back = yuv.floatAt(2, 0);
    const float start[4] = {0.5f, 0.8f, 0.3f, 0.1f};
    bool exact = true;
    for (int c = 1; c < 4; ++c) {
        EXPECT_NEAR(back[c], start[c], 2e-3) << c;
        exact = exact && back[c] == start[c];
    }
    EXPECT_FALSE(exact);
}

// Each case breaks one requirement: a source or destination in float B,G,R,A (format 3) instead of
// format 4, both frames 8-bit, a format-4 source declared with 4-byte pixels, or a zero-width
// source that leaves no common region. All five colour steps must refuse every case and leave the
// destination bytes as they were.
TEST_P(ColourAndAlpha, ColourStepsNeedFloatARGBFrames) {
    // An identity matrix and unit constants, so that a refusal can come only from the frames and
    // never from the coefficients.
    const float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float k[3] = {1, 1, 1};
    struct Case {
        const char* name;
        int sFormat, sDepth, dFormat, dDepth, width;
    };
    const Case cases[] = {
        {"float B,G,R,A source", 3, 16, 4, 16, 2}, {"float B,G,R,A destination", 4, 16, 3, 16, 2},
        {"8-bit frames", 1, 4, 1, 4, 2},           {"depth below the format's", 4, 4, 4, 16, 2},
        {"empty region", 4, 16, 4, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame s(c.width, 2, c.sDepth, c.sFormat), d(2, 2, c.dDepth, c.dFormat);
        const auto before = d.storage;
        CColorSpaceConverter conv;
        EXPECT_FALSE(conv.ProcessColorMatrix32f(s.frame, d.frame, m));
        EXPECT_FALSE(conv.ProcessMulC32f(s.frame, d.frame, k));
        EXPECT_FALSE(conv.ProcessAddC32f(s.frame, d.frame, k));
        EXPECT_FALSE(conv.ARGB32ToAppleR4FL(s.frame, d.frame));
        EXPECT_FALSE(conv.AppleR4FLToARGB32(s.frame, d.frame));
        EXPECT_EQ(d.storage, before);
    }
    // Otherwise valid frames, so that a null destination buffer, a null source buffer and a null
    // constant array are each refused on their own.
    TestFrame s(2, 2, 16, 4), noBuffer(2, 2, 16, 4);
    noBuffer.frame.m_pBuffer = nullptr;
    EXPECT_FALSE(CColorSpaceConverter().ARGB32ToAppleR4FL(s.frame, noBuffer.frame));
    EXPECT_FALSE(CColorSpaceConverter().ProcessMulC32f(noBuffer.frame, s.frame, k));
    EXPECT_FALSE(CColorSpaceConverter().ProcessMulC32f(s.frame, s.frame, nullptr));
}

// The steps over frames of different sizes write only the common region:
// a larger destination keeps its other pixels, in each step.
TEST_P(ColourAndAlpha, ColourStepsStayInTheCommonRegion) {
    // A 2 x 2 source against a 4 x 3 destination gives a 2 x 2 common region; every destination
    // sample starts at 0.25, so any write outside that region shows.
    TestFrame s(2, 2, 16, 4);
    s.FillFloats(0.5f);
    TestFrame d(4, 3, 16, 4);
    d.FillFloats(0.25f);
    // Only the fourth column is non-zero, so with every input at 0.5 the results are 1, 2 and 3
    // whatever the colour. The check on (1, 1) shows that matrix row 3 lands in sample 3 while
    // sample 0, the alpha, keeps 0.25.
    const float m[3][4] = {{0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 3}};
    ASSERT_TRUE(CColorSpaceConverter().ProcessColorMatrix32f(s.frame, d.frame, m));
    EXPECT_EQ(d.floatAt(1, 1)[3], 3.0f);
    EXPECT_EQ(d.floatAt(1, 1)[0], 0.25f);
    EXPECT_EQ(d.floatAt(2, 1)[1], 0.25f);
    EXPECT_EQ(d.floatAt(0, 2)[1], 0.25f);
    ASSERT_TRUE(CColorSpaceConverter().AppleR4FLToARGB32(s.frame, d.frame));
    EXPECT_EQ(d.floatAt(3, 0)[2], 0.25f);
    EXPECT_EQ(d.floatAt(0, 2)[2], 0.25f);
    // Forward conversion writes the colour of (1, 1) but leaves (2, 1) and (1, 2), outside the
    // common region, at 0.25.
    ASSERT_TRUE(CColorSpaceConverter().ARGB32ToAppleR4FL(s.frame, d.frame));
    EXPECT_NE(d.floatAt(1, 1)[2], 0.25f);
    EXPECT_EQ(d.floatAt(2, 1)[2], 0.25f);
    EXPECT_EQ(d.floatAt(1, 2)[1], 0.25f);
    const float add[3] = {1, 2, 3};
    // With d passed as both frames, the common region is the whole 4 x 3 frame. The far corner (3,
    // 2) is therefore reached: its sample 3 becomes 0.25 + 3 = 3.25, and its alpha stays 0.25.
    ASSERT_TRUE(CColorSpaceConverter().ProcessAddC32f(d.frame, d.frame, add));  // in place, whole frame
    EXPECT_EQ(d.floatAt(3, 2)[3], 3.25f);
    EXPECT_EQ(d.floatAt(3, 2)[0], 0.25f);
}

// Every pair that succeeds lies among formats 0, 1, 3 and 4, except 1 with 3 in either direction.
// A format converted to itself, and any pair involving format 6 or 7, is refused.
TEST_P(ColourAndAlpha, FormatConversionPairs) {
    struct Case {
        int from, to;
        bool ok;
    };
    const Case cases[] = {
        {0, 3, true},  {1, 4, true},  {0, 4, true},  {3, 0, true},  {4, 1, true},  {4, 0, true},
        {0, 1, true},  {1, 0, true},  {3, 4, true},  {4, 3, true},  {1, 3, false}, {3, 1, false},
        {0, 0, false}, {4, 4, false}, {6, 7, false}, {7, 3, false}, {0, 7, false},
    };
    // Bytes per pixel for each format: 16 for the float formats 3 and 4, 4 for format 7 and the
    // 8-bit formats, and 1 for format 6.
    const auto depth = [](int f) { return f == 3 || f == 4 ? 16 : (f == 7 ? 4 : (f == 6 ? 1 : 4)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // A 3 x 2 bottom-up source against a 2 x 3 destination gives a 2 x 2 common region, so
        // destination row 2 must stay unwritten.
        TestFrame s(3, 2, depth(c.from), c.from, 8, true), d(2, 3, depth(c.to), c.to, 24);
        // A byte pattern gives 8-bit sources distinct values. Float sources are then reset to 0.5
        // so that no sample is NaN or infinite, which would make Process report false.
        for (size_t i = 0; i < s.storage.size(); ++i) s.storage[i] = static_cast<uint8_t>(i * 13);
        if (depth(c.from) == 16) s.FillFloats(0.5f);
        const auto before = d.storage;
        EXPECT_EQ(CColorSpaceConverter().Process(&s.frame, &d.frame), c.ok);
        if (c.ok) {
            // The last byte of pixel (1, 2) lies in the destination row beyond the common size.
            EXPECT_EQ(d.at(1, 2)[depth(c.to) - 1], kUnwritten) << "row outside the common size";
        } else {
            EXPECT_EQ(d.storage, before);
        }
    }
}

// 8-bit to float multiplies by the float nearest 1/255; float to 8-bit
// clamps and rounds halves up; the reversed pairs reverse each pixel.
TEST_P(ColourAndAlpha, FormatConversionFigures) {
    // The figures stand in the second row of padded frames, so each side's
    // own row step is used.
    TestFrame bytes(2, 2, 4, 0, 12);
    // Pixel (0, 1) of the B,G,R,A source holds B 0, G 1, R 128 and A 255. In the A,R,G,B result,
    // sample 0 is the alpha 255 * kK, sample 1 the red 128 * kK and sample 3 the blue 0.
    bytes.SetBytes(0, 1, {0, 1, 128, 255});
    bytes.SetBytes(1, 1, {10, 20, 30, 40});
    TestFrame floats(2, 2, 16, 4, 32);
    ASSERT_TRUE(CColorSpaceConverter().Process(&bytes.frame, &floats.frame));  // 0 -> 4 reverses
    EXPECT_EQ(floats.floatAt(0, 1)[0], 255 * kK);
    EXPECT_EQ(floats.floatAt(0, 1)[1], 128 * kK);
    EXPECT_EQ(floats.floatAt(0, 1)[3], 0.0f);
    EXPECT_EQ(floats.floatAt(1, 1)[3], 10 * kK);

    // A,R,G,B = 1.5, -0.2, 0.5, 1.0 gives B,G,R,A = 255, 128, 0, 255; 0.998
    // * 255 = 254.49 stays below the half.
    TestFrame argb(3, 2, 16, 4, 48);
    // Each sample of this pixel tests one rule: 1.5 clamps to 255, -0.2 clamps to 0, 0.5 gives
    // 127.5 and rounds up to 128, and 1.0 gives 255.
    argb.SetFloats(0, 1, {1.5f, -0.2f, 0.5f, 1.0f});
    // The halves 0.5, 1.5 and 254.5 round up to 1, 2 and 255. Read back in B,G,R,A order, these
    // samples form the second expected pixel.
    argb.SetFloats(1, 1, {0.5f / 255, 1.5f / 255, 254.5f / 255, 0.998f});
    argb.SetFloats(2, 1, {0, 0, 0, 0});
    // Only 4 spare bytes per row here against the source's 48, so a conversion that used one
    // side's row step for both would misplace row 1.
    TestFrame out(3, 2, 4, 0, 4);
    ASSERT_TRUE(CColorSpaceConverter().Process(&argb.frame, &out.frame));  // 4 -> 0
    const uint8_t first[4] = {255, 128, 0, 255};
    EXPECT_EQ(std::memcmp(out.at(0, 1), first, 4), 0);
    const uint8_t second[4] = {254, 255, 2, 1};
    EXPECT_EQ(std::memcmp(out.at(1, 1), second, 4), 0);
}

// Formats 3 and 0 share the B,G,R,A order, so each sample keeps its position. The finite pixel
// gives 128 in every byte, NaN is stored as 0 and infinity as 255, and Process still returns
// false.
TEST_P(ColourAndAlpha, NonFiniteFloatsConvertButReportFalse) {
    TestFrame argb(2, 1, 16, 3);
    argb.SetFloats(0, 0, {0.5f, 0.5f, 0.5f, 0.5f});
    argb.SetFloats(1, 0, {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f, 1});
    TestFrame out(2, 1, 4, 0);
    EXPECT_FALSE(CColorSpaceConverter().Process(&argb.frame, &out.frame));
    const uint8_t expected[8] = {128, 128, 128, 128, 0, 255, 128, 255};
    EXPECT_EQ(std::memcmp(out.at(0, 0), expected, 8), 0);
    // The byte just after the two-pixel row stays unwritten, so the conversion stays inside the
    // row.
    EXPECT_EQ(out.at(0, 0)[8], kUnwritten);
}

TEST_P(ColourAndAlpha, InPlaceSquareRootAndThreshold) {
    // f is 3 x 2 and bottom-up with 16 spare bytes per row. Square root covers all four samples,
    // so 0.25 becomes 0.5 in sample 0 as well.
    TestFrame f(3, 2, 16, 4, 16, true);
    f.FillFloats(0.25f);
    f.SetFloats(2, 1, {0.0f, 0.09f, 1.0f, 0.5f});
    ASSERT_TRUE(Processors::CSqrtInPlace().Process(&f.frame));
    EXPECT_EQ(f.floatAt(0, 0)[0], 0.5f);  // alpha included
    EXPECT_EQ(f.floatAt(2, 1)[1], std::sqrt(0.09f));
    // Squaring brings (1, 1) back to 0.5 * 0.5 = 0.25.
    ASSERT_TRUE(Processors::CSqrInPlace().Process(&f.frame));
    EXPECT_EQ(f.floatAt(1, 1)[3], 0.25f);

    // Colour raised to 0.1, alpha (threshold 0) left alone.
    f.SetFloats(0, 0, {0.0f, 0.05f, 0.1f, 0.0999f});
    // Each sample is compared with the threshold of the same index and raised to it when below. So
    // 0 and 0.05 become 0.1, 0.1 equals its threshold and stays, and 0.0999 is above its threshold
    // of 0.
    const float t[4] = {0.1f, 0.1f, 0.1f, 0.0f};
    ASSERT_TRUE(Processors::CThresholdLTInPlace().Process(&f.frame, t));
    const float* p = f.floatAt(0, 0);
    EXPECT_EQ(p[0], 0.1f);
    EXPECT_EQ(p[1], 0.1f);
    EXPECT_EQ(p[2], 0.1f);     // at the threshold: kept
    EXPECT_EQ(p[3], 0.0999f);  // alpha, threshold 0
    f.SetFloats(1, 0, {0.0f, 0.5f, 0.5f, 0.5f});
    // With threshold 0 at index 0, the 0 in sample 0 stays, which confirms that thresholds are
    // matched by index.
    const float t2[4] = {0.0f, 0.1f, 0.1f, 0.1f};
    ASSERT_TRUE(Processors::CThresholdLTInPlace().Process(&f.frame, t2));
    EXPECT_EQ(f.floatAt(1, 0)[0], 0.0f);

    // A negative sample: false, stored as 0, the rest still rooted.
    f.FillFloats(0.25f);
    // A single negative sample at (1, 1) makes Process return false. That sample is stored as 0,
    // and the rest are still rooted, so (2, 1) becomes 0.5.
    f.floatAt(1, 1)[2] = -1.0f;
    EXPECT_FALSE(Processors::CSqrtInPlace().Process(&f.frame));
    EXPECT_EQ(f.floatAt(1, 1)[2], 0.0f);
    EXPECT_EQ(f.floatAt(2, 1)[3], 0.5f);
}

// Frames that all three in-place operations refuse: the one-channel float format 7, the 8-bit
// format 0, zero width or zero height, a null buffer, a row step of 0, and a float format declared
// with 4-byte pixels. Each refusal must also leave the storage untouched.
TEST_P(ColourAndAlpha, InPlaceOperationsRefuseOtherFrames) {
    struct Case {
        const char* name;
        int width, height, depth, format;
        bool dropBuffer, zeroSpan;
    };
    const Case cases[] = {
        {"format 7", 2, 2, 4, 7, false, false},    {"format 0", 2, 2, 4, 0, false, false},
        {"zero width", 0, 2, 16, 4, false, false}, {"zero height", 2, 0, 16, 3, false, false},
        {"no buffer", 2, 2, 16, 4, true, false},   {"zero span", 2, 2, 16, 4, false, true},
        {"depth 4", 2, 2, 4, 3, false, false},
    };
    const float t[4] = {1, 1, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame f(c.width, c.height, c.depth, c.format);
        if (c.dropBuffer) f.frame.m_pBuffer = nullptr;
        if (c.zeroSpan) f.frame.m_nByteSpan = 0;
        const auto before = f.storage;
        EXPECT_FALSE(Processors::CSqrInPlace().Process(&f.frame));
        EXPECT_FALSE(Processors::CSqrtInPlace().Process(&f.frame));
        EXPECT_FALSE(Processors::CThresholdLTInPlace().Process(&f.frame, t));
        EXPECT_EQ(f.storage, before);
    }
    // A null frame pointer is refused, and so is a null threshold array paired with a valid frame.
    EXPECT_FALSE(Processors::CSqrInPlace().Process(nullptr));
    TestFrame f(2, 2, 16, 4);
    EXPECT_FALSE(Processors::CThresholdLTInPlace().Process(&f.frame, nullptr));
}

TEST_P(ColourAndAlpha, PremultiplyFigures) {
    // Float B,G,R,A: pixel 0 gives 0.5 * 0.5 = 0.25 for each colour, and pixel 1, with alpha 0,
    // gives colour 0.
    TestFrame f(2, 1, 16, 3);
    f.SetFloats(0, 0, {0.5f, 0.5f, 0.5f, 0.5f});
    f.SetFloats(1, 0, {1.0f, 0.2f, 0.0f, 0.0f});
    TestFrame d(2, 1, 16, 3);
    // The destination starts at 9 so that its alpha sample, which premultiplication does not
    // write, can be seen to be kept.
    d.FillFloats(9.0f);
    ASSERT_TRUE(Processors::CAlphaPremul().Process(f.frame, d.frame));
    EXPECT_EQ(d.floatAt(0, 0)[0], 0.25f);
    EXPECT_EQ(d.floatAt(0, 0)[2], 0.25f);
    EXPECT_EQ(d.floatAt(0, 0)[3], 9.0f);  // destination alpha as it was
    EXPECT_EQ(d.floatAt(1, 0)[0], 0.0f);

    // 8-bit A,R,G,B with alpha 200. The figures agree with colour * alpha / 255 with the fraction
    // dropped: 255 gives 200, 128 gives 100.4 and so 100, and 1 gives 0.78 and so 0. Byte 0 of the
    // destination, its alpha, stays unwritten.
    TestFrame a(1, 1, 4, 1);
    a.SetBytes(0, 0, {200, 255, 128, 1});
    TestFrame ad(1, 1, 4, 1);
    ASSERT_TRUE(Processors::CAlphaPremul().Process(a.frame, ad.frame));
    EXPECT_EQ(ad.at(0, 0)[0], kUnwritten);
    EXPECT_EQ(ad.at(0, 0)[1], 200);
    EXPECT_EQ(ad.at(0, 0)[2], 100);
    EXPECT_EQ(ad.at(0, 0)[3], 0);

    // 8-bit A,R,G,B rows step in whole pixels: a 10-byte step is taken as 8.
    TestFrame odd(2, 2, 4, 1, 2);
    // Every byte starts at 255, so each pixel's colour survives premultiplication except where an
    // alpha is 0.
    std::fill(odd.storage.begin(), odd.storage.end(), 255);
    // 64 bytes precede the frame's buffer in storage. With the row step taken as 8, the second row
    // begins 8 bytes into the buffer, not 10.
    odd.storage[64 + 8] = 0;  // the alpha of the second row's first pixel, 8 bytes in
    ASSERT_TRUE(Processors::CAlphaPremul().Process(odd.frame, odd.frame));
    // The red and blue of that pixel fall to 0, while the next pixel, at offset 12 with alpha 255,
    // keeps its red at offset 13.
    EXPECT_EQ(odd.storage[64 + 9], 0);
    EXPECT_EQ(odd.storage[64 + 11], 0);
    EXPECT_EQ(odd.storage[64 + 13], 255);

    // Float B,G,R,A rows step in whole 16-byte pixels: a 20-byte step is
    // taken as 16, on both sides.
    TestFrame fs(1, 3, 16, 3, 4), fd(1, 3, 16, 3, 4);
    // 16 bytes per pixel plus 4 spare bytes per row.
    ASSERT_EQ(fs.frame.m_nByteSpan, 20);
    // The 14 floats are written straight from the buffer start, ignoring rows, so a 16-byte step
    // and a 20-byte step would read different values for each row.
    for (int i = 0; i < 14; ++i) {  // the source's floats as they lie, 0.5 and up
        const float v = 0.5f + 0.125f * static_cast<float>(i);
        std::memcpy(fs.frame.m_pBuffer + 4 * i, &v, 4);
    }
    std::vector<uint8_t> expected = fd.storage;
    // The expectation reads row r at 16 * r bytes and writes its three colour products at the same
    // offset after the destination's 64-byte lead. The alpha float is not written there, so it
    // keeps the destination's original bytes.
    for (int r = 0; r < 3; ++r) {
        const float* in = reinterpret_cast<const float*>(fs.frame.m_pBuffer + 16 * r);
        const float out[3] = {in[3] * in[0], in[3] * in[1], in[3] * in[2]};
        std::memcpy(expected.data() + 64 + 16 * r, out, sizeof out);
    }
    ASSERT_TRUE(Processors::CAlphaPremul().Process(fs.frame, fd.frame));
    EXPECT_EQ(fd.storage, expected);

    // 8-bit rows of different steps, 12 bytes and 16: every destination row
    // written at its own step, the spare bytes left alone.
    for (const int format : {0, 1}) {
        SCOPED_TRACE(format);
        // The source steps 12 bytes per row and the destination 16.
        TestFrame s8(2, 3, 4, format, 4), d8(2, 3, 4, format, 8);
        // Alpha is byte 3 of B,G,R,A (format 0) and byte 0 of A,R,G,B (format 1).
        const int alpha = format == 0 ? 3 : 0;
        std::vector<uint8_t> want = d8.storage;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) {
                // The first byte differs by row and column, so a row written at the wrong step
                // would show up.
                uint8_t px[4] = {static_cast<uint8_t>(40 * y + 10 * x + 20), 200, 100, 100};
                px[alpha] = 51;  // a fifth
                std::memcpy(s8.at(x, y), px, 4);
                // Alpha 51 divides each colour by exactly 5, so 200 gives 40 and 100 gives 20.
                // Expected row y begins 16 * y bytes after the 64-byte lead.
                uint8_t* w = want.data() + 64 + 16 * y + 4 * x;
                for (int c = 0; c < 4; ++c)
                    if (c != alpha) w[c] = static_cast<uint8_t>(px[c] / 5);
            }
        ASSERT_TRUE(Processors::CAlphaPremul().Process(s8.frame, d8.frame));
        if (format == 0)  // whether the alpha byte is written is the kernel's choice
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 2; ++x) want[64 + 16 * y + 4 * x + 3] = d8.at(x, y)[3];
        EXPECT_EQ(d8.storage, want);
    }

    // In place on 8-bit B,G,R,A and float A,R,G,B frames.
    TestFrame b(2, 2, 4, 0, 4, true);
    // Alpha 128, premultiplied in place: 255 becomes 128, 128 becomes 64 and 2 becomes 1, and the
    // alpha is kept.
    b.SetBytes(1, 1, {255, 128, 2, 128});
    ASSERT_TRUE(Processors::CAlphaPremul().Process(b.frame, b.frame));
    const uint8_t bgra[4] = {128, 64, 1, 128};
    EXPECT_EQ(std::memcmp(b.at(1, 1), bgra, 4), 0);
    TestFrame g(1, 1, 16, 4);
    // Float A,R,G,B in place: the alpha 0.5 in sample 0 stays, and blue 0.25 becomes 0.125.
    g.SetFloats(0, 0, {0.5f, 1.0f, 0.5f, 0.25f});
    ASSERT_TRUE(Processors::CAlphaPremul().Process(g.frame, g.frame));
    EXPECT_EQ(g.floatAt(0, 0)[0], 0.5f);
    EXPECT_EQ(g.floatAt(0, 0)[3], 0.125f);
}

TEST_P(ColourAndAlpha, PremultiplyRefusals) {
    // Refused in turn: a format-6 source, a float source into an 8-bit destination, a zero-width
    // source, a frame without a buffer, and the pointer form with null buffers. None of these may
    // write the destination.
    TestFrame gray(2, 2, 1, 6), bgra(2, 2, 4, 0), floats(2, 2, 16, 3), empty(0, 2, 4, 0);
    const auto before = bgra.storage;
    Processors::CAlphaPremul premul;
    EXPECT_FALSE(premul.Process(gray.frame, bgra.frame));
    EXPECT_FALSE(premul.Process(floats.frame, bgra.frame));  // depth mismatch
    EXPECT_FALSE(premul.Process(empty.frame, bgra.frame));
    CFrame noBuffer;
    // Init takes the buffer, width, height, row step, depth, format and bottom-up flag, so this is
    // a 2 x 2 8-bit A,R,G,B frame with no buffer.
    noBuffer.Init(nullptr, 2, 2, 8, 4, Format(1), false);
    EXPECT_FALSE(premul.Process(noBuffer, bgra.frame));
    EXPECT_FALSE(premul.Process(nullptr, nullptr, 2, 2, 8, 8));
    EXPECT_EQ(bgra.storage, before);
}

TEST_P(ColourAndAlpha, BlendFigures) {
    // Straight, float: alpha 0.5 white over opaque black.
    TestFrame top(1, 1, 16, 3), bottom(1, 1, 16, 3), out(1, 1, 16, 3);
    // Straight, float B,G,R,A: colour 1 * 0.5 + 0 * 0.5 = 0.5, and output alpha 0.5 + 1 * (1 -
    // 0.5) = 1.
    top.SetFloats(0, 0, {1, 1, 1, 0.5f});
    bottom.SetFloats(0, 0, {0, 0, 0, 1});
    ASSERT_TRUE(Processors::CAlphaBlend().Process(&top.frame, &bottom.frame, &out.frame, false));
    EXPECT_EQ(out.floatAt(0, 0)[0], 0.5f);
    EXPECT_EQ(out.floatAt(0, 0)[3], 1.0f);

    // Premultiplied, 8-bit A,R,G,B: 250 + 55 saturates.
    TestFrame t8(1, 1, 4, 1), b8(1, 1, 4, 1), o8(1, 1, 4, 1);
    // Premultiplied: the alpha is 200 + 255 * (255 - 200) / 255 = 255, and each colour reaches 305
    // before it is held at 255.
    t8.SetBytes(0, 0, {200, 250, 250, 250});
    b8.SetBytes(0, 0, {255, 255, 255, 255});
    ASSERT_TRUE(Processors::CAlphaBlend().Process(&t8.frame, &b8.frame, &o8.frame, true));
    const uint8_t white[4] = {255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(o8.at(0, 0), white, 4), 0);

    // Straight, 8-bit B,G,R,A, through host records with their own steps.
    TestFrame t0(2, 2, 4, 0, 4), b0(3, 2, 4, 0, 12), o0(2, 3, 4, 0, 0);
    t0.SetBytes(1, 1, {255, 0, 100, 128});
    b0.SetBytes(1, 1, {0, 255, 100, 255});
    // The FrameParams records carry each picture's own row step into the blend.
    const FrameParams tp = t0.frame.GetFrameParams(), bp = b0.frame.GetFrameParams();
    FrameParams op = o0.frame.GetFrameParams();
    ASSERT_TRUE(Processors::CAlphaBlend().Process(tp, bp, op, false));
    // u = 255 * 127 / 255 = 127; colour (128 c_t + 127 c_b) / 255.
    const uint8_t mixed[4] = {128, 127, 100, 255};
    EXPECT_EQ(std::memcmp(o0.at(1, 1), mixed, 4), 0);
    // Row 2 of the output lies outside the common region.
    EXPECT_EQ(o0.at(0, 2)[0], kUnwritten);
}

TEST_P(ColourAndAlpha, BlendPerLayoutFormsStepInPixels) {
    // The pointer form takes top, bottom and output arrays, then width, height, the premultiplied
    // flag and one row step per array, counted in pixels rather than bytes.
    VideoSampleSwappedFloat top[6] = {}, bottom[6] = {}, out[6] = {};
    for (auto& p : top) p = {0.25f, 1, 1, 1};
    for (auto& p : bottom) p = {1, 0, 0, 0};
    for (auto& p : out) p = {7, 7, 7, 7};
    // Two rows of two pixels in rows of three.
    ASSERT_TRUE(Processors::CAlphaBlend().Process(top, bottom, out, 2, 2, true, 3, 3, 3));
    EXPECT_EQ(out[4].r, 1.0f);
    EXPECT_EQ(out[4].a, 1.0f);
    EXPECT_EQ(out[2].a, 7.0f);
    EXPECT_EQ(out[5].a, 7.0f);
    // A null output array is refused, and so is a negative row step.
    EXPECT_FALSE(Processors::CAlphaBlend().Process(top, bottom, static_cast<VideoSampleSwappedFloat*>(nullptr), 2, 2,
                                                   true, 3, 3, 3));
    EXPECT_FALSE(Processors::CAlphaBlend().Process(top, bottom, out, 2, 2, true, 3, -3, 3));
    VideoSampleSwapped t8[1] = {{255, 1, 2, 3}}, b8[1] = {{255, 9, 9, 9}};
    // The 8-bit pointer form also works when the output is the same array as the bottom.
    ASSERT_TRUE(Processors::CAlphaBlend().Process(t8, b8, b8, 1, 1, false, 1, 1, 1));
    EXPECT_EQ(b8[0].g, 2);
}

// Reports a zero depth once per picture concerned, then refuses.
TEST_P(ColourAndAlpha, BlendReportsZeroDepthsAndRefusesMismatches) {
    // Every alert is recorded and answered with Default.
    std::vector<platform::Alert> seen;
    platform::ScopedAlertResponder scope([&](const platform::Alert& alert) {
        seen.push_back(alert);
        return platform::AlertResponse::Default;
    });
    TestFrame t(2, 2, 4, 0), b(2, 2, 4, 0), o(2, 2, 4, 0);
    const auto before = o.storage;
    FrameParams tp = t.frame.GetFrameParams(), bp = b.frame.GetFrameParams(), op = o.frame.GetFrameParams();
    // With only the output depth at 0, one alert names the output.
    op.nDepth = 0;
    // The failed check also prints to the console; this capture keeps that text for the check
    // further down.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Processors::CAlphaBlend().Process(tp, bp, op, false));
    // With all three depths at 0, three more alerts follow, the two inputs first and then the
    // output, making four in all.
    tp.nDepth = 0;
    bp.nDepth = 0;
    EXPECT_FALSE(Processors::CAlphaBlend().Process(tp, bp, op, false));
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(seen.size(), 4u);
    // The function signature that each alert's text carries.
    const std::string function =
        "bool Processors::CAlphaBlend::Process(const FrameParams&, const FrameParams&, FrameParams&, bool)";
    // The first alert's full text: the failing condition, the function and a tag, separated by
    // blank lines.
    EXPECT_EQ(seen[0].message, "Condition: frameOut.m_nDepth\n\nIn " + function + "\nProcessor#2886\n\n");
    EXPECT_NE(seen[1].message.find("frameIn1.m_nDepth\n\nIn " + function + "\nProcessor#2884"), std::string::npos);
    EXPECT_NE(seen[2].message.find("frameIn2.m_nDepth"), std::string::npos);
    EXPECT_NE(seen[2].message.find("Processor#2885"), std::string::npos);
    EXPECT_NE(seen[3].message.find("frameOut.m_nDepth"), std::string::npos);
    // The console line names the same condition, function and tag on a single line.
    EXPECT_NE(console.find("Assertion failed: frameOut.m_nDepth; in " + function + " (Processor#2886)"),
              std::string::npos);

    struct Case {
        const char* name;
        int topFormat, topDepth, bottomDepth, outDepth, outSpan;
        bool nullBottom;
    };
    // Cases refused without any report: a negative depth, a format-6 top, a bottom depth of 16 on
    // 8-bit pictures, a null bottom buffer on float pictures, and a negative output row step.
    const Case cases[] = {
        {"negative depth", 0, 4, -4, 4, 8, false},    {"format 6", 6, 4, 4, 4, 8, false},
        {"depth 16 on 8-bit", 0, 4, 16, 4, 8, false}, {"null bottom buffer", 3, 16, 16, 16, 32, true},
        {"negative step", 1, 4, 4, 4, -8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameParams x = t.frame.GetFrameParams(), y = b.frame.GetFrameParams(), z = o.frame.GetFrameParams();
        x.pfPixelFormat = Format(c.topFormat);
        x.nDepth = c.topDepth;
        y.nDepth = c.bottomDepth;
        z.nDepth = c.outDepth;
        z.nByteSpan = c.outSpan;
        if (c.nullBottom) y.pBuffer = nullptr;
        EXPECT_FALSE(Processors::CAlphaBlend().Process(x, y, z, true));
    }
    // The pointer form with a null bottom frame is refused too. The alert count still being 4
    // shows that none of these refusals reported, and the output bytes were never written.
    EXPECT_FALSE(Processors::CAlphaBlend().Process(&t.frame, nullptr, &o.frame, true));
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(o.storage, before);
}

// A picture whose row step cannot be turned into memory order is refused by
// the frame processor before the blend could report a missing depth.
TEST(FrameProcessorWrap, BlendRefusesAnUnwrappablePictureWithoutAReport) {
    int reports = 0;
    platform::ScopedAlertResponder scope([&](const platform::Alert&) {
        ++reports;
        return platform::AlertResponse::Default;
    });
    TestFrame t(2, 2, 4, 0), b(2, 2, 4, 0), o(2, 2, 4, 0);
    FrameParams tp = t.frame.GetFrameParams(), bp = b.frame.GetFrameParams(), op = o.frame.GetFrameParams();
    FrameProcessor processor;
    // The pictures as given are accepted, so each refusal below comes from the changed row step
    // alone. The output record op is passed first.
    ASSERT_TRUE(processor.AlphaBlend(&op, &tp, &bp, false));  // the pictures as they are
    // Each picture in turn gets INT_MIN as its row step, must be refused with nothing on the
    // console, and is restored before the next.
    for (FrameParams* refused : {&op, &tp, &bp}) {
        const FrameParams kept = *refused;
        refused->nByteSpan = INT_MIN;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(processor.AlphaBlend(&op, &tp, &bp, true));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        *refused = kept;
    }
    EXPECT_EQ(reports, 0);
}

TEST_P(ColourAndAlpha, FadeFigures) {
    TestFrame s(2, 1, 4, 0), d(2, 1, 4, 0);
    // B,G,R,A at level 128: alpha 200 becomes 100 and colour 100 becomes 39. These agree with
    // alpha * level / 256 and colour * new alpha / 256, fractions dropped: 200 * 128 / 256 = 100
    // and 100 * 100 / 256 = 39.06.
    s.SetBytes(0, 0, {100, 100, 100, 200});
    s.SetBytes(1, 0, {100, 100, 100, 0});
    ASSERT_TRUE(Processors::CAlphaFade().Process(&s.frame, &d.frame, 128));
    const uint8_t half[4] = {39, 39, 39, 100};
    EXPECT_EQ(std::memcmp(d.at(0, 0), half, 4), 0);
    // Level 256 keeps alpha 200 unchanged.
    ASSERT_TRUE(Processors::CAlphaFade().Process(&s.frame, &d.frame, 256));
    EXPECT_EQ(d.at(0, 0)[3], 200);
    // A negative level wraps to a large unsigned factor: full alpha where
    // the source has any.
    ASSERT_TRUE(Processors::CAlphaFade().Process(&s.frame, &d.frame, -1));
    // The alpha is held at 255. Colour 100 * 255 / 256 = 99.6 gives 99 by the same figures, and
    // the pixel with alpha 0 keeps 0.
    EXPECT_EQ(d.at(0, 0)[3], 255);
    EXPECT_EQ(d.at(0, 0)[0], 99);
    EXPECT_EQ(d.at(1, 0)[3], 0);

    // The same arithmetic in place on A,R,G,B, where alpha is byte 0 and the three colours follow
    // it.
    TestFrame a(1, 1, 4, 1);
    a.SetBytes(0, 0, {200, 100, 100, 100});
    ASSERT_TRUE(Processors::CAlphaFade().Process(&a.frame, &a.frame, 128));
    const uint8_t argb[4] = {100, 39, 39, 39};
    EXPECT_EQ(std::memcmp(a.at(0, 0), argb, 4), 0);

    TestFrame f(1, 1, 16, 4), fd(1, 1, 16, 4);
    // Float A,R,G,B at level 255: alpha 2 comes out as 1, and colour 0.5 stays 0.5.
    f.SetFloats(0, 0, {2.0f, 0.5f, 0.5f, 0.5f});
    ASSERT_TRUE(Processors::CAlphaFade().Process(&f.frame, &fd.frame, 255));
    EXPECT_EQ(fd.floatAt(0, 0)[0], 1.0f);
    EXPECT_EQ(fd.floatAt(0, 0)[1], 0.5f);
    TestFrame g(1, 1, 16, 3);
    // Float B,G,R,A in place: green 1.5 comes out as 0.5, which agrees with clamping to 1 and then
    // multiplying by the alpha 0.5.
    g.SetFloats(0, 0, {0.5f, 1.5f, 0.5f, 0.5f});
    ASSERT_TRUE(Processors::CAlphaFade().Process(&g.frame, &g.frame, 255));
    EXPECT_EQ(g.floatAt(0, 0)[1], 0.5f);

    // Refused in turn: format-6 frames, a format-7 source, a float source into an 8-bit
    // destination, and a null source. The destinations keep their bytes.
    TestFrame gray(2, 2, 1, 6), gray2(2, 2, 1, 6), grayFloat(2, 2, 4, 7), bgra(2, 2, 4, 0);
    const auto before = gray2.storage;
    const auto bgraBefore = bgra.storage;
    EXPECT_FALSE(Processors::CAlphaFade().Process(&gray.frame, &gray2.frame, 256));
    EXPECT_FALSE(Processors::CAlphaFade().Process(&grayFloat.frame, &bgra.frame, 256));
    EXPECT_EQ(bgra.storage, bgraBefore);
    EXPECT_FALSE(Processors::CAlphaFade().Process(&f.frame, &d.frame, 255));  // depth mismatch
    EXPECT_FALSE(Processors::CAlphaFade().Process(nullptr, &d.frame, 255));
    EXPECT_EQ(gray2.storage, before);
}

// Runs every TEST_P of the suite once for each bool value that OnCodePath takes, naming the runs
// with its Name function.
INSTANTIATE_TEST_SUITE_P(Paths, ColourAndAlpha, testing::Bool(), tavrin_test::OnCodePath::Name);

}  // namespace
