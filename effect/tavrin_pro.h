// CTavrinPro: the library object the host gets from GetEffectsLibrary. It
// hands out the effect, a frame processor, a preset saver and the product
// services, and introduces itself to the services when it is built.
#pragma once

#include "common/com_object.h"
#include "common/dll_dependent_object.h"
#include "common/multilingual.h"
#include "effect_interfaces.h"

class CTavrinPro final : public DLLDependentObject, public IEffectLibrary, public CMultiLingualBase {
public:
    static constexpr const char* kName = "Corvane Tavrin Pro";
    static constexpr const char* kProductName = "Corvane Tavrin Pro for Mac";
    static constexpr const char* kWebHelpName = "Tavrin";

    CTavrinPro();
    ~CTavrinPro() override;
    CTavrinPro(const CTavrinPro&) = delete;
    CTavrinPro& operator=(const CTavrinPro&) = delete;

    // IUnknown, shared by the IEffectLibrary and IMultiLingual views
    HRESULT QueryInterface(const _GUID& iid, void** out) override;
    unsigned long AddRef() override;
    unsigned long Release() override;

    // IEffectLibrary
    const char* GetName() override;
    IVideoEffect* CreateEffect(unsigned index) override;
    void OpenHelp(OpaqueWindowPtr* window, unsigned id) override;
    IProductServices* GetProductServices() override;
    IFrameProcessor* GetFrameProcessor() override;
    IPresetSaver* GetPresetSaver() override;

    uint32_t GetRefCount() const { return m_RefCount.Value(); }

private:
    qx::RefCount m_RefCount;
};

// The bundle handle handed to the services at construction; nothing ever
// assigns it, and the services do not read it.
extern CFBundleRef hInstance;
