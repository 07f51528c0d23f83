// The copy, fill and channel operations through CFrame: format and depth
// dispatch, the common size of two frames, the float conversion by
// multiplication with 1/255, and refusals that leave every byte alone.
// Kernels themselves are checked against reference loops in imaging_test.
#include "common/processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "common/frame_processor.h"
#include "imaging/code_path.h"
#include "tests/unit/test_frame.h"

namespace {

// As in the colour tests, formats are named only by number through this cast.
constexpr PixelFormat Format(int f) { return static_cast<PixelFormat>(f); }
// The byte that storage holds where nothing has written, used to show bytes left alone.
constexpr uint8_t kUnwritten = tavrin_test::kUnwrittenFrameByte;
// The float nearest 1/255; every 8-bit to float figure below is compared exactly against multiples
// of it.
constexpr float kK = 1.0f / 255.0f;

using tavrin_test::TestFrame;

using Processors8And32 = tavrin_test::OnCodePath;

// Each case copies a 7 x 5 bottom-up source with 12 spare bytes per row into a 5 x 9 format-0
// destination with 4, so the common region is 5 x 5. The last case puts 4-byte pixels into a
// destination with 16-byte pixels.
TEST_P(Processors8And32, CopyMovesTheCommonRegionRowByRow) {
    struct Case {
        int format, sDepth, dDepth, bytes;  // bytes per pixel moved
    };
    for (const Case c : {Case{0, 4, 4, 4}, Case{1, 4, 4, 4}, Case{3, 16, 16, 16}, Case{4, 16, 16, 16}, Case{7, 4, 4, 4},
                         Case{6, 1, 1, 1}, Case{0, 4, 16, 4}}) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " depths " << c.sDepth << "," << c.dDepth);
        TestFrame s(7, 5, c.sDepth, c.format, 12, /*bottomUp=*/true);
        s.FillPattern(3);
        const std::vector<uint8_t> before = s.storage;
        TestFrame d(5, 9, c.dDepth, 0, 4);
        // Rows 5 to 8 of the expectation stay unwritten, as they must in d. Row y receives 5 *
        // bytes bytes at its start, so in the 4-to-16 case 20 bytes are packed together rather
        // than spread one pixel per 16 bytes.
        TestFrame expected(5, 9, c.dDepth, 0, 4);
        // The destination receives the source's row bytes as they are.
        for (int y = 0; y < 5; ++y) std::memcpy(expected.at(0, y), s.at(0, y), 5 * c.bytes);
        // The destination is format 0 in every case, so what moves is decided by the source's
        // format and depth.
        ASSERT_TRUE(Processors::CCopy().Process(&s.frame, &d.frame));
        EXPECT_EQ(d.storage, expected.storage);
        EXPECT_EQ(s.storage, before);
    }
}

TEST_P(Processors8And32, CopyRefusesWhatItCannotMove) {
    TestFrame gray(4, 4, 1, 6);
    TestFrame wide(4, 4, 4, 0);
    TestFrame narrow(4, 4, 4, 3);  // float format on 4-byte pixels
    TestFrame floats(4, 4, 16, 3);
    // A zero-width source leaves nothing to copy and is refused.
    TestFrame empty(0, 4, 4, 0);
    const std::vector<uint8_t> before = wide.storage;
    Processors::CCopy copy;
    EXPECT_FALSE(copy.Process(&gray.frame, &wide.frame));    // a format-6 source needs depth 1
    EXPECT_FALSE(copy.Process(&floats.frame, &wide.frame));  // 16 bytes per pixel do not fit
    EXPECT_FALSE(copy.Process(&narrow.frame, &floats.frame));
    EXPECT_FALSE(copy.Process(&empty.frame, &wide.frame));
    EXPECT_FALSE(copy.Process(nullptr, &wide.frame));
    CFrame noBuffer;
    // A 16-byte format-0 frame without a buffer.
    noBuffer.Init(nullptr, 4, 4, 16, 4, Format(0), false);
    EXPECT_FALSE(copy.Process(&noBuffer, &wide.frame));
    EXPECT_EQ(wide.storage, before);
}

TEST_P(Processors8And32, CopyPlaneByFormatAndDepths) {
    // Each case gives the format, the source and destination depths, the source and destination
    // channels, the sample size in bytes, and whether the copy succeeds.
    struct Case {
        int format, sDepth, dDepth, cs, cd, sample;
        bool ok;
    };
    const Case cases[] = {
        {0, 4, 1, 2, 0, 1, true},  // red of B,G,R,A
        {6, 1, 4, 0, 3, 1, true},   {1, 4, 4, 1, 2, 1, true},   {3, 16, 4, 3, 0, 4, true},
        {7, 4, 16, 0, 1, 4, true},  {4, 16, 16, 0, 3, 4, true}, {3, 16, 16, 4, 0, 4, false},  // channel 4
        {0, 4, 16, 0, 0, 1, false}, {3, 4, 4, 0, 0, 4, false},  {2, 4, 4, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.sDepth << "->" << c.dDepth);
        TestFrame s(9, 3, c.sDepth, c.format);
        s.FillPattern(5);
        // A 6 x 4 destination against a 9 x 3 source gives a 6 x 3 common region; pattern 77 tells
        // untouched bytes apart from copied ones.
        TestFrame d(6, 4, c.dDepth, 0);
        d.FillPattern(77);
        TestFrame expected(6, 4, c.dDepth, 0);
        expected.FillPattern(77);
        // A frame whose depth equals the sample size has one channel, so its offset is 0 whatever
        // channel is named; otherwise the offset is channel * sample. For channel 3 of float
        // B,G,R,A, 4 bytes are read at offset 12 and written at offset 0 of the 4-byte pixel.
        const int sStride = c.sDepth > c.sample ? c.cs * c.sample : 0;
        const int dStride = c.dDepth > c.sample ? c.cd * c.sample : 0;
        if (c.ok)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 6; ++x) std::memcpy(expected.at(x, y) + dStride, s.at(x, y) + sStride, c.sample);
        EXPECT_EQ(Processors::CCopyPlane().Process(&s.frame, &d.frame, c.cs, c.cd), c.ok);
        // On a refusal the expectation still holds the fill pattern, so this comparison also
        // proves that nothing was written.
        EXPECT_EQ(d.storage, expected.storage);
    }
}

TEST_P(Processors8And32, SetColorWritesTheColourWordByFormat) {
    // Read as A,R,G,B from the top byte down.
    const unsigned colour = 0x80FF0000;  // alpha 0x80, red 0xFF
    {
        TestFrame f(5, 3, 4, 1);
        ASSERT_TRUE(Processors::CSetColor().Process(&f.frame, colour));
        const uint8_t argb[4] = {0x80, 0xFF, 0x00, 0x00};
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(std::memcmp(f.at(x, y), argb, 4), 0);
        // at(0, 1)[-1] is the last byte before row 1 begins, in row 0's padding.
        EXPECT_EQ(f.at(0, 1)[-1], kUnwritten);  // row padding untouched
    }
    {
        // Float B,G,R,A: blue and green are 0, red is 255 * kK and alpha is 128 * kK.
        TestFrame f(3, 2, 16, 3);
        ASSERT_TRUE(Processors::CSetColor().Process(&f.frame, colour));
        const float* p = f.floatAt(2, 1);
        EXPECT_EQ(p[0], 0.0f);
        EXPECT_EQ(p[1], 0.0f);
        EXPECT_EQ(p[2], 255 * kK);
        EXPECT_EQ(p[3], 128 * kK);
    }
    {
        TestFrame f(3, 2, 16, 4);
        // Format 4 takes the bytes of 0x01020304 from the top: alpha 1 * kK in sample 0 and blue 4
        // * kK in sample 3.
        ASSERT_TRUE(Processors::CSetColor().Process(&f.frame, 0x01020304));
        EXPECT_EQ(f.floatAt(1, 1)[0], 1 * kK);
        EXPECT_EQ(f.floatAt(1, 1)[3], 4 * kK);
    }
    {
        TestFrame f(3, 2, 4, 7);
        // The single-channel formats take the low byte: the float 0x33 * kK for format 7 and the
        // byte 0x33 for format 6.
        ASSERT_TRUE(Processors::CSetColor().Process(&f.frame, 0x00000033));
        EXPECT_EQ(*f.floatAt(2, 1), 0x33 * kK);
    }
    {
        TestFrame f(3, 2, 1, 6);
        ASSERT_TRUE(Processors::CSetColor().Process(&f.frame, 0x00000033));
        EXPECT_EQ(*f.at(2, 1), 0x33);
    }
    // Refused: format 3 with 8-byte pixels, format 0 with 1-byte pixels, and format 2.
    for (const auto& [format, depth] : {std::pair{3, 8}, std::pair{0, 1}, std::pair{2, 4}}) {
        TestFrame f(3, 2, depth, format);
        const auto before = f.storage;
        EXPECT_FALSE(Processors::CSetColor().Process(&f.frame, colour)) << format << "/" << depth;
        EXPECT_EQ(f.storage, before);
    }
}

TEST_P(Processors8And32, SetChannelColorTouchesOneChannel) {
    TestFrame f(4, 3, 4, 0);
    f.FillPattern(1);
    auto expected = f.storage;
    // Only byte 2 of each pixel changes, and only the low byte of 0x1AB, 0xAB, is written; all
    // other bytes keep the pattern.
    ASSERT_TRUE(Processors::CSetChannelColor().Process(&f.frame, 2, 0x1AB));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) expected[static_cast<size_t>(f.at(x, y) + 2 - f.storage.data())] = 0xAB;
    EXPECT_EQ(f.storage, expected);

    TestFrame g(2, 2, 16, 4);
    // On a float frame the value 51 becomes 51 * kK.
    ASSERT_TRUE(Processors::CSetChannelColor().Process(&g.frame, 1, 51));
    EXPECT_EQ(g.floatAt(1, 1)[1], 51 * kK);

    // Refused: format 7, format 0 at depth 16, format 3 at depth 4, and channel 4.
    for (const auto& [format, depth, channel] :
         {std::tuple{7, 4, 0u}, std::tuple{0, 16, 0u}, std::tuple{3, 4, 0u}, std::tuple{0, 4, 4u}}) {
        TestFrame h(2, 2, depth, format);
        const auto before = h.storage;
        EXPECT_FALSE(Processors::CSetChannelColor().Process(&h.frame, channel, 1));
        EXPECT_EQ(h.storage, before);
    }
}

TEST_P(Processors8And32, ChannelReverseBetweenAndInPlace) {
    for (const int depth : {4, 16}) {
        // The byte size of one channel: 1 for the 8-bit B,G,R,A frame and 4 for the float one.
        const int sample = depth / 4;
        // A 6 x 3 bottom-up source with 4 spare bytes per row and a 4 x 5 destination with 12 give
        // a 4 x 3 common region.
        TestFrame s(6, 3, depth, depth == 4 ? 0 : 3, 4, true);
        s.FillPattern(9);
        const auto before = s.storage;
        TestFrame d(4, 5, depth, 0, 12);
        TestFrame expected(4, 5, depth, 0, 12);
        // Destination channel c takes source channel 3 - c.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 4; ++c)
                    std::memcpy(expected.at(x, y) + c * sample, s.at(x, y) + (3 - c) * sample, sample);
        ASSERT_TRUE(Processors::CChannelReverse().Process(&s.frame, &d.frame));
        EXPECT_EQ(d.storage, expected.storage);
        EXPECT_EQ(s.storage, before);

        // In place: reversing twice restores the frame.
        ASSERT_TRUE(Processors::CChannelReverse().Process(&s.frame, &s.frame));
        // One reversal must change the bytes, so the restoration checked next cannot pass
        // trivially.
        EXPECT_NE(s.storage, before);
        ASSERT_TRUE(Processors::CChannelReverse().Process(&s.frame, &s.frame));
        EXPECT_EQ(s.storage, before);
    }
    // Process8u accepts a zero-width frame and returns true, unlike the refusals that follow.
    TestFrame zero(0, 3, 4, 0);
    EXPECT_TRUE(Processors::CChannelReverse().Process8u(&zero.frame, &zero.frame));
    TestFrame gray(2, 2, 1, 6);
    EXPECT_FALSE(Processors::CChannelReverse().Process(&gray.frame, &gray.frame));
    EXPECT_FALSE(Processors::CChannelReverse().Process(nullptr, &gray.frame));
}

TEST_P(Processors8And32, ChannelReorderByOrder) {
    TestFrame f(3, 2, 16, 4);
    // Sample c of pixel x holds c + 10 x, so pixel (2, 1) holds 20 to 23.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) f.floatAt(x, y)[c] = static_cast<float>(c + 10 * x);
    // The order gives, for each output sample, the input sample it takes; the reverse order puts
    // 23 in sample 0 and 20 in sample 3.
    unsigned reverse[4] = {3, 2, 1, 0};
    ASSERT_TRUE(Processors::CChannelReverse().Process(&f.frame, reverse));
    EXPECT_EQ(f.floatAt(2, 1)[0], 23.0f);
    EXPECT_EQ(f.floatAt(2, 1)[3], 20.0f);
    // All four samples take sample 0, which after the reversal holds 13 at (1, 0).
    unsigned broadcast[4] = {0, 0, 0, 0};
    ASSERT_TRUE(Processors::CChannelReverse().Process(&f.frame, broadcast));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(f.floatAt(1, 0)[c], 13.0f);
    const auto before = f.storage;
    // An index of 4 is refused, and the frame is left unchanged.
    unsigned bad[4] = {0, 1, 2, 4};
    EXPECT_FALSE(Processors::CChannelReverse().Process(&f.frame, bad));
    EXPECT_EQ(f.storage, before);

    TestFrame b(5, 2, 4, 1);
    b.FillPattern(4);
    auto expected = b.storage;
    // An order with a repeated index and moved positions. The expectation is built from a copy of
    // each pixel's old bytes, so no output overwrites an input that is still needed.
    unsigned order[4] = {1, 1, 3, 0};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = expected.data() + (b.at(x, y) - b.storage.data());
            const uint8_t old[4] = {p[0], p[1], p[2], p[3]};
            for (int c = 0; c < 4; ++c) p[c] = old[order[c]];
        }
    ASSERT_TRUE(Processors::CChannelReverse().Process(&b.frame, order));
    EXPECT_EQ(b.storage, expected);
    // Process8u rejects the same bad order on the 8-bit frame.
    EXPECT_FALSE(Processors::CChannelReverse().Process8u(&b.frame, bad));
}

TEST_P(Processors8And32, InvertChannelCoversWholeRows) {
    // Width 3 of a row step holding 5 pixels: the spare pixels flip too.
    TestFrame f(3, 2, 4, 0, 8);
    f.FillPattern(2);
    auto expected = f.storage;
    // Two rows of five pixel positions each, counted from the buffer start; byte 1 of each becomes
    // 255 - v.
    for (int i = 0; i < 2 * 5; ++i) {
        uint8_t& v = expected[static_cast<size_t>(f.frame.m_pBuffer - f.storage.data()) + 4 * i + 1];
        v = static_cast<uint8_t>(255 - v);
    }
    ASSERT_TRUE(Processors::CInvertChannel().Process(&f.frame, 1));
    EXPECT_EQ(f.storage, expected);

    TestFrame g(2, 2, 16, 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) g.floatAt(x, y)[3] = 0.25f;
    // Float inversion is 1 - 0.25 = 0.75.
    ASSERT_TRUE(Processors::CInvertChannel().Process(&g.frame, 3));
    EXPECT_EQ(g.floatAt(1, 1)[3], 0.75f);

    TestFrame gray(3, 2, 1, 6);
    gray.FillPattern(6);
    const uint8_t first = *gray.at(0, 0);
    ASSERT_TRUE(Processors::CInvertChannel().Process(&gray.frame, 9));  // channel ignored for one channel
    EXPECT_EQ(*gray.at(0, 0), 255 - first);

    for (const auto& [format, depth, channel] :
         {std::tuple{0, 4, 4}, std::tuple{3, 16, -1}, std::tuple{3, 4, 0}, std::tuple{7, 1, 0}, std::tuple{0, 2, 0}}) {
        TestFrame h(2, 2, depth, format);
        const auto before = h.storage;
        EXPECT_FALSE(Processors::CInvertChannel().Process(&h.frame, channel)) << format << "/" << depth;
        EXPECT_EQ(h.storage, before);
    }
    CFrame noBuffer;
    noBuffer.Init(nullptr, 4, 4, 16, 4, Format(0), false);
    EXPECT_FALSE(Processors::CInvertChannel().Process(&noBuffer, 0));
}

TEST_P(Processors8And32, FillBorderRebuildsTheMargins) {
    struct Case {
        // Each case gives the format, the depth, the source and destination sizes, and the left
        // and top margins.
        int format, depth, sw, sh, dw, dh, left, top;
    };
    // Same size (interior of the source is kept), and a small source placed
    // inside a larger destination.
    for (const Case c : {Case{0, 4, 8, 6, 8, 6, 2, 1}, Case{3, 16, 8, 6, 8, 6, 2, 1}, Case{0, 4, 4, 4, 10, 8, 3, 2},
                         Case{7, 4, 4, 4, 10, 8, 3, 2}, Case{6, 1, 5, 3, 9, 4, 0, 1}, Case{4, 16, 1, 1, 3, 2, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.dw << "x" << c.dh);
        TestFrame s(c.sw, c.sh, c.depth, c.format);
        s.FillPattern(8);
        const auto before = s.storage;
        TestFrame d(c.dw, c.dh, c.depth, c.format, 4);
        TestFrame expected(c.dw, c.dh, c.depth, c.format, 4);
        // With equal sizes, the kept interior is the source's (sw - 2 left) x (sh - 2 top) block
        // at (left, top); with other sizes, the whole source is placed at (left, top).
        const bool interior = c.sw == c.dw && c.sh == c.dh;
        const int ox = interior ? c.left : 0, oy = interior ? c.top : 0;
        const int w = interior ? c.sw - 2 * c.left : c.sw, h = interior ? c.sh - 2 * c.top : c.sh;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                // Every destination pixel copies the nearest interior pixel. For an 8 x 6 frame
                // with left 2 and top 1, (0, 0) reads (2, 1); for a 4 x 4 source placed at (3, 2)
                // in 10 x 8, (9, 7) reads (3, 3).
                const int sx = ox + std::clamp(x - c.left, 0, w - 1), sy = oy + std::clamp(y - c.top, 0, h - 1);
                std::memcpy(expected.at(x, y), s.at(sx, sy), c.depth);
            }
        ASSERT_TRUE(Processors::CFillBorder().Process(&s.frame, &d.frame, c.left, c.top));
        EXPECT_EQ(d.storage, expected.storage);
        EXPECT_EQ(s.storage, before);
    }
}

TEST_P(Processors8And32, FillBorderInPlaceAndRefusals) {
    TestFrame f(6, 5, 16, 3);
    f.FillPattern(3);
    TestFrame expected(6, 5, 16, 3);
    // In place on 6 x 5 with left 1 and top 2, the interior is 4 x 1: columns 1 to 4 of row 2. The
    // expectation is built from the frame before the call.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) std::memcpy(expected.at(x, y), f.at(std::clamp(x, 1, 4), std::clamp(y, 2, 2)), 16);
    ASSERT_TRUE(Processors::CFillBorder().Process(&f.frame, &f.frame, 1, 2));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(std::memcmp(f.at(x, y), expected.at(x, y), 16), 0) << x << "," << y;

    for (const int format : {0, 3}) {
        const int depth = format == 0 ? 4 : 16;
        TestFrame s(4, 4, depth, format);
        TestFrame d(5, 5, depth, format);
        const auto before = d.storage;
        Processors::CFillBorder fill;
        EXPECT_FALSE(fill.Process(&s.frame, &d.frame, -1, 0));
        // With height, the 4 + 2 > 5 case is refused, as is width.
        EXPECT_FALSE(fill.Process(&s.frame, &d.frame, 2, 0));  // 4 + 2 > 5
        EXPECT_FALSE(fill.Process(&s.frame, &d.frame, 0, 2));
        TestFrame same(4, 4, depth, format);
        // Equal sizes with left 2 on a 4-wide frame leave an interior of width 0.
        EXPECT_FALSE(fill.Process(&s.frame, &same.frame, 2, 0));  // interior of width 0
        // A destination of the other depth is refused.
        TestFrame other(5, 5, depth == 4 ? 16 : 4, format);
        EXPECT_FALSE(fill.Process(&s.frame, &other.frame, 0, 0));
        EXPECT_FALSE(fill.Process(nullptr, &d.frame, 0, 0));
        EXPECT_EQ(d.storage, before);
    }
}

// Frames whose pixel (x, y) holds x and y in its first two samples, so a
// scaled or moved copy shows where each pixel came from.
void FillCoordinates(TestFrame& t) {
    CFrame& f = t.frame;
    for (int y = 0; y < f.m_nHeight; ++y)
        for (int x = 0; x < f.m_nWidth; ++x) {
            // Float frames and format 7 get the floats x, y, 0.25 and 1, cut to the frame's depth,
            // so format 7 holds x alone. Byte frames get x, y, 7 and 9 the same way, and at depth
            // 1 they hold x alone.
            if (f.m_nDepth == 16 || f.m_pfPixelFormat == Format(7)) {
                const float v[4] = {float(x), float(y), 0.25f, 1.0f};
                std::memcpy(t.at(x, y), v, static_cast<size_t>(f.m_nDepth));
            } else {
                const uint8_t v[4] = {uint8_t(x), uint8_t(y), 7, 9};
                std::memcpy(t.at(x, y), v, static_cast<size_t>(f.m_nDepth));
            }
        }
}

TEST_P(Processors8And32, ResizeFillsOrPlacesTheRectangle) {
    // Factors of 0 fill the destination rectangle: 100 x 50 doubled, every
    // pixel from the source pixel under its centre.
    for (const auto& [depth, format] :
         {std::pair{4, 0}, std::pair{4, 1}, std::pair{16, 3}, std::pair{1, 6}, std::pair{4, 7}, std::pair{16, 4}}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth << " format " << format);
        // A 100 x 50 bottom-up source with 12 spare bytes per row and a 200 x 100 destination with
        // 4. After the two rectangles come the mode, the x and y factors, and the x and y shifts.
        TestFrame s(100, 50, depth, format, 12, /*bottomUp=*/true), d(200, 100, depth, format, 4);
        FillCoordinates(s);
        const std::vector<uint8_t> before = s.storage;
        ASSERT_TRUE(
            Processors::CResize().Process(&s.frame, &d.frame, {0, 0, 100, 50}, {0, 0, 200, 100}, 0, 0, 0, 0, 0));
        // Every 7th row and every 3rd column are checked: destination (x, y) holds source (x / 2,
        // y / 2), so (5, 7) comes from (2, 3).
        for (int y = 0; y < 100; y += 7)
            for (int x = 0; x < 200; x += 3)
                ASSERT_EQ(std::memcmp(d.at(x, y), s.at(x / 2, y / 2), static_cast<size_t>(depth)), 0) << x << "," << y;
        EXPECT_EQ(s.storage, before);
    }
    // Factor 1 into a rectangle at (10, 20): a copy there, the rest untouched.
    TestFrame s(100, 50, 4, 0), d(130, 80, 4, 0, 8);
    s.FillPattern(5);
    d.FillPattern(6);
    TestFrame expected(130, 80, 4, 0, 8);
    expected.storage = d.storage;
    for (int y = 0; y < 50; ++y) std::memcpy(expected.at(10, 20 + y), s.at(0, y), 400);
    // Mode 0 with factors 1 and shifts 0 into {10, 20, 110, 70}: each 100-pixel row of 400 bytes
    // lands at column 10 of row 20 + y, and every other byte keeps pattern 6.
    ASSERT_TRUE(Processors::CResize().Process(&s.frame, &d.frame, {0, 0, 100, 50}, {10, 20, 110, 70}, 0, 1, 1, 0, 0));
    EXPECT_EQ(d.storage, expected.storage);
}

TEST_P(Processors8And32, ResizeModes) {
    TestFrame s(9, 7, 4, 0);
    s.FillPattern(7);
    std::vector<std::vector<uint8_t>> outputs;
    // One output per mode, all from the same 9 x 7 source.
    for (const int mode : {0, 1, 2, 3, 7, -1}) {
        TestFrame d(20, 15, 4, 0);
        ASSERT_TRUE(Processors::CResize().Process(&s.frame, &d.frame, {0, 0, 9, 7}, {0, 0, 20, 15}, mode, 0, 0, 0, 0));
        outputs.push_back(d.storage);
    }
    // Nearest, linear, cubic and Lanczos differ; other modes are linear.
    for (size_t a = 0; a < 4; ++a)
        for (size_t b = a + 1; b < 4; ++b) EXPECT_NE(outputs[a], outputs[b]) << a << " " << b;
    EXPECT_EQ(outputs[4], outputs[1]);
    EXPECT_EQ(outputs[5], outputs[1]);
}

TEST_P(Processors8And32, ResizeRefusals) {
    // Besides valid frames, a float frame, a float format on 4-byte pixels, 2-byte pixels and an
    // 8-bit format on 16-byte pixels.
    TestFrame s(10, 8, 4, 0), d(10, 8, 4, 0), floats(10, 8, 16, 3), narrowFloat(10, 8, 4, 3), two(10, 8, 2, 0);
    TestFrame wideBytes(10, 8, 16, 0);
    s.FillPattern(8);
    d.FillPattern(9);
    const std::vector<uint8_t> before = d.storage;
    CFrame noBuffer;
    noBuffer.Init(nullptr, 10, 8, 40, 4, Format(0), false);
    const double nan = std::nan("");
    struct Case {
        const char* name;
        CFrame* source;
        CFrame* destination;
        tagRECT from, to;
        double xFactor, xShift;
    } cases[] = {
        {"float into 8-bit", &floats.frame, &d.frame, {0, 0, 4, 4}, {0, 0, 4, 4}, 0, 0},
        {"float format on 4-byte pixels", &narrowFloat.frame, &narrowFloat.frame, {0, 0, 4, 4}, {4, 4, 8, 8}, 0, 0},
        {"8-bit format on 16-byte pixels", &wideBytes.frame, &wideBytes.frame, {0, 0, 4, 4}, {4, 4, 8, 8}, 0, 0},
        {"two bytes per pixel", &two.frame, &two.frame, {0, 0, 4, 4}, {4, 4, 8, 8}, 0, 0},
        {"no source buffer", &noBuffer, &d.frame, {0, 0, 4, 4}, {0, 0, 4, 4}, 0, 0},
        {"no destination", &s.frame, nullptr, {0, 0, 4, 4}, {0, 0, 4, 4}, 0, 0},
        {"source right edge past the frame", &s.frame, &d.frame, {2, 0, 11, 4}, {0, 0, 4, 4}, 0, 0},
        {"destination below the frame", &s.frame, &d.frame, {0, 0, 4, 4}, {0, 5, 4, 9}, 0, 0},
        {"negative left", &s.frame, &d.frame, {-1, 0, 4, 4}, {0, 0, 4, 4}, 0, 0},
        {"empty source", &s.frame, &d.frame, {3, 0, 3, 4}, {0, 0, 4, 4}, 0, 0},
        {"inverted destination", &s.frame, &d.frame, {0, 0, 4, 4}, {4, 4, 0, 0}, 0, 0},
        {"negative factor", &s.frame, &d.frame, {0, 0, 4, 4}, {0, 0, 4, 4}, -1, 0},
        {"NaN factor", &s.frame, &d.frame, {0, 0, 4, 4}, {0, 0, 4, 4}, nan, 0},
        {"NaN shift", &s.frame, &d.frame, {0, 0, 4, 4}, {0, 0, 4, 4}, 1, nan},
        {"mapped outside the rectangle", &s.frame, &d.frame, {0, 0, 4, 4}, {0, 0, 4, 4}, 1, 4},
    };
    // Every case uses mode 1 and must be refused with d unchanged. A factor of 1 with shift 4 maps
    // a 4-wide rectangle wholly past its own edge.
    for (const Case& c : cases) {
        EXPECT_FALSE(Processors::CResize().Process(c.source, c.destination, c.from, c.to, 1, c.xFactor, 0, c.xShift, 0))
            << c.name;
        EXPECT_EQ(d.storage, before) << c.name;
    }
    // The rectangles may reach the frames' last row and column.
    EXPECT_TRUE(Processors::CResize().Process(&s.frame, &d.frame, {6, 4, 10, 8}, {0, 0, 10, 8}, 1, 0, 0, 0, 0));
}

// Host pictures may start at any byte. Every operation on float samples
// gives, on pictures whose rows start off 4-byte alignment, exactly the
// bytes it gives on aligned copies; the sanitizer build checks that no
// float is loaded or stored at a misaligned address on the way.
TEST_P(Processors8And32, FloatOperationsOnMisalignedRows) {
    using namespace Processors;
    // A permutation, so the swap moves every sample.
    unsigned order[4] = {2, 0, 3, 1};
    const float t[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    tagRECT crop = {1, 0, 7, 1};
    struct Case {
        const char* name;
        int format, depth, otherFormat, otherDepth;
        std::function<bool(CFrame& a, CFrame& b)> op;
    };
    // Each case gives the format and depth of the first frame, then of the second, then the
    // operation; operations on one frame ignore the second.
    const Case cases[] = {
        {"swap channels", 4, 16, 4, 16, [&](CFrame& a, CFrame&) { return CChannelReverse().Process(&a, order); }},
        {"reverse channels", 3, 16, 4, 16, [](CFrame& a, CFrame& b) { return CChannelReverse().Process(&a, &b); }},
        {"reverse in place", 3, 16, 3, 16, [](CFrame& a, CFrame&) { return CChannelReverse().Process32f(&a, &a); }},
        {"invert a channel", 3, 16, 3, 16, [](CFrame& a, CFrame&) { return CInvertChannel().Process(&a, 1); }},
        {"invert one channel", 7, 4, 7, 4, [](CFrame& a, CFrame&) { return CInvertChannel().Process(&a, 0); }},
        {"square", 3, 16, 3, 16, [](CFrame& a, CFrame&) { return CSqrInPlace().Process(&a); }},
        {"square root", 4, 16, 4, 16, [](CFrame& a, CFrame&) { return CSqrtInPlace().Process(&a); }},
        {"threshold", 3, 16, 3, 16, [&](CFrame& a, CFrame&) { return CThresholdLTInPlace().Process(&a, t); }},
        {"premultiply", 3, 16, 3, 16, [](CFrame& a, CFrame& b) { return CAlphaPremul().Process(a, b); }},
        {"blend", 4, 16, 4, 16, [](CFrame& a, CFrame& b) { return CAlphaBlend().Process(&a, &b, &b, false); }},
        {"fade", 3, 16, 3, 16, [](CFrame& a, CFrame& b) { return CAlphaFade().Process(&a, &b, 200); }},
        {"to R4FL", 4, 16, 4, 16, [](CFrame& a, CFrame& b) { return CColorSpaceConverter().ARGB32ToAppleR4FL(a, b); }},
        {"from R4FL", 4, 16, 4, 16,
         [](CFrame& a, CFrame& b) { return CColorSpaceConverter().AppleR4FLToARGB32(a, b); }},
        {"float to 8-bit", 4, 16, 0, 4, [](CFrame& a, CFrame& b) { return CColorSpaceConverter().Process(&a, &b); }},
        {"8-bit to float", 0, 4, 3, 16, [](CFrame& a, CFrame& b) { return CColorSpaceConverter().Process(&a, &b); }},
        {"copy", 3, 16, 3, 16, [](CFrame& a, CFrame& b) { return CCopy().Process(&a, &b); }},
        {"copy a channel out", 3, 16, 7, 4, [](CFrame& a, CFrame& b) { return CCopyPlane().Process(&a, &b, 2, 0); }},
        {"copy a channel in", 7, 4, 4, 16, [](CFrame& a, CFrame& b) { return CCopyPlane().Process(&a, &b, 0, 1); }},
        {"set colour", 3, 16, 3, 16, [](CFrame& a, CFrame&) { return CSetColor().Process(&a, 0x80FF4020u); }},
        {"set a channel", 4, 16, 4, 16, [](CFrame& a, CFrame&) { return CSetChannelColor().Process(&a, 2, 77); }},
        {"fill border", 3, 16, 3, 16, [](CFrame& a, CFrame& b) { return CFillBorder().Process(&a, &b, 1, 1); }},
        {"resize", 4, 16, 4, 16,
         [](CFrame& a, CFrame& b) {
             // An 8 x 3 region into 6 x 2 with mode 2.
             return CResize().Process(&a, &b, {0, 0, 8, 3}, {0, 0, 6, 2}, 2, 0, 0, 0, 0);
         }},
        {"resize one channel", 7, 4, 7, 4,
         [](CFrame& a, CFrame& b) {
             // The same sizes with mode 3 on one-channel float frames.
             return CResize().Process(&a, &b, {0, 0, 8, 3}, {0, 0, 6, 2}, 3, 0, 0, 0, 0);
         }},
        {"crop and scale", 3, 16, 3, 16,
         [&](CFrame& a, CFrame& b) {
             FrameParams ap = a.GetFrameParams(), bp = b.GetFrameParams();
             return FrameProcessor().ResizeCrop(&ap, &crop, &bp, 2);
         }},
    };
    // A frame of 8 x 3 pixels (wide enough for the resize to read the middle
    // of a row in place) with a whole spare pixel after each row, moved
    // `lead` bytes into its storage, and its samples with the same pattern
    // whatever the lead.
    struct Shifted {
        // An 8 x 3 TestFrame with one spare pixel per row, re-pointed lead bytes further in with
        // the same step, size, depth and format. Each row gets 8 * depth / 4 four-byte floats of
        // (y * 37 + i * 11) % 90 + 5 over 100, from 0.05 to 0.94, even in 8-bit frames.
        Shifted(int format, int depth, int lead) : f(8, 3, depth, format, depth) {
            CFrame& c = f.frame;
            c.Init(c.m_pBuffer + lead, c.m_nWidth, c.m_nHeight, c.m_nByteSpan, depth, c.m_pfPixelFormat, false);
            for (int y = 0; y < 3; ++y)
                for (int i = 0; i < 8 * depth / 4; ++i) {
                    const float v = static_cast<float>((y * 37 + i * 11) % 90 + 5) / 100.0f;
                    std::memcpy(f.at(0, y) + 4 * i, &v, 4);
                }
        }
        // The eight pixels of each row end to end, without padding, so frames with different leads
        // can be compared.
        std::vector<uint8_t> Rows() {
            std::vector<uint8_t> out;
            for (int y = 0; y < 3; ++y) out.insert(out.end(), f.at(0, y), f.at(8, y));
            return out;
        }
        TestFrame f;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An aligned pair, and a pair whose buffers start 1 and 3 bytes further in.
        Shifted a(c.format, c.depth, 0), b(c.otherFormat, c.otherDepth, 0);
        Shifted offA(c.format, c.depth, 1), offB(c.otherFormat, c.otherDepth, 3);
        // Both first frames must hold the same pixels before the operation runs.
        ASSERT_EQ(a.Rows(), offA.Rows());
        const bool aligned = c.op(a.f.frame, b.f.frame);
        EXPECT_TRUE(aligned);
        // The shifted pair must give the same result and, in both frames, the same bytes as the
        // aligned pair.
        EXPECT_EQ(c.op(offA.f.frame, offB.f.frame), aligned);
        EXPECT_EQ(offA.Rows(), a.Rows());
        EXPECT_EQ(offB.Rows(), b.Rows());
    }
}

// Runs each case of this suite once for each bool value that OnCodePath takes.
INSTANTIATE_TEST_SUITE_P(Paths, Processors8And32, testing::Bool(), tavrin_test::OnCodePath::Name);

}  // namespace
