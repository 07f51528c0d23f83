#include "common/preset_saver.h"

HRESULT CPresetSaver::QueryInterface(const _GUID& iid, void** out) {
    IPresetSaver* self = this;
    return qx::QueryInterfaceFrom(*self, iid, out, {{&IID_IUnknown, self}, {&IID_PresetSaver, self}});
}

unsigned long CPresetSaver::AddRef() { return m_RefCount.Increment(); }

unsigned long CPresetSaver::Release() { return qx::ReleaseObject(this, m_RefCount); }

// The panels and the preset files are not wired up yet: both operations
// answer "cancelled or failed" and touch nothing.
int CPresetSaver::Load(OpaqueWindowPtr*, IEffectLibrary*, unsigned int, CEffectPreset*, char*) { return 1; }

int CPresetSaver::Save(OpaqueWindowPtr*, IEffectLibrary*, unsigned int, CEffectPreset*, char*) { return 1; }
