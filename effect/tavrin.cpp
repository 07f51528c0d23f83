/*
 * Gives the effect its COM identity and describes it to the host: interface lookup, reference
 * counting, name, capability word, and the parameter, preset and tooltip tables of
 * effect_tables.h, read by index. Each enumeration answers an index past its table with false or
 * null, so a host can enumerate until one fails.
 */
#include "effect/tavrin.h"

#include <cstring>

#include "effect/effect_tables.h"

HRESULT CTavrin::QueryInterface(const _GUID& iid, void** out) {
    IVideoEffect* primary = this;
    // IUnknown and the effect interface both map to the IVideoEffect view, so a query for IUnknown
    // gives the same pointer whichever view it came through.
    return qx::QueryInterfaceFrom(*primary, iid, out,
                                  {{&IID_IUnknown, primary},
                                   {&IID_VideoEffect, primary},
                                   {&IID_ParamToolTip, static_cast<IParamToolTip*>(this)},
                                   {&IID_EffectUniqueId, static_cast<IEffectUniqueId*>(this)}});
}

unsigned long CTavrin::AddRef() { return m_RefCount.Increment(); }

unsigned long CTavrin::Release() { return qx::ReleaseObject(this, m_RefCount); }

const char* CTavrin::GetName() { return "Tavrin Pro"; }

unsigned CTavrin::GetCaps() { return kCapsWord; }

bool CTavrin::EnumParam(unsigned index, EffectParamSetup* setup) {
    if (index >= effect::kParamCount || setup == nullptr) return false;
    const effect::ParamSpec& spec = effect::s_Params[index];
    // Only these fields are the effect's to write; the rest of the host's
    // record stays as the host passed it.
    if (spec.bHasRange) {
        setup->Default.fValue = spec.fDefault;
        setup->fMin = spec.fMin;
        setup->fMax = spec.fMax;
        setup->nReserved1 = 0;
    }
    setup->nType = spec.nType;
    const size_t length = std::strlen(spec.szName);
    // The name is copied with its terminating zero.
    std::memcpy(setup->szName, spec.szName, length + 1);
    // Only the first layout word depends on the index: parameter 2 gets twice kLayoutStep.
    setup->nLayout[0] = effect::kLayoutStep * static_cast<int32_t>(index);
    setup->nLayout[1] = effect::kLayoutRest[0];
    setup->nLayout[2] = effect::kLayoutRest[1];
    setup->nLayout[3] = effect::kLayoutRest[2];
    setup->bFlag = true;
    return true;
}

const char* CTavrin::EnumPreset(unsigned index) {
    return index < effect::kPresetCount ? effect::s_szPresetNames[index] : nullptr;
}

bool CTavrin::EnumPresetData(unsigned preset, unsigned param, EffectParam* value) {
    if (preset >= effect::kPresetCount || param >= effect::kParamCount || value == nullptr) return false;
    // Preset values lie row by row, one row of kParamCount per preset: preset 1, parameter 2 is
    // entry kParamCount + 2, copied as raw bytes into the host's value.
    std::memcpy(value, &effect::s_llPresetData[preset * effect::kParamCount + param], sizeof(EffectParam));
    return true;
}

const char* CTavrin::EnumToolTip(unsigned index) {
    return index < effect::kParamCount ? effect::s_szToolTips[index] : nullptr;
}

void CTavrin::SetId(unsigned id) { m_nId.store(id, std::memory_order_relaxed); }

unsigned CTavrin::GetId() { return m_nId.load(std::memory_order_relaxed); }
