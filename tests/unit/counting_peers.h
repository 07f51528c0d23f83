// A host and a library that count the references they are given and never
// delete themselves; neither offers any further interface.
#pragma once

#include "effect_interfaces.h"

namespace services_test {

// Counts references; never deletes itself.
class CountingHost : public IVideoHost {
public:
    HRESULT QueryInterface(const _GUID&, void** out) override {
        ++m_nQueries;
        *out = nullptr;
        return E_NOINTERFACE;
    }
    unsigned long AddRef() override { return ++m_nRefs; }
    unsigned long Release() override { return --m_nRefs; }
    int GetParam(int, EffectParam*, int) override { return 0; }
    void Gap_IVideoHost_1() override {}
    void* GetFrame(RenderInfo*, FrameParams*) override { return nullptr; }
    int ReleaseFrame(void*, FrameParams*) override { return 0; }
    void Gap_IVideoHost_2() override {}
    HostInfo GetHostInfo() override { return HostInfo{"", "", 0, 0}; }
    unsigned long m_nRefs = 1;
    int m_nQueries = 0;  // QueryInterface calls; it offers no other interface
};

class CountingLibrary : public IEffectLibrary {
public:
    HRESULT QueryInterface(const _GUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    unsigned long AddRef() override { return ++m_nRefs; }
    unsigned long Release() override { return --m_nRefs; }
    const char* GetName() override { return "Library"; }
    IVideoEffect* CreateEffect(unsigned) override { return nullptr; }
    void OpenHelp(OpaqueWindowPtr*, unsigned) override {}
    IProductServices* GetProductServices() override { return nullptr; }
    IFrameProcessor* GetFrameProcessor() override { return nullptr; }
    IPresetSaver* GetPresetSaver() override { return nullptr; }
    unsigned long m_nRefs = 1;
};

}  // namespace services_test
