/*
 * Implements the library object the host holds. Building it introduces the library to the product
 * services in three steps: Init with the bundle handle and itself, the product name and version,
 * then the web help name through a second interface it queries. QueryInterface answers for
 * IUnknown and IEffectLibrary with the same pointer, and offers IMultiLingual only while
 * multilingual support is enabled. Reference counts go through m_RefCount. The factory methods
 * allocate with nothrow new, so the host gets null rather than an exception when memory runs out.
 */
#include "effect/tavrin_pro.h"

#include <new>

#include "common/frame_processor.h"
#include "common/preset_saver.h"
#include "common/version.h"
#include "effect/tavrin.h"
#include "services/product_services.h"

CFBundleRef hInstance = nullptr;

CTavrinPro::CTavrinPro() {
    // Each GetLibProductServices call adds a reference to the process-wide
    // services that is never given back: they live as long as the process.
    IEffectLibrary* self = this;
    if (IProductServices* services = GetLibProductServices()) services->Init(hInstance, self, 1);
    if (IProductServices* services = GetLibProductServices()) services->SetProductInfo(kProductName, &g_VersionInf);
    if (IProductServices* services = GetLibProductServices()) {
        void* found = nullptr;
        // A non-negative HRESULT means success; the reference QueryInterface adds to the named
        // interface is handed back at once with Release.
        if (services->QueryInterface(IID_ProductServices, &found) >= 0 && found != nullptr) {
            IProductServices* named = static_cast<IProductServices*>(found);
            named->SetWebHelpName(kWebHelpName);
            named->Release();
        }
    }
}

CTavrinPro::~CTavrinPro() = default;

HRESULT CTavrinPro::QueryInterface(const _GUID& iid, void** out) {
    IEffectLibrary* primary = this;
    // With multilingual support off, the IMultiLingual entry carries null rather than the object.
    IMultiLingual* multiLingual = IsMultiLingualEnabled() ? static_cast<IMultiLingual*>(this) : nullptr;
    return qx::QueryInterfaceFrom(
        *primary, iid, out,
        {{&IID_IUnknown, primary}, {&IID_EffectLibrary, primary}, {&IID_IMultiLingual, multiLingual}});
}

unsigned long CTavrinPro::AddRef() { return m_RefCount.Increment(); }

unsigned long CTavrinPro::Release() { return qx::ReleaseObject(this, m_RefCount); }

const char* CTavrinPro::GetName() { return kName; }

IVideoEffect* CTavrinPro::CreateEffect(unsigned index) {
    // The library offers one effect, so any index but 0 gives null.
    if (index != 0) return nullptr;
    return new (std::nothrow) CTavrin();
}

void CTavrinPro::OpenHelp(OpaqueWindowPtr* window, unsigned id) {
    try {
        if (IProductServices* services = GetLibProductServices()) services->OpenHelp(window, id, false);
    } catch (...) {
        // Help that cannot be shown is not the host's problem; nothing crosses the interface.
    }
}

IProductServices* CTavrinPro::GetProductServices() { return GetLibProductServices(); }

// Each call builds a new object, null if the allocation fails.
IFrameProcessor* CTavrinPro::GetFrameProcessor() { return new (std::nothrow) FrameProcessor(); }

IPresetSaver* CTavrinPro::GetPresetSaver() { return new (std::nothrow) CPresetSaver(); }
