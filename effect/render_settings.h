// How the host's parameter values and timing become the settings of one
// render, and when a frame is bright enough to judge. Both render paths use
// these, in single precision exactly as written, because the thresholds
// sit on the edges of their truncations.
#pragma once

#include "effect/intensities.h"
#include "effect_interfaces.h"

namespace effect {

// Truncates toward zero; NaN gives 0 and values beyond int saturate, so a
// parameter the host left as garbage cannot make the conversion undefined.
int TruncateToInt(double value);

// "Sensitivity" s: truncated to tenths, then t = (1 - q*q) * 0.09 + 0.01.
float ThresholdFromSensitivity(float s);

// The most frames one flash may have replaced.
inline constexpr int kMaxFramesLimit = 10;

// "Max Frames" v: trunc(v * 9) + 1, held within 1 to kMaxFramesLimit.
int MaxFramesFromValue(float v);

// The index of the frame a RenderInfo describes: nFrameIndex when flagged,
// else dTime * dFrameRate + 0.5 truncated.
int CurrentFrameIndex(const RenderInfo& info);

// Frames in the clip: dDuration * dFrameRate + 0.5 truncated.
int ClipFrameCount(const RenderInfo& info);

// ((b0 + b1) + b2) + b3 > 0.09 in float; an equal or NaN sum is not bright.
float BandSum(const Intensities& bands);
bool IsBright(const Intensities& bands);

struct RenderSettings {
    float fThreshold = 0.0f;
    int nMaxFrames = 1;
    bool bTestMode = false;
};

// Reads parameters 0, 1 and 2 from the host, in that order, into one shared
// value. The host's result is not looked at; the value starts zeroed so a
// host that writes nothing gives sensitivity 0, one frame and no test mode.
RenderSettings ReadRenderSettings(IVideoHost& host);

}  // namespace effect
