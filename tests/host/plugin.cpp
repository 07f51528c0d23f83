#include "plugin.h"

namespace host {

Plugin::~Plugin() {
    if (m_pLibrary != nullptr) m_pLibrary->Release();
    m_pLibrary = nullptr;
    // A host unloads only a bundle that says it may be unloaded; this one
    // keeps its library objects for the life of the process.
    if (m_Loader.IsLoaded() && !m_Loader.CanUnloadDLLNow()()) m_Loader.Detach();
}

bool Plugin::Load(const std::string& path) {
    if (!m_Loader.Load(path)) {
        m_Error = m_Loader.Error();
        return false;
    }
    if (m_Loader.GetEffectsLibrary() == nullptr) {
        m_Error = "the bundle does not export GetEffectsLibrary";
        return false;
    }
    m_pLibrary = m_Loader.GetEffectsLibrary()();
    if (m_pLibrary == nullptr) {
        m_Error = "GetEffectsLibrary returned null";
        return false;
    }
    return true;
}

ComPtr<IVideoEffect> Plugin::CreateEffect() {
    if (m_pLibrary == nullptr) return {};
    return ComPtr<IVideoEffect>(m_pLibrary->CreateEffect(0));
}

ComPtr<IVideoEffect> Plugin::CreateEffect(unsigned id) {
    ComPtr<IVideoEffect> effect = CreateEffect();
    if (!effect) return effect;
    if (auto unique = effect.As<IEffectUniqueId>(IID_EffectUniqueId)) unique->SetId(id);
    return effect;
}

}  // namespace host
