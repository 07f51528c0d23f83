// Anti-aliased lines: weights along the span and at the ends, the 8-bit
// shift by 8, direction independence, the four layouts, and what a line
// must leave alone (alpha, pixels outside the frame, other formats).
#include "common/canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace {

// Tests name layouts by number; this casts them to the enum.
constexpr PixelFormat Format(int f) { return static_cast<PixelFormat>(f); }

// A frame with spare bytes around it, every sample prefilled.
struct Canvas {
    // Formats 3 and up have four float samples (16 bytes) per pixel, the others four bytes. The
    // storage adds 32 bytes before and after the frame and 8 at the end of each row, so comparing
    // `storage` also catches stray writes. For a 16×10 byte frame that is 32 + (64 + 8) × 10 + 32
    // = 784 bytes.
    Canvas(int w, int h, int format, uint8_t byte = 100, float value = 0.5f)
        : depth(format >= 3 ? 16 : 4), storage(static_cast<size_t>(32 + (w * depth + 8) * h + 32)) {
        if (depth == 4) {
            std::fill(storage.begin(), storage.end(), byte);
        } else {
            // Fills whole floats only; trailing bytes short of four are left zero.
            for (size_t i = 0; i + 4 <= storage.size(); i += 4) std::memcpy(&storage[i], &value, 4);
        }
        // The span of w × depth + 8 puts the 8 spare bytes after each row.
        frame.Init(storage.data() + 32, w, h, w * depth + 8, depth, Format(format), false);
    }
    uint8_t* at(int x, int y) { return frame.m_pBuffer + y * frame.m_nByteSpan + x * depth; }
    float* floatAt(int x, int y) { return reinterpret_cast<float*>(at(x, y)); }
    int depth;
    std::vector<uint8_t> storage;
    CFrame frame;
};

uint8_t Blend8(uint8_t s, uint8_t c, float w) {
    // The weight becomes 0..255 by truncation. The weight keeps the surface and its complement
    // takes the colour, and the shift divides by 256, not 255. For example, s = 100 with w = 1
    // gives 100 × 255 >> 8 = 99.
    const uint32_t a = static_cast<uint32_t>(static_cast<int>(w * 255.0f)) & 0xFF;
    return static_cast<uint8_t>((s * a + c * (255 - a)) >> 8);
}

// Paints the expected weights on a B,G,R,A frame with the reference blend.
void Expect8(Canvas& expected, const std::map<std::pair<int, int>, float>& weights, unsigned colour) {
    // Only the first three bytes are blended; the fourth (alpha) keeps its fill.
    for (const auto& [xy, w] : weights) {
        uint8_t* p = expected.at(xy.first, xy.second);
        p[0] = Blend8(p[0], colour & 0xFF, w);
        p[1] = Blend8(p[1], (colour >> 8) & 0xFF, w);
        p[2] = Blend8(p[2], (colour >> 16) & 0xFF, w);
    }
}

TEST(Canvas, HorizontalLineFloatWeights) {
    Canvas c(16, 10, 3);
    // The colour splits as red 0xFF, green 0x80 (128) and blue 0, each divided by 255 on float
    // samples. With y exactly 5, row 5 gets weight 0 and row 6 gets weight 1.
    Processors::CCanvas().DrawSmoothedLine(&c.frame, 0, 5, 10, 5, 0x00FF8000);
    for (int x = 0; x <= 10; ++x) {
        const float* p = c.floatAt(x, 5);
        EXPECT_EQ(p[2], 255.0f / 255.0f) << x;  // pure colour, weight 0
        EXPECT_EQ(p[1], 128.0f / 255.0f) << x;
        EXPECT_EQ(p[0], 0.0f) << x;
        EXPECT_EQ(p[3], 0.5f) << x;  // alpha untouched
    }
    // Weight 1 on float samples must leave 0.5 exactly, with no rounding.
    for (int x = 1; x <= 9; ++x)
        for (int s = 0; s < 4; ++s) EXPECT_EQ(c.floatAt(x, 6)[s], 0.5f) << x;  // weight 1 keeps floats
    EXPECT_EQ(c.floatAt(0, 6)[2], 0.5f);                                       // the ends paint one pixel only
    EXPECT_EQ(c.floatAt(11, 5)[2], 0.5f);
}

TEST(Canvas, HorizontalLine8BitLosesOneStepThroughTheShift) {
    for (const int format : {0, 1}) {
        Canvas c(16, 10, format, 100);
        Processors::CCanvas().DrawSmoothedLine(&c.frame, 0, 5, 10, 5, 0x00FF0000);
        // Format 0 stores B,G,R,A and format 1 stores A,R,G,B, hence the different byte indices.
        const int red = format == 0 ? 2 : 1, green = format == 0 ? 1 : 2, alpha = format == 0 ? 3 : 0;
        EXPECT_EQ(c.at(3, 5)[red], 254);  // (255 * 255) >> 8
        EXPECT_EQ(c.at(3, 5)[green], 0);
        EXPECT_EQ(c.at(3, 5)[alpha], 100);
        EXPECT_EQ(c.at(3, 6)[red], 99);  // weight 1: (100 * 255) >> 8
        EXPECT_EQ(c.at(3, 6)[alpha], 100);
        EXPECT_EQ(c.at(3, 7)[red], 100);
    }
    Canvas white(4, 4, 0, 255);
    // Weight 1 with colour 0 on 255 still loses one step: 255 × 255 >> 8 = 254. A pixel inside the
    // frame returns true.
    EXPECT_TRUE(Processors::CCanvas().DrawPixelMain(&white.frame, 1, 1, 1.0f, 0));
    EXPECT_EQ(white.at(1, 1)[0], 254);
}

TEST(Canvas, SteepDiagonalPaintsTwoPixelsAtEachEnd) {
    Canvas c(10, 10, 0, 200);
    Canvas expected(10, 10, 0, 200);
    const unsigned colour = 0x00102030;
    Processors::CCanvas().DrawSmoothedLine(&c.frame, 0, 0, 7, 7, colour);
    std::map<std::pair<int, int>, float> weights;
    // On this slope each row pairs its diagonal pixel (weight 0) with the one to its right (weight
    // 1) in the span.
    for (int i = 0; i <= 7; ++i) weights[{i, i}] = 0.0f;
    for (int i = 1; i <= 6; ++i) weights[{i + 1, i}] = 1.0f;
    weights[{1, 0}] = 0.5f;  // first end: (1 - f) * gap
    weights[{8, 7}] = 0.5f;  // second end
    Expect8(expected, weights, colour);
    // The whole storage is compared, margins included, so nothing else may change.
    EXPECT_EQ(c.storage, expected.storage);
}

TEST(Canvas, FractionalEndsScaleByTheirGapsAndTheSpanRunsFromTheFirstEnd) {
    // On float samples of 1.0 drawn with colour 0 a pixel keeps exactly its
    // weight. The line from (0.75, 1) to (8.25, 4) has gradient 0.4; its
    // first end lands at x 1 (y 1.1, gap 0.75), its second at x 8 (y 3.9,
    // gap 0.25), and the running position starts at 1.1 + 0.4 in column 2.
    // The steep line is the same with the axes exchanged, and paints a
    // second pixel, (1 - f) x gap, at each end.
    using Weights = std::map<std::pair<int, int>, double>;  // (column, row) -> weight
    // The first end at y 1.1 has fraction 0.1, so (1,1) gets 0.1 × 0.75 = 0.075. In column 2, y is
    // 1.5, so rows 1 and 2 each get 0.5. In column 3, y is 1.9, giving 0.9 on row 1 and 0.1 on row
    // 2. At the second end, y 3.9 with gap 0.25 gives (8,3) 0.9 × 0.25 = 0.225. The flat line
    // leaves the other end pixels, such as (1,2), at 1.0.
    const Weights flat = {{{1, 1}, 0.075}, {{2, 1}, 0.5}, {{2, 2}, 0.5}, {{3, 1}, 0.9},  {{3, 2}, 0.1},
                          {{4, 2}, 0.3},   {{4, 3}, 0.7}, {{5, 2}, 0.7}, {{5, 3}, 0.3},  {{6, 3}, 0.1},
                          {{6, 4}, 0.9},   {{7, 3}, 0.5}, {{7, 4}, 0.5}, {{8, 3}, 0.225}};
    Weights steep;
    for (const auto& [xy, w] : flat) steep[{xy.second, xy.first}] = w;
    // The steep line's extra end pixels: (1 − 0.1) × 0.75 at the first end and (1 − 0.9) × 0.25 at
    // the second.
    steep[{2, 1}] = 0.9 * 0.75;
    steep[{4, 8}] = 0.1 * 0.25;
    struct Line {
        const char* what;
        double x0, y0, x1, y1;
        const Weights& weights;
    } lines[] = {{"flat", 0.75, 1.0, 8.25, 4.0, flat}, {"steep", 1.0, 0.75, 4.0, 8.25, steep}};
    for (const Line& line : lines) {
        Canvas c(10, 10, 3, 0, 1.0f);
        Processors::CCanvas().DrawSmoothedLine(&c.frame, line.x0, line.y0, line.x1, line.y1, 0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const auto found = line.weights.find({x, y});
                // Any pixel not listed must keep its fill of 1.0.
                const float expected = found == line.weights.end() ? 1.0f : static_cast<float>(found->second);
                EXPECT_NEAR(c.floatAt(x, y)[0], expected, 1e-6) << line.what << " at " << x << "," << y;
            }
    }
}

TEST(Canvas, DirectionDoesNotMatter) {
    struct Line {
        double x0, y0, x1, y1;
    };
    for (const Line l : {Line{1.3, 2.7, 12.6, 6.2}, Line{2.2, 0.4, 5.9, 9.8}, Line{0.5, 0.5, 9.5, 7.25}}) {
        // One 8-bit and one float layout, so both blend paths are checked.
        for (const int format : {0, 4}) {
            Canvas a(16, 12, format), b(16, 12, format);
            Processors::CCanvas().DrawSmoothedLine(&a.frame, l.x0, l.y0, l.x1, l.y1, 0x00AA5511);
            Processors::CCanvas().DrawSmoothedLine(&b.frame, l.x1, l.y1, l.x0, l.y0, 0x00AA5511);
            EXPECT_EQ(a.storage, b.storage) << l.x0 << "," << l.y0 << " format " << format;
            // Comparing against a fresh canvas proves the line drew something, so the equal
            // results are not two untouched frames.
            EXPECT_NE(a.storage, Canvas(16, 12, format).storage);
        }
    }
}

TEST(Canvas, ColourTopByteAndAlphaAreIgnored) {
    for (const int format : {0, 1, 3, 4}) {
        Canvas a(12, 8, format, 60, 0.25f), b(12, 8, format, 60, 0.25f);
        // The colours differ only in the top byte, so the results must be identical.
        Processors::CCanvas().DrawSmoothedLine(&a.frame, 0.3, 1.1, 10.7, 6.6, 0xFF336699);
        Processors::CCanvas().DrawSmoothedLine(&b.frame, 0.3, 1.1, 10.7, 6.6, 0x00336699);
        EXPECT_EQ(a.storage, b.storage) << format;
        // Alpha is byte 3 in format 0, byte 0 in format 1, float 3 in format 3 and float 0 in
        // format 4.
        const int alphaOffset = format == 0 ? 3 : format == 3 ? 12 : 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                if (format < 3)
                    EXPECT_EQ(a.at(x, y)[alphaOffset], 60);
                else
                    EXPECT_EQ(a.floatAt(x, y)[alphaOffset / 4], 0.25f);
            }
    }
}

TEST(Canvas, FloatSwappedLayoutBlendsRedGreenBlue) {
    // Format 4 stores floats as A,R,G,B. Weight 0.25 keeps a quarter of the 1.0 surface, and the
    // other 0.75 comes from red 255, green 0 and blue 51, each divided by 255.
    Canvas c(4, 4, 4, 0, 1.0f);
    ASSERT_TRUE(Processors::CCanvas().DrawPixelMain(&c.frame, 2, 3, 0.25f, 0x00FF0033));
    const float* p = c.floatAt(2, 3);
    EXPECT_EQ(p[0], 1.0f);                                      // alpha
    EXPECT_EQ(p[1], 0.25f * 1.0f + (255.0f * 0.75f) / 255.0f);  // red
    EXPECT_EQ(p[2], 0.25f);                                     // green: colour 0
    EXPECT_EQ(p[3], 0.25f * 1.0f + (51.0f * 0.75f) / 255.0f);   // blue
}

TEST(Canvas, OutsideTheFrameAndOtherFormatsStayUntouched) {
    Canvas c(10, 5, 0);
    Canvas expected(10, 5, 0);
    // Ends far outside: only the pixels inside change, never the margins.
    Processors::CCanvas().DrawSmoothedLine(&c.frame, -40, 2, 60, 2, 0x00FFFFFF);
    std::map<std::pair<int, int>, float> weights;
    for (int x = 0; x < 10; ++x) weights[{x, 2}] = 0.0f, weights[{x, 3}] = 1.0f;
    Expect8(expected, weights, 0x00FFFFFF);
    EXPECT_EQ(c.storage, expected.storage);

    Processors::CCanvas canvas;
    // Column 10 is one past the width, and row −1 is above the frame; both return false.
    EXPECT_FALSE(canvas.DrawPixelMain(&c.frame, 10, 0, 0, 0));
    EXPECT_FALSE(canvas.DrawPixelMain(&c.frame, 0, -1, 0, 0));
    // These formats must be left byte for byte as they were.
    for (const int format : {6, 7, 2}) {
        Canvas other(6, 6, 0);
        other.frame.m_pfPixelFormat = Format(format);
        const auto before = other.storage;
        canvas.DrawSmoothedLine(&other.frame, 0, 0, 5, 3, 0x00FFFFFF);
        EXPECT_EQ(other.storage, before) << format;
    }
    const auto before = c.storage;
    // A zero-length line, a NaN end and a 1e300 end must each draw nothing.
    canvas.DrawSmoothedLine(&c.frame, 3, 3, 3, 3, 0x00FFFFFF);  // zero length
    canvas.DrawSmoothedLine(&c.frame, 0, 0, std::numeric_limits<double>::quiet_NaN(), 3, 0x00FFFFFF);
    canvas.DrawSmoothedLine(&c.frame, 0, 0, 1e300, 3, 0x00FFFFFF);
    EXPECT_EQ(c.storage, before);
    CFrame noBuffer;
    // A frame with no buffer refuses the pixel even though (1,1) is inside its size.
    noBuffer.Init(nullptr, 4, 4, 16, 4, Format(0), false);
    EXPECT_FALSE(canvas.DrawPixelMain(&noBuffer, 1, 1, 0, 0));
}

}  // namespace
