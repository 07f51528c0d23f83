// The preset service handed to the host: saves an effect's parameter values
// to a preset file and loads them back.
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

    // 0 when done, 1 when cancelled or failed.
    int Load(OpaqueWindowPtr* parent, IEffectLibrary* library, unsigned int effect, CEffectPreset* preset,
             char* reserved) override;
    int Save(OpaqueWindowPtr* parent, IEffectLibrary* library, unsigned int effect, CEffectPreset* preset,
             char* reserved) override;

private:
    qx::RefCount m_RefCount;
};
