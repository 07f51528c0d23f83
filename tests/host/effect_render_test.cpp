// Render entry through the bundle: argument checks, path choice, the
// parameter mappings, the band measure as the effect's decisions reveal it,
// frame geometry, and hosts that misbehave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "effect_test_support.h"

namespace host {
namespace {

class EffectRender : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(TestPlugin().Library(), nullptr) << TestPlugin().Error(); }
    ComPtr<IVideoEffect> NewEffect() { return TestPlugin().CreateEffect(NewEffectId()); }
};

TEST_F(EffectRender, NullArgumentsAreRefusedBeforeTheHostIsAsked) {
    auto effect = NewEffect();
    FakeHost host;
    host.SetClip(GreyClip({50}));
    Image dst(16, 16, PixelFormat_BGRA8);
    FrameParams src = host.Clip()[0].Params(), out = dst.Params();
    FrameParams srcNoBuffer = src, outNoBuffer = out;
    srcNoBuffer.pBuffer = nullptr;
    outNoBuffer.pBuffer = nullptr;
    RenderInfo info = MakeRenderInfo(0, 1);
    struct Case {
        const char* what;
        IVideoHost* host;
        FrameParams *source, *destination;
        RenderInfo* info;
    } cases[] = {{"host", nullptr, &src, &out, &info},
                 {"source", &host, nullptr, &out, &info},
                 {"source buffer", &host, &srcNoBuffer, &out, &info},
                 {"destination", &host, &src, nullptr, &info},
                 {"destination buffer", &host, &src, &outNoBuffer, &info},
                 {"render info", &host, &src, &out, nullptr}};
    for (const Case& c : cases) {
        EXPECT_FALSE(effect->Render(c.host, c.source, &src, c.destination, c.info)) << c.what;
    }
    EXPECT_EQ(host.Counters().getHostInfo, 0);
    EXPECT_EQ(host.Counters().getParam, 0);
    // The auxiliary frame is neither checked nor used.
    EXPECT_TRUE(effect->Render(&host, &src, nullptr, &out, &info));
    EXPECT_TRUE(dst.SamePixels(host.Clip()[0]));
}

TEST_F(EffectRender, PathFollowsTheTimeAccessBit) {
    // The same one-frame flash: the time-access path fetches neighbours, the
    // sequential path never asks for another frame.
    const std::vector<int> luma = {50, 50, 50, 50, 50, 50, 50, 50, 130, 50, 50, 50, 50, 50, 50, 50, 50};
    for (bool timeAccess : {true, false}) {
        SCOPED_TRACE(timeAccess ? "time access" : "sequential");
        auto effect = NewEffect();
        FakeHost host(timeAccess);
        host.SetClip(GreyClip(luma));
        for (int i = 0; i < static_cast<int>(luma.size()); ++i) {
            Image out = host.RenderCopy(effect.Get(), i);
            EXPECT_TRUE(out.SamePixels(host.Clip()[i == 8 ? 7 : i])) << "frame " << i;
        }
        if (timeAccess)
            EXPECT_GT(host.Counters().getFrame, 0);
        else
            EXPECT_EQ(host.Counters().getFrame, 0);
        if (timeAccess)
            EXPECT_EQ(host.Counters().getHostInfo, static_cast<long>(luma.size()));
        else
            EXPECT_GE(host.Counters().getHostInfo, static_cast<long>(luma.size()));
        std::string why;
        EXPECT_TRUE(host.Balanced(&why)) << why;
    }
}

// A pair of uniform frames (last, current) whose relative change lies just
// above (rises) or just below (does not) the threshold t in every band.
struct LumaPair {
    int last = -1, current = -1;
};

LumaPair FindPair(float t, bool rise) {
    LumaPair best;
    float bestDistance = 1;
    for (int c = 40; c <= 254; ++c) {
        const Bands C = ReferenceBands(GreyImage(16, 16, static_cast<uint8_t>(c), 0));
        for (int l = c - 1; l >= 8; --l) {
            const Bands L = ReferenceBands(GreyImage(16, 16, static_cast<uint8_t>(l), 0));
            const float r = (C[0] - L[0]) / C[0];
            if (ReferenceRise(C, L, t) != rise) continue;
            const float distance = std::fabs(r - t);
            if (distance < bestDistance) best = {l, c}, bestDistance = distance;
        }
    }
    return best;
}

TEST_F(EffectRender, SensitivityMapsToThreshold) {
    struct Row {
        float sensitivity, threshold;
    } rows[] = {{0.0f, 0.1f},    {0.1f, 0.0991f},  {0.15f, 0.0991f}, {0.45f, 0.0856f}, {0.5f, 0.0775f},
                {0.7f, 0.0559f}, {0.79f, 0.0559f}, {0.8f, 0.0424f},  {0.9f, 0.0271f},  {1.0f, 0.01f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "sensitivity " << row.sensitivity);
        const float t = ReferenceThreshold(row.sensitivity);
        ASSERT_NEAR(t, row.threshold, 5e-5);
        for (bool rise : {true, false}) {
            const LumaPair pair = FindPair(t, rise);
            ASSERT_GE(pair.last, 0);
            // Sequential host: frame 0 resets and becomes the last good frame;
            // frame 1 is replaced by it exactly when it rises.
            auto effect = NewEffect();
            FakeHost host(false);
            host.SetDefaultParams({row.sensitivity, 0.2f, false});
            host.SetClip(GreyClip({pair.last, pair.current}));
            host.RenderCopy(effect.Get(), 0);
            const Image out = host.RenderCopy(effect.Get(), 1);
            EXPECT_TRUE(out.SamePixels(host.Clip()[rise ? 0 : 1]))
                << "luma " << pair.last << " -> " << pair.current << (rise ? " should" : " should not") << " rise";
        }
    }
}

TEST_F(EffectRender, MaxFramesMapsToReplacementLimit) {
    // A run of frames each brighter than the last by about 10%: every one
    // rises, so exactly the first m after the last good frame are replaced.
    const std::vector<int> luma = {30, 33, 37, 41, 46, 51, 57, 63, 70, 78, 86, 95, 105, 116};
    struct Row {
        float value;
        int frames;
    } rows[] = {{0.2f, 2}, {1.0f / 3.0f, 4}, {0.333333f, 3}, {1.0f, 10}, {0.0f, 1}, {2.0f, 10}, {-0.5f, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "max frames " << row.value);
        ASSERT_EQ(ReferenceMaxFrames(row.value), row.frames);
        auto effect = NewEffect();
        FakeHost host(false);
        host.SetDefaultParams({0.7f, row.value, false});
        host.SetClip(GreyClip(luma));
        for (int i = 0; i < static_cast<int>(luma.size()); ++i) {
            const Image out = host.RenderCopy(effect.Get(), i);
            const int expected = i >= 1 && i <= row.frames ? 0 : i;
            EXPECT_TRUE(out.SamePixels(host.Clip()[expected])) << "frame " << i << " expected frame " << expected;
        }
    }
}

TEST_F(EffectRender, TestModeMarksReplacedRedAndKeptBlue) {
    const std::vector<int> luma = {30, 33, 37, 41, 46};
    auto effect = NewEffect();
    FakeHost host(false);
    host.SetDefaultParams({0.7f, 0.2f, true});  // m = 2
    host.SetClip(GreyClip(luma));
    const Mark expected[] = {Mark::None, Mark::Red, Mark::Red, Mark::Blue, Mark::Blue};
    for (int i = 0; i < 5; ++i) {
        const Image out = host.RenderCopy(effect.Get(), i);
        EXPECT_EQ(MarkOf(out, host.Clip()[i]), expected[i]) << "frame " << i;
    }
}

TEST_F(EffectRender, ReferenceBandFigures) {
    // The figures the band measure is documented with; the decisions tested
    // below rest on this reference.
    const Bands white40 = ReferenceBands(SolidImage(8, 40, {255, 255, 255, 255}));
    EXPECT_NEAR(white40[0], 1.02928, 1e-5);
    EXPECT_NEAR(white40[1], 0.99608, 1e-5);
    EXPECT_NEAR(white40[2], 0.99608, 1e-5);
    EXPECT_NEAR(white40[3], 0.96288, 1e-5);
    const Bands white43 = ReferenceBands(SolidImage(8, 43, {255, 255, 255, 255}));
    EXPECT_NEAR(white43[2], 1.17537, 1e-5);
    EXPECT_NEAR(white43[3], 1.16209, 1e-5);
    Image top(8, 40, PixelFormat_BGRA8);
    top.Fill({0, 0, 0, 255});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 8; ++x) top.Set(x, y, {101, 101, 101, 255});  // luma 100
    const Bands quarter = ReferenceBands(top);
    EXPECT_NEAR(quarter[0], 2.0 / 3.0 * 100 / 255, 1e-6);
    EXPECT_NEAR(quarter[1], 0.225 * 100 / 255, 1e-6);
    EXPECT_EQ(quarter[2], 0.0f);
    EXPECT_EQ(quarter[3], 0.0f);
    EXPECT_TRUE(std::isnan(ReferenceBands(SolidImage(8, 3, {255, 255, 255, 255}))[0]));
}

// Frames that light one stretch of rows: whether the effect calls the
// change a rise must agree with the documented band weights, for heights
// that are and are not multiples of 4, both 8-bit orders and float frames.
TEST_F(EffectRender, BandWeightsDecideRises) {
    struct Shape {
        int width, height;
        PixelFormat format;
    } shapes[] = {{12, 40, PixelFormat_BGRA8},
                  {9, 43, PixelFormat_BGRA8},
                  {10, 42, PixelFormat_ARGB8},
                  {6, 41, PixelFormat_BGRA32f},
                  {6, 44, PixelFormat_ARGB32f}};
    const float sensitivity = 0.7f;
    const float t = ReferenceThreshold(sensitivity);
    int checked = 0, rises = 0;
    for (const Shape& shape : shapes) {
        for (int first = 0; first < shape.height; first += 3) {
            for (int rows : {1, 2, 4, 7}) {
                for (int lift : {6, 14, 30}) {
                    Image base = GreyImage(shape.width, shape.height, 80, 0, shape.format);
                    Image lit = GreyImage(shape.width, shape.height, 80, 1, shape.format);
                    for (int y = first; y < std::min(shape.height, first + rows); ++y)
                        for (int x = 0; x < shape.width; ++x) {
                            const uint8_t v = GreyForLuma(static_cast<uint8_t>(80 + lift));
                            lit.Set(x, y, {v, v, v, 1});
                        }
                    const Bands L = ReferenceBands(base), C = ReferenceBands(lit);
                    // Skip changes within rounding of the threshold.
                    float nearest = 1;
                    for (int b = 0; b < 4; ++b) nearest = std::min(nearest, std::fabs((C[b] - L[b]) / C[b] - t));
                    if (nearest < 1e-4f) continue;
                    const bool rise = ReferenceRise(C, L, t);
                    auto effect = NewEffect();
                    FakeHost host(false);
                    host.SetDefaultParams({sensitivity, 0.2f, false});
                    std::vector<Image> clip;
                    clip.push_back(std::move(base));
                    clip.push_back(std::move(lit));
                    host.SetClip(std::move(clip));
                    host.RenderCopy(effect.Get(), 0);
                    const Image out = host.RenderCopy(effect.Get(), 1);
                    EXPECT_TRUE(out.SamePixels(host.Clip()[rise ? 0 : 1]))
                        << shape.width << "x" << shape.height << " format " << shape.format << " rows " << first << "+"
                        << rows << " lift " << lift << (rise ? " should" : " should not") << " rise";
                    ++checked;
                    rises += rise;
                }
            }
        }
    }
    // The table must hold both outcomes to mean anything.
    EXPECT_GT(rises, 20);
    EXPECT_GT(checked - rises, 20);
}

TEST_F(EffectRender, BrightnessBoundary) {
    // Uniform luma Y gives a band sum of 4 Y / 255: 5 is not bright, 6 is.
    // A frame that is not bright after a settled frame is passed through and
    // empties the cache, so a flash right after it is a reset frame.
    for (int dark : {5, 6}) {
        SCOPED_TRACE(testing::Message() << "luma " << dark);
        const Bands bands = ReferenceBands(GreyImage(16, 16, static_cast<uint8_t>(dark), 0));
        const bool bright = ReferenceBright(bands);
        EXPECT_EQ(bright, dark == 6);
        auto effect = NewEffect();
        FakeHost host(false);
        host.SetClip(GreyClip({dark, dark, 120}));
        host.RenderCopy(effect.Get(), 0);
        host.RenderCopy(effect.Get(), 1);
        const Image out = host.RenderCopy(effect.Get(), 2);
        EXPECT_TRUE(out.SamePixels(host.Clip()[bright ? 1 : 2]));
    }
    // Three rows: q = 0 and the bands are not numbers, so never bright.
    auto effect = NewEffect();
    FakeHost host(false);
    std::vector<Image> clip;
    for (int i = 0; i < 4; ++i) clip.push_back(GreyImage(8, 3, i == 2 ? 200 : 40, static_cast<uint8_t>(i)));
    host.SetClip(std::move(clip));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(host.RenderCopy(effect.Get(), i).SamePixels(host.Clip()[i])) << i;
}

TEST_F(EffectRender, FrameIndexFromTimeWhenTheFlagIsClear) {
    // dTime 1.02 at 25 fps is frame 26 (25.5 + 0.5); nFrameIndex is ignored.
    std::vector<int> luma(60, 50);
    luma[26] = 130;
    auto effect = NewEffect();
    FakeHost host(true);
    host.SetClip(GreyClip(luma));
    host.SetCurrentFrame(26);
    Image out(16, 16, PixelFormat_BGRA8);
    FrameParams src = host.Clip()[26].Params(), dst = out.Params();
    RenderInfo info = MakeRenderInfo(26, 60, 25.0, 1, false);
    info.dTime = 1.02;
    info.nFrameIndex = 3;
    ASSERT_TRUE(effect->Render(&host, &src, &src, &dst, &info));
    EXPECT_TRUE(out.SamePixels(host.Clip()[25]));
    // The neighbours were asked for by index, with the index flag set.
    const RenderInfo wanted = host.LastWanted();
    EXPECT_EQ(wanted.nSize, 64u);
    EXPECT_TRUE(wanted.dwFlags & kRenderInfoFrameIndexValid);
    EXPECT_EQ(wanted.nFrameIndex, 25);
    EXPECT_DOUBLE_EQ(wanted.dTime, 25 / 25.0);
    EXPECT_EQ(wanted.dReserved1, 1.0);
    EXPECT_EQ(wanted.dReserved2, 1.0);
    EXPECT_EQ(wanted.dDuration, info.dDuration);
    EXPECT_EQ(wanted.sField, 1);
    const FrameParams request = host.LastRequest();
    EXPECT_EQ(request.pfPixelFormat, PixelFormat_BGRA8);
    EXPECT_EQ(host.Counters().getFrameDirtyRequest, 0);
}

// Geometry: every render leaves the source as it was and writes nothing
// outside the destination's pixels, on both paths; a frame that passes
// through shows the source over the common size.
TEST_F(EffectRender, FrameGeometry) {
    struct Shape {
        const char* what;
        int srcW, srcH, dstW, dstH, padding;
        bool bottomUp;
    } shapes[] = {{"1x1", 1, 1, 1, 1, 0, false},
                  {"3 rows", 7, 3, 7, 3, 0, false},
                  {"odd width", 257, 5, 257, 5, 0, false},
                  {"odd both", 7, 9, 7, 9, 0, false},
                  {"padded", 13, 12, 13, 12, 20, false},
                  {"bottom-up", 9, 8, 9, 8, 4, true},
                  {"smaller destination", 16, 16, 5, 7, 0, false},
                  {"larger destination", 6, 5, 17, 11, 8, false}};
    for (const Shape& shape : shapes) {
        for (bool timeAccess : {true, false}) {
            for (bool testMode : {false, true}) {
                SCOPED_TRACE(testing::Message() << shape.what << (timeAccess ? " time access" : " sequential")
                                                << (testMode ? " test mode" : ""));
                // Flashes at 3 and 6 so replacement and marking run too.
                std::vector<Image> clip;
                const int luma[] = {50, 50, 50, 140, 50, 50, 140, 140, 50, 50, 50, 50, 50, 50};
                for (int i = 0; i < 14; ++i) {
                    const uint8_t v = GreyForLuma(static_cast<uint8_t>(luma[i]));
                    Image frame(shape.srcW, shape.srcH, PixelFormat_BGRA8, shape.padding, shape.bottomUp);
                    frame.Fill({v, v, v, static_cast<uint8_t>(i)});
                    clip.push_back(std::move(frame));
                }
                std::vector<Image> original = clip;
                auto effect = NewEffect();
                FakeHost host(timeAccess);
                host.SetDefaultParams({0.7f, 0.2f, testMode});
                host.SetClip(std::move(clip));
                for (int i = 0; i < 14; ++i) {
                    Image out(shape.dstW, shape.dstH, PixelFormat_BGRA8, shape.padding, shape.bottomUp);
                    ASSERT_TRUE(host.Render(effect.Get(), i, out));
                    EXPECT_TRUE(out.GuardsIntact()) << "frame " << i;
                    if (luma[i] != 50) continue;  // a flash: replaced or marked
                    for (int y = 0; y < std::min(shape.srcH, shape.dstH); ++y)
                        for (int x = 0; x < std::min(shape.srcW, shape.dstW); ++x)
                            ASSERT_EQ(out.Get(x, y), original[i].Get(x, y)) << "frame " << i << " at " << x << "," << y;
                }
                for (int i = 0; i < 14; ++i) {
                    EXPECT_TRUE(host.Clip()[i].SamePixels(original[i])) << "source " << i << " changed";
                    EXPECT_TRUE(host.Clip()[i].GuardsIntact());
                }
                std::string why;
                EXPECT_TRUE(host.Balanced(&why)) << why;
            }
        }
    }
}

// Single-channel frames are not measured (their bands are zeros, so they
// are never bright), and each is output as it came, on both paths.
TEST_F(EffectRender, FramesOfUnmeasuredFormatsPassThrough) {
    for (const PixelFormat format : {PixelFormat_Gray8, PixelFormat_Gray32f}) {
        for (bool timeAccess : {true, false}) {
            SCOPED_TRACE(testing::Message() << "format " << format << (timeAccess ? " time access" : " sequential"));
            std::vector<Image> clip = GreyClip({50, 140, 50, 200}, 12, 10, format);
            const std::vector<Image> original = clip;
            auto effect = NewEffect();
            FakeHost host(timeAccess);
            host.SetClip(std::move(clip));
            for (int i = 0; i < 4; ++i) {
                Image out(12, 10, format);
                out.Fill({7, 7, 7, 7});
                ASSERT_TRUE(host.Render(effect.Get(), i, out));
                EXPECT_TRUE(out.SamePixels(original[static_cast<size_t>(i)])) << "frame " << i;
            }
        }
    }
}

TEST_F(EffectRender, MisbehavingHostsNeverCrashTheRender) {
    const std::vector<int> luma = {50, 50, 50, 50, 50, 50, 140, 50, 50, 50, 50, 50, 50, 50};
    for (bool timeAccess : {true, false}) {
        for (int unwritten = -1; unwritten < 3; ++unwritten) {
            SCOPED_TRACE(testing::Message()
                         << (timeAccess ? "time access" : "sequential") << ", unwritten " << unwritten);
            auto effect = NewEffect();
            FakeHost host(timeAccess);
            host.SetClip(GreyClip(luma));
            if (unwritten >= 0) host.SetUnwrittenParam(unwritten);
            // No frame is ever delivered, and the host offers no allocator.
            for (int i = 0; i < static_cast<int>(luma.size()); ++i) host.SetNullFrame(i);
            host.SetOfferAllocator(false);
            for (int i = 0; i < static_cast<int>(luma.size()); ++i) {
                Image out(16, 16, PixelFormat_BGRA8);
                EXPECT_TRUE(host.Render(effect.Get(), i, out));
                EXPECT_TRUE(out.GuardsIntact());
            }
            std::string why;
            EXPECT_TRUE(host.Balanced(&why)) << why;
        }
    }
}

TEST_F(EffectRender, HostAllocationsAreFreedAndFailuresTolerated) {
    // The sequential replacement allocates its temporary through the host.
    const std::vector<int> luma = {50, 50, 140, 140, 50};
    for (bool fails : {false, true}) {
        auto effect = NewEffect();
        FakeHost host(false);
        host.SetAllocatorFails(fails);
        host.SetClip(GreyClip(luma));
        for (int i = 0; i < 5; ++i) {
            const Image out = host.RenderCopy(effect.Get(), i);
            // Without a temporary the source is output.
            const int expected = (i == 2 || i == 3) && !fails ? 1 : i;
            EXPECT_TRUE(out.SamePixels(host.Clip()[expected])) << "frame " << i << (fails ? " allocation fails" : "");
        }
        EXPECT_GT(host.Counters().allocatePicture, 0);
        std::string why;
        EXPECT_TRUE(host.Balanced(&why)) << why;
    }
}

}  // namespace
}  // namespace host
