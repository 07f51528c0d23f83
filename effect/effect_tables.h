// The effect's fixed tables: parameters, tooltips and presets, declared once
// as data. The object and the tests both walk them.
#pragma once

#include <cstdint>

#include "effect_interfaces.h"

namespace effect {

inline constexpr unsigned kParamCount = 3;
inline constexpr unsigned kPresetCount = 8;

// What EnumParam writes for one parameter. A boolean parameter has no
// default or range, and those fields of the host's record stay untouched.
struct ParamSpec {
    const char* szName;
    EffectParamType nType;
    bool bHasRange;  // default, minimum, maximum and nReserved1 are written
    float fDefault;
    float fMin;
    float fMax;
};

extern const ParamSpec s_Params[kParamCount];

// The host lays controls out from these; every parameter uses the same
// frame apart from the first integer, which steps by 66.
inline constexpr int32_t kLayoutStep = 66;
inline constexpr int32_t kLayoutRest[3] = {0, 198, 30};

extern const char* const s_szToolTips[kParamCount];
extern const char* const s_szPresetNames[kPresetCount];

// Preset values preset by preset in parameter order, each the 8 bytes of an
// EffectParam: a float or 32-bit integer in the low four bytes, the rest 0.
extern const uint64_t s_llPresetData[kPresetCount * kParamCount];

}  // namespace effect
