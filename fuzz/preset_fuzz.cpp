// Preset reader: any bytes either fill the record within its bounds or are
// refused; nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/preset_serializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CEffectPreset preset;
    std::memset(&preset, 0xAB, sizeof preset);
    if (CPresetSerializer::Parse(reinterpret_cast<const char*>(data), size, &preset)) {
        if (preset.nCount < 1 || preset.nCount > kPresetMaxParams) std::abort();
        for (const char* name : {preset.szName, preset.szLibraryName, preset.szEffectName})
            if (std::memchr(name, '\0', kPresetNameSize) == nullptr) std::abort();
    }
    return 0;
}
