// The parameter mappings and the frame-index and brightness rules, exactly
// in single precision: the thresholds sit on the edges of truncations.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "effect/render_settings.h"

namespace {

TEST(RenderSettings, SensitivityToThreshold) {
    const struct {
        float s;
        float t;
    } cases[] = {
        {0.0f, 0.1f},    {0.1f, 0.0991f},  {0.15f, 0.0991f}, {0.45f, 0.0856f}, {0.5f, 0.0775f},
        {0.7f, 0.0559f}, {0.79f, 0.0559f}, {0.8f, 0.0424f},  {0.9f, 0.0271f},  {1.0f, 0.01f},
    };
    for (const auto& c : cases) EXPECT_NEAR(effect::ThresholdFromSensitivity(c.s), c.t, 2e-7f) << "s = " << c.s;
    // 0.79 truncates to the same tenth as 0.7, so the floats are identical.
    EXPECT_EQ(effect::ThresholdFromSensitivity(0.79f), effect::ThresholdFromSensitivity(0.7f));
    // Every step in single precision gives exactly these bits; the same
    // formula in double precision ends one unit off or, for 0.9 (whose float
    // times 10.0 in double is below 9), on another tenth.
    const struct {
        float s;
        uint32_t bits;
    } exact[] = {{0.6f, 0x3d8a71dfu}, {0.8f, 0x3d2dab9eu}, {0.9f, 0x3cde00d5u}};
    for (const auto& c : exact)
        EXPECT_EQ(std::bit_cast<uint32_t>(effect::ThresholdFromSensitivity(c.s)), c.bits) << "s = " << c.s;
}

TEST(RenderSettings, MaxFramesValueToFrames) {
    const struct {
        float v;
        int m;
    } cases[] = {
        {0.2f, 2},
        {std::bit_cast<float>(0x3EAAAAABu), 4},  // 1/3
        {std::bit_cast<float>(0x3EAAAA9Fu), 3},  // 0.333333
        {std::bit_cast<float>(0x3DE38E2Au), 1},  // 0.111111
        {1.0f, 10},
        {0.0f, 1},
        {5.0f, 10},
        {-0.5f, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(effect::MaxFramesFromValue(c.v), c.m) << "v = " << c.v;
}

TEST(RenderSettings, GarbageParameterValuesStayDefined) {
    const float garbage[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), FLT_MAX, -FLT_MAX};
    for (float v : garbage) {
        const int m = effect::MaxFramesFromValue(v);
        EXPECT_GE(m, 1);
        EXPECT_LE(m, 10);
        (void)effect::ThresholdFromSensitivity(v);  // defined, whatever it gives
    }
    EXPECT_EQ(effect::TruncateToInt(1e300), INT_MAX);
    EXPECT_EQ(effect::TruncateToInt(-1e300), INT_MIN);
    EXPECT_EQ(effect::TruncateToInt(std::nan("")), 0);
    EXPECT_EQ(effect::TruncateToInt(-2.9), -2);
}

TEST(RenderSettings, CurrentFrameIndex) {
    RenderInfo info{};
    info.dTime = 1.02;
    info.dFrameRate = 25.0;
    info.nFrameIndex = 7;
    EXPECT_EQ(effect::CurrentFrameIndex(info), 26);  // 25.5 + 0.5
    info.dwFlags = kRenderInfoFrameIndexValid;
    EXPECT_EQ(effect::CurrentFrameIndex(info), 7);
    info.dDuration = 4.0;
    EXPECT_EQ(effect::ClipFrameCount(info), 100);
    info.dDuration = 0.0;
    EXPECT_EQ(effect::ClipFrameCount(info), 0);
}

TEST(RenderSettings, BrightIsAStrictFloatComparison) {
    // 0.09f split so that the float sum lands exactly on it.
    const Intensities exact{{0.09f, 0.0f, 0.0f, 0.0f}};
    EXPECT_FALSE(effect::IsBright(exact));
    const Intensities above{{std::nextafter(0.09f, 1.0f), 0.0f, 0.0f, 0.0f}};
    EXPECT_TRUE(effect::IsBright(above));
    const Intensities nan{{std::nanf(""), 1.0f, 1.0f, 1.0f}};
    EXPECT_FALSE(effect::IsBright(nan));
    EXPECT_FALSE(effect::IsBright(Intensities::Filled(-1.0f)));
}

}  // namespace
