// The bundle's exported C entry points; everything else stays hidden.
#include "common/dll_dependent_object.h"
#include "effect/tavrin_pro.h"

extern "C" __attribute__((visibility("default"))) bool CanUnloadDLLNow() { return QxCanUnloadNow(); }

// A new library object on every call, its IEffectLibrary view with one
// reference for the caller; null when it cannot be built.
extern "C" __attribute__((visibility("default"))) IEffectLibrary* GetEffectsLibrary() {
    try {
        return static_cast<IEffectLibrary*>(new CTavrinPro());
    } catch (...) {
        return nullptr;
    }
}
