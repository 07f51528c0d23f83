// The preset service handed to the host: saves an effect's parameter values
// to a preset file chosen in a save panel, and loads them back from a file
// chosen in an open panel, checking that the preset fits the effect.
#pragma once

#include "common/com_object.h"
#include "effect_interfaces.h"

class CPresetSaver final : public IPresetSaver {
public:
    CPresetSaver() = default;
    ~CPresetSaver() override = default;
    CPresetSaver(const CPresetSaver&) = delete;
    CPresetSaver& operator=(const CPresetSaver&) = delete;

    HRESULT QueryInterface(const _GUID& iid, void** out) override;
    unsigned long AddRef() override;
    unsigned long Release() override;

    // 0 when done, 1 when cancelled or failed. `parent` and `reserved` are
    // not used: the panels are application-modal.
    int Load(OpaqueWindowPtr* parent, IEffectLibrary* library, unsigned int effect, CEffectPreset* preset,
             char* reserved) override;
    int Save(OpaqueWindowPtr* parent, IEffectLibrary* library, unsigned int effect, CEffectPreset* preset,
             char* reserved) override;

    // The preset file type of an effect: "fxp", the library's collection
    // code ("unk" for a library of no collection), and a letter per effect
    // index (a for 0); "prs" without a library name. `extension` holds 20
    // bytes; null: nothing is written.
    static void GetEffectExtension(const char* libraryName, unsigned int effect, char* extension);
    // True when the record names this library and effect exactly and holds,
    // in order, an entry of the right type for each of the effect's
    // parameters. Without a library: true when the record holds an entry.
    static bool ValidatePreset(IEffectLibrary* library, unsigned int effect, CEffectPreset* preset);

private:
    qx::RefCount m_RefCount;
};
