// The frame processor as a host calls it: every operation by its slot in
// the raw interface table, on host pictures that end exactly at an
// inaccessible page, with padded and bottom-up rows; refusals leave every
// byte alone.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "effect_test_support.h"
#include "guarded_image.h"

namespace host {
namespace {

// Slots of IFrameProcessor after the IUnknown operations and the two
// destructor entries.
enum Slot {
    kCopy = 5,
    kResize,
    kReverseChannels,
    kYUY2ToRGBA,
    kRGBAToYUY2,
    kSetChannelValue,
    kAlphaBlend,
    kSwapChannels,
    kAlphaPremul,
    kAppleR4FLToARGB32,
    kARGB32ToAppleR4FL,
    kFlipFrameInto,
    kFlipFrame,
    kCopyChannel,
    kInvertChannel,
    kSqrInPlace,
    kSqrtInPlace,
    kThresholdLTInPlace,
    kResizeCrop,
};

class FrameProcessorSlots : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TestPlugin().Library(), nullptr) << TestPlugin().Error();
        processor = TestPlugin().Library()->GetFrameProcessor();
        ASSERT_NE(processor, nullptr);
    }
    void TearDown() override {
        if (processor != nullptr) {
            EXPECT_EQ(processor->Release(), 0u);
        }
    }

    template <class... Args>
    bool Call(Slot slot, Args... args) {
        return CallSlot<bool, Args...>(processor, slot, args...);
    }

    IFrameProcessor* processor = nullptr;
};

TEST_F(FrameProcessorSlots, CopyTakesFourBytesPerPixel) {
    // Float pictures 100 pixels wide: the first 400 bytes of each row.
    GuardedImage s(100, 3, 16, PixelFormat_BGRA32f, 8), d(100, 3, 16, PixelFormat_BGRA32f);
    s.FillPattern(1, true);
    const std::vector<uint8_t> before = d.Pixels();
    FrameParams sp = s.Params(), dp = d.Params();
    ASSERT_TRUE(Call(kCopy, &sp, &dp));
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(std::memcmp(d.Row(y), s.Row(y), 400), 0) << y;
        EXPECT_EQ(std::memcmp(d.Row(y) + 400, before.data() + y * 1600 + 400, 1200), 0) << y;
    }
    // Bottom-up and padded 8-bit pictures of different sizes: the common
    // region, rows in memory order.
    GuardedImage a(7, 5, 4, PixelFormat_ARGB8, 12, true), b(5, 9, 4, PixelFormat_BGRA8, 4);
    a.FillPattern(2);
    FrameParams ap = a.Params(), bp = b.Params();
    ASSERT_TRUE(Call(kCopy, &ap, &bp));
    for (int y = 0; y < 5; ++y) EXPECT_EQ(std::memcmp(b.Row(y), a.Row(y), 20), 0) << y;
    EXPECT_TRUE(b.GuardsIntact() && a.GuardsIntact());
}

// Pictures of one byte per pixel cannot be taken as four.
TEST_F(FrameProcessorSlots, CopyAndResizeRefuseSmallPixels) {
    GuardedImage gray(8, 4, 1, PixelFormat_Gray8), wide(8, 4, 4, PixelFormat_BGRA8);
    gray.FillPattern(3);
    wide.FillPattern(4);
    const std::vector<uint8_t> g = gray.Pixels(), w = wide.Pixels();
    FrameParams gp = gray.Params(), wp = wide.Params();
    EXPECT_FALSE(Call(kCopy, &gp, &wp));
    EXPECT_FALSE(Call(kCopy, &wp, &gp));
    EXPECT_FALSE(Call(kResize, &gp, &wp, 1));
    EXPECT_FALSE(Call(kResize, &wp, &gp, 1));
    EXPECT_EQ(gray.Pixels(), g);
    EXPECT_EQ(wide.Pixels(), w);
}

TEST_F(FrameProcessorSlots, ResizeScalesTheWholePicture) {
    GuardedImage s(2, 2, 4, PixelFormat_BGRA8, 4);
    const uint8_t px[4][4] = {{0, 10, 20, 255}, {255, 30, 40, 255}, {0, 50, 60, 0}, {255, 70, 80, 0}};
    for (int i = 0; i < 4; ++i) std::memcpy(s.Pixel(i % 2, i / 2), px[i], 4);
    FrameParams sp = s.Params();
    // Nearest: each source pixel becomes a 2x2 block.
    GuardedImage nearest(4, 4, 4, PixelFormat_BGRA8, 8);
    FrameParams np = nearest.Params();
    ASSERT_TRUE(Call(kResize, &sp, &np, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(std::memcmp(nearest.Pixel(x, y), px[(y / 2) * 2 + x / 2], 4), 0);
    // Linear (mode 1, and mode 7 the same): 0 and 255 doubled give 0, 64,
    // 191, 255 across the top row.
    GuardedImage linear(4, 4, 4, PixelFormat_BGRA8);
    FrameParams lp = linear.Params();
    ASSERT_TRUE(Call(kResize, &sp, &lp, 1));
    const uint8_t blue[4] = {0, 64, 191, 255};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(linear.Pixel(x, 0)[0], blue[x]) << x;
    for (const int mode : {3, 7, -1}) {  // no Lanczos mode here
        GuardedImage other(4, 4, 4, PixelFormat_BGRA8);
        FrameParams op = other.Params();
        ASSERT_TRUE(Call(kResize, &sp, &op, mode));
        EXPECT_EQ(linear.Pixels(), other.Pixels()) << mode;
    }
    // Cubic differs from linear between the samples of a step.
    GuardedImage cubic(4, 4, 4, PixelFormat_BGRA8);
    FrameParams cp = cubic.Params();
    ASSERT_TRUE(Call(kResize, &sp, &cp, 2));
    EXPECT_NE(cubic.Pixels(), linear.Pixels());
    EXPECT_TRUE(nearest.GuardsIntact() && linear.GuardsIntact() && s.GuardsIntact());
}

// A 640x480 picture whose pixel (x, y) holds x and y, cropped at (10, 20)
// to 100 x 50 pixels and scaled by 2 into 200x100 with nearest neighbour.
TEST_F(FrameProcessorSlots, ResizeCropScalesTheRectangle) {
    for (const bool floats : {false, true}) {
        SCOPED_TRACE(floats ? "float" : "8-bit");
        const int depth = floats ? 16 : 4;
        const PixelFormat format = floats ? PixelFormat_BGRA32f : PixelFormat_BGRA8;
        GuardedImage s(640, 480, depth, format, 16), d(200, 100, depth, format, 4);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                if (floats) {
                    const float v[4] = {float(x), float(y), 0.5f, 1.0f};
                    std::memcpy(s.Pixel(x, y), v, 16);
                } else {
                    const uint8_t v[4] = {uint8_t(x), uint8_t(y), uint8_t(x >> 8), 255};
                    std::memcpy(s.Pixel(x, y), v, 4);
                }
            }
        FrameParams sp = s.Params(), dp = d.Params();
        tagRECT crop = {10, 20, 109, 69};
        ASSERT_TRUE(Call(kResizeCrop, &sp, &crop, &dp, 0));
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 3}, std::pair{199, 99}}) {
            const int sx = 10 + x / 2, sy = 20 + y / 2;
            EXPECT_EQ(std::memcmp(d.Pixel(x, y), s.Pixel(sx, sy), depth), 0) << x << "," << y;
        }
        // A rectangle larger than the destination is cut to it, at factor 1.
        crop = {10, 20, 309, 219};
        ASSERT_TRUE(Call(kResizeCrop, &sp, &crop, &dp, 2));
        for (int y = 0; y < 100; y += 33)
            for (int x = 0; x < 200; x += 39)
                EXPECT_EQ(std::memcmp(d.Pixel(x, y), s.Pixel(10 + x, 20 + y), depth), 0) << x << "," << y;
        EXPECT_TRUE(d.GuardsIntact() && s.GuardsIntact());
    }
}

TEST_F(FrameProcessorSlots, ResizeCropRefusals) {
    GuardedImage s(64, 48, 4, PixelFormat_BGRA8), gray(64, 48, 1, PixelFormat_Gray8);
    GuardedImage floats(64, 48, 16, PixelFormat_BGRA32f);
    GuardedImage d(20, 10, 4, PixelFormat_BGRA8, 4), grayOut(20, 10, 1, PixelFormat_Gray8, 4),
        floatOut(20, 10, 16, PixelFormat_BGRA32f, 4);
    d.FillPattern(5);
    grayOut.FillPattern(6);
    floatOut.FillPattern(7, true);
    FrameParams sp = s.Params(), dp = d.Params();
    FrameParams thinFloats = floats.Params();  // float pixels said to be 4 bytes
    thinFloats.nDepth = 4;
    struct Case {
        const char* name;
        FrameParams source;
        tagRECT crop;
        GuardedImage* destination;
    } cases[] = {
        {"format 6", gray.Params(), {0, 0, 9, 9}, &d},
        {"float source into 8-bit", floats.Params(), {0, 0, 9, 9}, &d},
        {"8-bit into 1 byte per pixel", sp, {0, 0, 19, 9}, &grayOut},
        {"float source of 4 bytes per pixel", thinFloats, {0, 0, 19, 9}, &floatOut},
        {"right of the source", sp, {50, 0, 69, 9}, &d},
        {"one column past the right", sp, {45, 0, 64, 9}, &d},
        {"below the source", sp, {0, 40, 19, 49}, &d},
        {"one row past the bottom", sp, {0, 39, 19, 48}, &d},
        {"negative left", sp, {-1, 0, 18, 9}, &d},
        {"negative top", sp, {0, -3, 19, 6}, &d},
        {"inverted", sp, {10, 10, 5, 5}, &d},
        {"empty width", sp, {10, 10, 9, 12}, &d},
    };
    for (Case& c : cases) {
        const std::vector<uint8_t> before = c.destination->Pixels();
        FrameParams out = c.destination->Params();
        EXPECT_FALSE(Call(kResizeCrop, &c.source, &c.crop, &out, 1)) << c.name;
        EXPECT_EQ(c.destination->Pixels(), before) << c.name;
        EXPECT_TRUE(c.destination->GuardsIntact()) << c.name;
    }
    // Just inside: the rectangle's last pixel is the source's last pixel.
    tagRECT edge = {44, 38, 63, 47};
    EXPECT_TRUE(Call(kResizeCrop, &sp, &edge, &dp, 1));
    EXPECT_TRUE(d.GuardsIntact());
    EXPECT_FALSE(Call(kResizeCrop, &sp, static_cast<tagRECT*>(nullptr), &dp, 1));
}

// The scaling operations take the host's rows as they lie, row r at the
// buffer plus r times the row step. The resize refuses a negative step, so a
// bottom-up picture on either side is refused with nothing written: never
// scaled upside down, nor cropped from the mirror rectangle.
TEST_F(FrameProcessorSlots, ScalingRefusesBottomUpPictures) {
    for (const bool floats : {false, true}) {
        SCOPED_TRACE(floats ? "float" : "8-bit");
        const int depth = floats ? 16 : 4;
        const PixelFormat format = floats ? PixelFormat_BGRA32f : PixelFormat_BGRA8;
        // One pixel per row; the host's row 0 (10) is the highest in memory.
        GuardedImage up(1, 3, depth, format, 4, true), down(1, 3, depth, format, 4);
        const uint8_t rows[3] = {200, 100, 10};  // in memory order
        for (int y = 0; y < 3; ++y) {
            std::memset(up.Row(y), rows[y], static_cast<size_t>(depth));
            std::memset(down.Row(y), rows[y], static_cast<size_t>(depth));
        }
        GuardedImage one(1, 1, depth, format), oneUp(1, 1, depth, format, 0, true), three(1, 3, depth, format, 4, true);
        one.FillPattern(16);
        three.FillPattern(17);
        const std::vector<uint8_t> oneBefore = one.Pixels(), threeBefore = three.Pixels();
        FrameParams upP = up.Params(), downP = down.Params(), oneP = one.Params(), oneUpP = oneUp.Params(),
                    threeP = three.Params();
        tagRECT first = {0, 0, 0, 0};
        EXPECT_FALSE(Call(kResizeCrop, &upP, &first, &oneP, 0));
        EXPECT_FALSE(Call(kResizeCrop, &downP, &first, &oneUpP, 0));
        if (!floats) {
            EXPECT_FALSE(Call(kResize, &upP, &oneP, 0));
            EXPECT_FALSE(Call(kResize, &downP, &threeP, 0));
        }
        EXPECT_EQ(one.Pixels(), oneBefore);
        EXPECT_EQ(three.Pixels(), threeBefore);
        EXPECT_TRUE(one.GuardsIntact() && three.GuardsIntact());
        // Top-down, the first row is the one at the buffer.
        ASSERT_TRUE(Call(kResizeCrop, &downP, &first, &oneP, 0));
        EXPECT_EQ(one.Pixel(0, 0)[0], 200);
    }
}

TEST_F(FrameProcessorSlots, FlipFrameInPlace) {
    for (const int height : {5, 4, 1}) {
        GuardedImage f(3, height, 4, PixelFormat_BGRA8, 4);
        f.FillPattern(static_cast<unsigned>(height));
        const std::vector<uint8_t> before = f.Pixels();
        FrameParams p = f.Params();
        ASSERT_TRUE(Call(kFlipFrame, &p));
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(std::memcmp(f.Row(y), before.data() + (height - 1 - y) * 12, 12), 0) << height << " row " << y;
        EXPECT_TRUE(f.GuardsIntact());
    }
    FrameParams none{};
    none.nWidth = 4;
    none.nHeight = 4;
    none.nDepth = 4;
    EXPECT_TRUE(Call(kFlipFrame, &none));
    EXPECT_FALSE(Call(kFlipFrame, static_cast<FrameParams*>(nullptr)));
}

TEST_F(FrameProcessorSlots, FlipFrameIntoAnotherPicture) {
    // Ten source rows into six: source rows 0..5 become rows 5..0.
    GuardedImage s(4, 10, 4, PixelFormat_BGRA8, 8), d(6, 6, 4, PixelFormat_BGRA8);
    s.FillPattern(7);
    d.FillPattern(8);
    const std::vector<uint8_t> before = d.Pixels();
    FrameParams sp = s.Params(), dp = d.Params();
    ASSERT_TRUE(Call(kFlipFrameInto, &sp, &dp));
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(std::memcmp(d.Row(5 - y), s.Row(y), 16), 0) << y;
        EXPECT_EQ(std::memcmp(d.Row(5 - y) + 16, before.data() + (5 - y) * 24 + 16, 8), 0) << y;
    }
    EXPECT_TRUE(d.GuardsIntact());

    // Three source rows into six: destination rows 2..0 get source rows
    // 0..2, and the host's rows below them are kept.
    GuardedImage shortSource(6, 3, 4, PixelFormat_BGRA8, 4), tall(6, 6, 4, PixelFormat_BGRA8, 4);
    shortSource.FillPattern(18);
    tall.FillPattern(19);
    const std::vector<uint8_t> tallBefore = tall.Pixels();
    FrameParams shortP = shortSource.Params(), tallP = tall.Params();
    ASSERT_TRUE(Call(kFlipFrameInto, &shortP, &tallP));
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(tall.Row(2 - y), shortSource.Row(y), 24), 0) << y;
    for (int y = 3; y < 6; ++y) EXPECT_EQ(std::memcmp(tall.Row(y), tallBefore.data() + y * 24, 24), 0) << y;
    EXPECT_TRUE(tall.GuardsIntact());
}

// Source and destination sharing memory: the same rows, and the same
// buffer seen one row further on.
TEST_F(FrameProcessorSlots, FlipFrameBetweenOverlappingPictures) {
    GuardedImage f(3, 7, 4, PixelFormat_BGRA8, 4);
    f.FillPattern(9);
    const std::vector<uint8_t> before = f.Pixels();
    FrameParams sp = f.Params(), dp = f.Params();
    ASSERT_TRUE(Call(kFlipFrameInto, &sp, &dp));
    for (int y = 0; y < 7; ++y) EXPECT_EQ(std::memcmp(f.Row(y), before.data() + (6 - y) * 12, 12), 0) << y;

    f.FillPattern(10);
    const std::vector<uint8_t> original = f.Pixels();
    FrameParams top = f.Params(), lower = f.Params();
    top.nHeight = 6;  // rows 0..5
    lower.pBuffer = f.Row(1);
    lower.nHeight = 6;  // rows 1..6
    ASSERT_TRUE(Call(kFlipFrameInto, &top, &lower));
    for (int y = 0; y < 6; ++y) EXPECT_EQ(std::memcmp(f.Row(6 - y), original.data() + y * 12, 12), 0) << y;
    EXPECT_TRUE(f.GuardsIntact());
}

// The last row of a host buffer has no spare bytes: only its pixels are
// inverted, while the rows above keep the inversion of their spare pixels.
// A row step that is not a whole number of pixels keeps each row at its own
// byte step.
TEST_F(FrameProcessorSlots, InvertChannelStaysInsideTheHostBuffer) {
    struct Case {
        int depth;
        PixelFormat format;
        int channel;
        int padding;
    };
    for (const Case c :
         {Case{4, PixelFormat_BGRA8, 3, 8}, Case{1, PixelFormat_Gray8, 0, 2}, Case{16, PixelFormat_ARGB32f, 2, 32},
          Case{4, PixelFormat_Gray32f, 0, 8}, Case{4, PixelFormat_BGRA8, 1, 5}, Case{16, PixelFormat_ARGB32f, 1, 22}}) {
        for (const bool bottomUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << "depth " << c.depth << " format " << c.format << " padding " << c.padding
                                            << " bottom-up " << bottomUp);
            GuardedImage f(5, 3, c.depth, c.format, c.padding, bottomUp);
            f.FillPattern(11, c.format == PixelFormat_ARGB32f || c.format == PixelFormat_Gray32f);
            const std::vector<uint8_t> before = f.Pixels();
            FrameParams p = f.Params();
            ASSERT_TRUE(Call(kInvertChannel, &p, c.channel));
            const std::vector<uint8_t> after = f.Pixels();
            const bool floats = c.depth == 16 || c.format == PixelFormat_Gray32f;
            const int sample = floats ? 4 : 1;
            const int channels = c.depth / sample;
            for (size_t i = 0; i < after.size(); i += static_cast<size_t>(sample)) {
                const bool inverted = channels == 1 || static_cast<int>(i / sample) % channels == c.channel;
                if (floats) {
                    float a, b;
                    std::memcpy(&a, &after[i], 4);
                    std::memcpy(&b, &before[i], 4);
                    EXPECT_EQ(a, inverted ? 1.0f - b : b) << i;
                } else {
                    EXPECT_EQ(after[i], inverted ? 255 - before[i] : before[i]) << i;
                }
            }
        }
    }
    GuardedImage f(4, 2, 4, PixelFormat_BGRA8);
    f.FillPattern(12);
    const std::vector<uint8_t> before = f.Pixels();
    FrameParams p = f.Params();
    EXPECT_FALSE(Call(kInvertChannel, &p, 4));
    EXPECT_FALSE(Call(kInvertChannel, &p, -1));
    EXPECT_EQ(f.Pixels(), before);
}

TEST_F(FrameProcessorSlots, ChannelOperations) {
    GuardedImage s(5, 3, 4, PixelFormat_BGRA8, 4, true), d(5, 3, 4, PixelFormat_BGRA8), g(5, 3, 1, PixelFormat_Gray8);
    s.FillPattern(13);
    FrameParams sp = s.Params(), dp = d.Params(), gp = g.Params();
    ASSERT_TRUE(Call(kReverseChannels, &sp, &dp));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(d.Pixel(4, 2)[c], s.Pixel(4, 2)[3 - c]);
    unsigned order[4] = {1, 1, 0, 3};
    const std::vector<uint8_t> reversed = d.Pixels();
    ASSERT_TRUE(Call(kSwapChannels, &dp, order));
    EXPECT_EQ(d.Pixel(2, 1)[0], reversed[(1 * 5 + 2) * 4 + 1]);
    EXPECT_EQ(d.Pixel(2, 1)[2], reversed[(1 * 5 + 2) * 4 + 0]);
    ASSERT_TRUE(Call(kSetChannelValue, &dp, 2u, 0x1F7u));
    EXPECT_EQ(d.Pixel(4, 2)[2], 0xF7);
    ASSERT_TRUE(Call(kCopyChannel, &sp, &gp, 1, 0));
    EXPECT_EQ(g.Pixel(4, 2)[0], s.Pixel(4, 2)[1]);
    EXPECT_TRUE(s.GuardsIntact() && d.GuardsIntact() && g.GuardsIntact());
}

TEST_F(FrameProcessorSlots, VideoConversions) {
    // Y0 Cb Y1 Cr: white and black, then a pair with colour.
    GuardedImage yuv(4, 2, 2, PixelFormat_BGRA8, 4), bgra(4, 2, 4, PixelFormat_BGRA8);
    const uint8_t rows[2][8] = {{235, 128, 16, 128, 81, 90, 81, 240}, {16, 128, 235, 128, 145, 54, 145, 34}};
    for (int y = 0; y < 2; ++y) std::memcpy(yuv.Row(y), rows[y], 8);
    FrameParams yp = yuv.Params(), bp = bgra.Params();
    ASSERT_TRUE(Call(kYUY2ToRGBA, &yp, &bp, uint8_t{77}, static_cast<IMemoryAllocator*>(nullptr)));
    const auto near = [](const uint8_t* p, int b, int g, int r, int a) {
        return std::abs(p[0] - b) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[2] - r) <= 1 && p[3] == a;
    };
    EXPECT_TRUE(near(bgra.Pixel(0, 0), 255, 255, 255, 77));
    EXPECT_TRUE(near(bgra.Pixel(1, 0), 0, 0, 0, 77));
    EXPECT_TRUE(near(bgra.Pixel(2, 0), 0, 0, 255, 77));  // BT.601 red
    EXPECT_TRUE(near(bgra.Pixel(2, 1), 0, 255, 0, 77));  // and green
    EXPECT_TRUE(bgra.GuardsIntact());

    // A destination narrower than the source that cuts a pair: its last
    // pixel is decoded with its own pair's Cr from the source row. The
    // source rows end at the inaccessible page.
    for (const int width : {1, 3}) {
        SCOPED_TRACE(width);
        GuardedImage source(width + 1, 1, 2, PixelFormat_BGRA8), narrow(width, 1, 4, PixelFormat_BGRA8);
        std::memcpy(source.Row(0), rows[0] + 8 - 2 * (width + 1), static_cast<size_t>(2 * (width + 1)));
        FrameParams sp = source.Params(), np = narrow.Params();
        ASSERT_TRUE(Call(kYUY2ToRGBA, &sp, &np, uint8_t{255}, static_cast<IMemoryAllocator*>(nullptr)));
        EXPECT_TRUE(near(narrow.Pixel(width - 1, 0), 0, 0, 254, 255));  // red
        EXPECT_TRUE(narrow.GuardsIntact());
    }
    // An odd source row: its last pixel has no Cr byte of its own and takes
    // the previous pair's, reading nothing past the row.
    GuardedImage oddSource(3, 1, 2, PixelFormat_BGRA8), oddOut(3, 1, 4, PixelFormat_BGRA8);
    const uint8_t oddRow[6] = {81, 128, 81, 240, 81, 90};
    std::memcpy(oddSource.Row(0), oddRow, 6);
    FrameParams osp = oddSource.Params(), oop = oddOut.Params();
    ASSERT_TRUE(Call(kYUY2ToRGBA, &osp, &oop, uint8_t{255}, static_cast<IMemoryAllocator*>(nullptr)));
    EXPECT_TRUE(near(oddOut.Pixel(2, 0), 0, 0, 254, 255));

    // Back: the same bytes within one step.
    GuardedImage again(4, 2, 2, PixelFormat_BGRA8, 6);
    FrameParams ap = again.Params();
    ASSERT_TRUE(Call(kRGBAToYUY2, &bp, &ap, static_cast<IMemoryAllocator*>(nullptr)));
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(again.Row(y)[i], rows[y][i], 1) << y << "," << i;
    EXPECT_TRUE(again.GuardsIntact());

    // Row steps must be above 0 (a bottom-up picture included): refused
    // before anything is written.
    const std::vector<uint8_t> before = bgra.Pixels(), yuvBefore = again.Pixels();
    GuardedImage bottomUp(4, 2, 4, PixelFormat_BGRA8, 0, true);
    FrameParams up = bottomUp.Params();
    EXPECT_FALSE(Call(kYUY2ToRGBA, &yp, &up, uint8_t{255}, static_cast<IMemoryAllocator*>(nullptr)));
    EXPECT_FALSE(Call(kRGBAToYUY2, &up, &ap, static_cast<IMemoryAllocator*>(nullptr)));
    yp.nByteSpan = 0;
    EXPECT_FALSE(Call(kYUY2ToRGBA, &yp, &bp, uint8_t{255}, static_cast<IMemoryAllocator*>(nullptr)));
    EXPECT_EQ(bgra.Pixels(), before);
    EXPECT_EQ(again.Pixels(), yuvBefore);
}

TEST_F(FrameProcessorSlots, AlphaOperations) {
    GuardedImage f(3, 2, 4, PixelFormat_BGRA8, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t px[4] = {200, 100, 50, 128};
            std::memcpy(f.Pixel(x, y), px, 4);
        }
    FrameParams fp = f.Params();
    ASSERT_TRUE(Call(kAlphaPremul, &fp));
    const uint8_t premultiplied[4] = {100, 50, 25, 128};  // c * 128 / 255, remainder dropped
    EXPECT_EQ(std::memcmp(f.Pixel(2, 1), premultiplied, 4), 0);
    EXPECT_TRUE(f.GuardsIntact());
    // A row step of 5 bytes: the second row starts after the padding byte,
    // which stays as it was.
    GuardedImage odd(1, 2, 4, PixelFormat_BGRA8, 1);
    for (int y = 0; y < 2; ++y) {
        const uint8_t px[4] = {200, 100, 50, 128};
        std::memcpy(odd.Pixel(0, y), px, 4);
    }
    FrameParams oddP = odd.Params();
    ASSERT_TRUE(Call(kAlphaPremul, &oddP));
    for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(odd.Pixel(0, y), premultiplied, 4), 0) << y;
    EXPECT_TRUE(odd.GuardsIntact());

    // Straight alpha: an opaque top hides the bottom, a clear one shows it.
    GuardedImage top(2, 1, 4, PixelFormat_BGRA8), bottom(2, 1, 4, PixelFormat_BGRA8), out(2, 1, 4, PixelFormat_BGRA8);
    const uint8_t t[8] = {10, 20, 30, 255, 40, 50, 60, 0}, b[8] = {90, 80, 70, 255, 11, 22, 33, 255};
    std::memcpy(top.Row(0), t, 8);
    std::memcpy(bottom.Row(0), b, 8);
    FrameParams tp = top.Params(), bp = bottom.Params(), op = out.Params();
    ASSERT_TRUE(Call(kAlphaBlend, &op, &tp, &bp, false));
    EXPECT_EQ(std::memcmp(out.Pixel(0, 0), t, 4), 0);
    EXPECT_EQ(std::memcmp(out.Pixel(1, 0), b + 4, 4), 0);
}

TEST_F(FrameProcessorSlots, FloatArithmetic) {
    // A,R,G,B white through the video layout and back.
    GuardedImage argb(2, 2, 16, PixelFormat_ARGB32f), video(2, 2, 16, PixelFormat_ARGB32f, 16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const float white[4] = {0.5f, 1, 1, 1};
            std::memcpy(argb.Pixel(x, y), white, 16);
        }
    FrameParams ap = argb.Params(), vp = video.Params();
    ASSERT_TRUE(Call(kARGB32ToAppleR4FL, &ap, &vp));
    const float* v = video.Floats(1, 1);
    EXPECT_EQ(v[0], 0.0f);  // the destination's alpha float is not written
    EXPECT_NEAR(v[1], 219 / 255.0, 1e-5);
    EXPECT_NEAR(v[2], 128 / 255.0, 1e-5);
    EXPECT_NEAR(v[3], 128 / 255.0, 1e-5);
    ASSERT_TRUE(Call(kAppleR4FLToARGB32, &vp, &ap));
    for (int c = 1; c < 4; ++c) EXPECT_NEAR(argb.Floats(0, 1)[c], 1.0, 1e-4);
    EXPECT_EQ(argb.Floats(0, 1)[0], 0.5f);

    // Colour away from the centre, against the rounded inverse matrix
    // (-0.344, -0.714 for green), which the exact inverse misses by about
    // 1e-4 here.
    GuardedImage colour(2, 1, 16, PixelFormat_ARGB32f), rgb(2, 1, 16, PixelFormat_ARGB32f);
    const float yuv[2][4] = {{0.25f, 0.5f, 0.75f, 0.85f}, {0.75f, 0.3f, 0.2f, 0.3f}};
    std::memcpy(colour.Pixel(0, 0), yuv, sizeof yuv);
    FrameParams cp = colour.Params(), rp = rgb.Params();
    ASSERT_TRUE(Call(kAppleR4FLToARGB32, &cp, &rp));
    for (int x = 0; x < 2; ++x) {
        const double y = yuv[x][1] * 255.0 / 219.0;
        const double cb = (yuv[x][2] - 16.0 / 255.0) * 255.0 / 224.0 - 0.5;
        const double cr = (yuv[x][3] - 16.0 / 255.0) * 255.0 / 224.0 - 0.5;
        const float* out = rgb.Floats(x, 0);
        EXPECT_EQ(out[0], 0.0f) << x;  // alpha not written
        EXPECT_NEAR(out[1], y + 1.402 * cr, 1e-5) << x;
        EXPECT_NEAR(out[2], y - 0.344 * cb - 0.714 * cr, 1e-5) << x;
        EXPECT_NEAR(out[3], y + 1.772 * cb, 1e-5) << x;
    }

    GuardedImage f(3, 2, 16, PixelFormat_BGRA32f, 8);
    const float px[4] = {0.25f, 0.05f, 0.81f, 1.0f};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) std::memcpy(f.Pixel(x, y), px, 16);
    FrameParams fp = f.Params();
    ASSERT_TRUE(Call(kSqrtInPlace, &fp));
    EXPECT_FLOAT_EQ(f.Floats(2, 1)[2], 0.9f);
    ASSERT_TRUE(Call(kSqrInPlace, &fp));
    EXPECT_FLOAT_EQ(f.Floats(2, 1)[0], 0.25f);
    const float thresholds[4] = {0.1f, 0.1f, 0.1f, 0};
    ASSERT_TRUE(Call(kThresholdLTInPlace, &fp, thresholds));
    EXPECT_EQ(f.Floats(1, 0)[1], 0.1f);
    EXPECT_FLOAT_EQ(f.Floats(1, 0)[2], 0.81f);
    EXPECT_TRUE(f.GuardsIntact());
    // A negative sample: false.
    f.Floats(0, 0)[0] = -1.0f;
    EXPECT_FALSE(Call(kSqrtInPlace, &fp));
}

// A NaN or an infinity makes the arithmetic operations report false; the
// operations that move or invert samples, and the scaling, report true.
TEST_F(FrameProcessorSlots, NonFiniteSamplesFailOnlyTheArithmetic) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float thresholds[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    unsigned order[4] = {0, 3, 2, 1};
    tagRECT crop = {0, 0, 1, 1};
    struct Case {
        const char* name;
        bool arithmetic;
        std::function<bool(FrameParams*, FrameParams*)> call;
    };
    const Case cases[] = {
        {"square", true, [&](FrameParams* f, FrameParams*) { return Call(kSqrInPlace, f); }},
        {"square root", true, [&](FrameParams* f, FrameParams*) { return Call(kSqrtInPlace, f); }},
        {"threshold", true, [&](FrameParams* f, FrameParams*) { return Call(kThresholdLTInPlace, f, thresholds); }},
        {"premultiply", true, [&](FrameParams* f, FrameParams*) { return Call(kAlphaPremul, f); }},
        {"blend", true, [&](FrameParams* f, FrameParams* o) { return Call(kAlphaBlend, o, f, o, false); }},
        {"to R4FL", true, [&](FrameParams* f, FrameParams* o) { return Call(kARGB32ToAppleR4FL, f, o); }},
        {"from R4FL", true, [&](FrameParams* f, FrameParams* o) { return Call(kAppleR4FLToARGB32, f, o); }},
        {"invert", false, [&](FrameParams* f, FrameParams*) { return Call(kInvertChannel, f, 1); }},
        {"swap", false, [&](FrameParams* f, FrameParams*) { return Call(kSwapChannels, f, order); }},
        {"reverse", false, [&](FrameParams* f, FrameParams* o) { return Call(kReverseChannels, f, o); }},
        {"copy a channel", false, [&](FrameParams* f, FrameParams* o) { return Call(kCopyChannel, f, o, 1, 2); }},
        {"crop and scale", false, [&](FrameParams* f, FrameParams* o) { return Call(kResizeCrop, f, &crop, o, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedImage f(2, 2, 16, PixelFormat_ARGB32f, 16), out(2, 2, 16, PixelFormat_ARGB32f);
        f.FillPattern(22, true);
        out.FillPattern(23, true);
        const float bad[4] = {1.0f, nan, 0.5f, inf};
        std::memcpy(f.Pixel(1, 1), bad, sizeof bad);
        FrameParams fp = f.Params(), op = out.Params();
        EXPECT_EQ(c.call(&fp, &op), !c.arithmetic);
    }
}

// Null descriptors, null buffers and impossible sizes: false, nothing
// written, no fault.
TEST_F(FrameProcessorSlots, BadArgumentsAreRefused) {
    GuardedImage a(8, 4, 4, PixelFormat_BGRA8), b(8, 4, 4, PixelFormat_BGRA8);
    a.FillPattern(14);
    b.FillPattern(15);
    const std::vector<uint8_t> aBefore = a.Pixels(), bBefore = b.Pixels();
    FrameParams ap = a.Params(), bp = b.Params();
    FrameParams* null = nullptr;
    FrameParams noBuffer = bp;
    noBuffer.pBuffer = nullptr;
    FrameParams negative = bp;
    negative.nWidth = -8;
    FrameParams zero = bp;
    zero.nHeight = 0;
    // A row step that cannot be turned into memory order: refused, never
    // reported done with nothing done.
    FrameParams unwrappable = bp;
    unwrappable.nByteSpan = INT_MIN;
    unsigned order[4] = {3, 2, 1, 0};
    tagRECT crop = {0, 0, 3, 3};
    float thresholds[4] = {0.1f, 0.1f, 0.1f, 0};

    EXPECT_FALSE(Call(kCopy, null, &bp));
    EXPECT_FALSE(Call(kCopy, &ap, null));
    EXPECT_FALSE(Call(kCopy, &ap, &noBuffer));
    EXPECT_FALSE(Call(kCopy, &ap, &negative));
    EXPECT_FALSE(Call(kCopy, &ap, &zero));
    for (const int mode : {0, 1, 2}) {
        EXPECT_FALSE(Call(kResize, null, &bp, mode));
        EXPECT_FALSE(Call(kResize, &ap, &noBuffer, mode));
        EXPECT_FALSE(Call(kResize, &ap, &negative, mode));
        EXPECT_FALSE(Call(kResize, &negative, &bp, mode));
        EXPECT_FALSE(Call(kResize, &ap, &zero, mode));
        EXPECT_FALSE(Call(kResizeCrop, &ap, &crop, &noBuffer, mode));
        EXPECT_FALSE(Call(kResizeCrop, &ap, &crop, &negative, mode));
        EXPECT_FALSE(Call(kResizeCrop, null, &crop, &bp, mode));
        EXPECT_FALSE(Call(kResizeCrop, &unwrappable, &crop, &ap, mode));
        EXPECT_FALSE(Call(kResizeCrop, &ap, &crop, &unwrappable, mode));
    }
    EXPECT_FALSE(Call(kReverseChannels, null, &bp));
    EXPECT_FALSE(Call(kReverseChannels, &ap, &noBuffer));
    EXPECT_FALSE(Call(kYUY2ToRGBA, null, &bp, uint8_t{255}, static_cast<IMemoryAllocator*>(nullptr)));
    EXPECT_FALSE(Call(kRGBAToYUY2, &ap, null, static_cast<IMemoryAllocator*>(nullptr)));
    EXPECT_FALSE(Call(kSetChannelValue, null, 0u, 0u));
    EXPECT_FALSE(Call(kSetChannelValue, &noBuffer, 0u, 0u));
    EXPECT_FALSE(Call(kAlphaBlend, &bp, null, &ap, false));
    EXPECT_FALSE(Call(kSwapChannels, null, order));
    EXPECT_FALSE(Call(kSwapChannels, &noBuffer, order));
    EXPECT_FALSE(Call(kAlphaPremul, null));
    EXPECT_FALSE(Call(kAppleR4FLToARGB32, null, &bp));
    EXPECT_FALSE(Call(kARGB32ToAppleR4FL, &ap, null));
    EXPECT_FALSE(Call(kFlipFrameInto, null, &bp));
    EXPECT_FALSE(Call(kFlipFrameInto, &ap, &negative));
    EXPECT_FALSE(Call(kFlipFrame, &negative));
    EXPECT_FALSE(Call(kFlipFrame, &unwrappable));
    EXPECT_FALSE(Call(kFlipFrameInto, &unwrappable, &ap));
    EXPECT_FALSE(Call(kFlipFrameInto, &ap, &unwrappable));
    EXPECT_FALSE(Call(kInvertChannel, &unwrappable, 0));
    EXPECT_FALSE(Call(kResize, &ap, &unwrappable, 0));
    EXPECT_FALSE(Call(kResize, &unwrappable, &ap, 0));
    EXPECT_FALSE(Call(kAlphaBlend, &ap, &unwrappable, &ap, false));
    EXPECT_FALSE(Call(kYUY2ToRGBA, &unwrappable, &ap, uint8_t{255}, static_cast<IMemoryAllocator*>(nullptr)));
    EXPECT_FALSE(Call(kYUY2ToRGBA, &ap, &unwrappable, uint8_t{255}, static_cast<IMemoryAllocator*>(nullptr)));
    EXPECT_FALSE(Call(kRGBAToYUY2, &unwrappable, &ap, static_cast<IMemoryAllocator*>(nullptr)));
    EXPECT_FALSE(Call(kRGBAToYUY2, &ap, &unwrappable, static_cast<IMemoryAllocator*>(nullptr)));
    EXPECT_FALSE(Call(kCopyChannel, &ap, null, 0, 0));
    EXPECT_FALSE(Call(kCopyChannel, &ap, &noBuffer, 0, 0));
    EXPECT_FALSE(Call(kCopyChannel, &ap, &bp, 0, 7));
    EXPECT_FALSE(Call(kInvertChannel, null, 0));
    EXPECT_FALSE(Call(kInvertChannel, &noBuffer, 0));
    EXPECT_FALSE(Call(kInvertChannel, &negative, 0));
    EXPECT_FALSE(Call(kSqrInPlace, null));
    EXPECT_FALSE(Call(kSqrtInPlace, &bp));
    EXPECT_FALSE(Call(kThresholdLTInPlace, null, static_cast<const float*>(thresholds)));
    EXPECT_EQ(a.Pixels(), aBefore);
    EXPECT_EQ(b.Pixels(), bBefore);
    EXPECT_TRUE(a.GuardsIntact() && b.GuardsIntact());
}

}  // namespace
}  // namespace host
