#include "effect/effect_tables.h"

#include <bit>

namespace effect {

namespace {

constexpr uint64_t FloatValue(float value) { return std::bit_cast<uint32_t>(value); }
constexpr uint64_t FloatBits(uint32_t bits) { return bits; }
constexpr uint64_t IntValue(int32_t value) { return static_cast<uint32_t>(value); }

// Max Frames values are kept by their exact bits: the frame count is a
// truncation, so 1/3 (4 frames) and 0.333333 (3 frames) must stay apart.
constexpr uint32_t kThird = 0x3EAAAAAB;
constexpr uint32_t kSixDigitThird = 0x3EAAAA9F;
constexpr uint32_t kNinth = 0x3DE38E2A;
constexpr uint32_t kZero = 0x00000000;
constexpr uint32_t kOne = 0x3F800000;

}  // namespace

const ParamSpec s_Params[kParamCount] = {
    {"Sensitivity", ParamType_Float, true, 0.7f, 0.0f, 100.0f},
    {"Max Frames", ParamType_Float, true, 0.2f, 1.0f, 10.0f},
    {"Test mode", ParamType_Bool, false, 0.0f, 0.0f, 0.0f},
};

const char* const s_szToolTips[kParamCount] = {
    "Control how sensitive flash detection is",
    "Limit how many consecutive frames will be compensated for",
    "Shows what frames have been detected as flash",
};

const char* const s_szPresetNames[kPresetCount] = {
    "Bright Lighting", "Dim Lighting",    "Fine Tune",      "Heavy Flashes",
    "Multi Flashes",   "Preserve Motion", "Single Flashes", "Typical Lighting",
};

const uint64_t s_llPresetData[kPresetCount * kParamCount] = {
    FloatValue(0.9f),  FloatBits(kThird),         IntValue(0),  // Bright Lighting
    FloatValue(0.15f), FloatBits(kThird),         IntValue(0),  // Dim Lighting
    FloatValue(0.5f),  FloatBits(kZero),          IntValue(1),  // Fine Tune
    FloatValue(0.45f), FloatBits(kOne),           IntValue(1),  // Heavy Flashes
    FloatValue(0.45f), FloatBits(kSixDigitThird), IntValue(1),  // Multi Flashes
    FloatValue(0.8f),  FloatBits(kZero),          IntValue(0),  // Preserve Motion
    FloatValue(0.1f),  FloatBits(kNinth),         IntValue(0),  // Single Flashes
    FloatValue(0.5f),  FloatBits(kThird),         IntValue(0),  // Typical Lighting
};

}  // namespace effect
