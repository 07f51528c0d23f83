/*
 * Turns the host's three parameter values and a render's timing into the numbers both render paths
 * judge frames by. Every double-to-int step goes through TruncateToInt, so NaN or out-of-range
 * input gives 0 or saturates instead of being undefined, and no helper keeps state.
 */
#include "effect/render_settings.h"

#include <climits>
#include <cmath>

namespace effect {

int TruncateToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

float ThresholdFromSensitivity(float s) {
    const float scaled = s * 10.0f;
    // Example: s = 0.55 scales to 5.5, truncates to 5, so q = 0.5 and t = 0.75 * 0.09 + 0.01 =
    // 0.0775; s = 0 gives 0.1 and s = 1 gives 0.01.
    const float q = static_cast<float>(TruncateToInt(scaled)) / 10.0f;
    return (1.0f - q * q) * 0.09f + 0.01f;
}

int MaxFramesFromValue(float v) {
    const float scaled = v * 9.0f;
    // Example: v = 0.5 gives 4.5, truncated to 4, so 5 frames.
    const int frames = TruncateToInt(scaled);
    // Compared before adding 1, so INT_MAX cannot overflow.
    if (frames >= kMaxFramesLimit) return kMaxFramesLimit;
    if (frames < 0) return 1;
    return frames + 1;
}

int CurrentFrameIndex(const RenderInfo& info) {
    if (info.dwFlags & kRenderInfoFrameIndexValid) return info.nFrameIndex;
    // Example: dTime 2.0 at 25 frames per second gives 50.5, truncated to frame 50.
    return TruncateToInt(info.dTime * info.dFrameRate + 0.5);
}

int ClipFrameCount(const RenderInfo& info) { return TruncateToInt(info.dDuration * info.dFrameRate + 0.5); }

float BandSum(const Intensities& bands) {
    float sum = bands[0] + bands[1];
    sum = sum + bands[2];
    return sum + bands[3];
}

bool IsBright(const Intensities& bands) { return BandSum(bands) > 0.09f; }

RenderSettings ReadRenderSettings(IVideoHost& host) {
    EffectParam value{};
    RenderSettings settings;
    host.GetParam(0, &value, ParamType_Float);
    settings.fThreshold = ThresholdFromSensitivity(value.fValue);
    host.GetParam(1, &value, ParamType_Float);
    settings.nMaxFrames = MaxFramesFromValue(value.fValue);
    host.GetParam(2, &value, ParamType_Bool);
    settings.bTestMode = reinterpret_cast<const unsigned char*>(&value)[0] != 0;
    return settings;
}

}  // namespace effect
