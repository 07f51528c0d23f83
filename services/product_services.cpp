#include "services/product_services.h"

#include <cstring>
#include <mutex>

#include "platform/bundle.h"
#include "platform/launch.h"
#include "services/info_window.h"
#include "services/window_controller.h"
#include "services/window_probe.h"

CProductServices* g_pProductServices = nullptr;

IProductServices* GetLibProductServices() {
    if (g_pProductServices == nullptr) return nullptr;
    // From here on every library and render may hold a reference that is
    // never given back, so the count can wrap: Release must not delete.
    g_pProductServices->m_bHandedOut.store(true, std::memory_order_relaxed);
    IProductServices* services = nullptr;
    static_cast<IProductServicesGPU*>(g_pProductServices)
        ->QueryInterface(IID_ProductServices, reinterpret_cast<void**>(&services));
    return services;
}

CProductServices::CProductServices() {
    HostInfo empty{"", "", 0, 0};
    SetHostInfo(empty);
    std::memset(&m_ProductVersion, 0, sizeof m_ProductVersion);
    std::memset(m_szWebHelpName, 0, sizeof m_szWebHelpName);
}

CProductServices::~CProductServices() {
    delete m_pInfoWindow;
    m_pInfoWindow = nullptr;
    for (CWindowController* replaced : m_ReplacedInfoWindows) delete replaced;
    if (m_pResourceBundle != nullptr && m_bOwnsResourceBundle) platform::ReleaseBundle(m_pResourceBundle);
    m_pResourceBundle = nullptr;
    for (CFBundleRef bundle : m_RetiredBundles) platform::ReleaseBundle(bundle);
    if (IVideoHost* host = m_pVideoHost.exchange(nullptr)) host->Release();
    if (IEffectLibrary* library = m_pEffectsLibrary.exchange(nullptr)) library->Release();
    for (IEffectLibrary* retired : m_RetiredLibraries) retired->Release();
}

HRESULT CProductServices::QueryInterface(const _GUID& iid, void** out) {
    // The window-model probe lives for the process and counts no references.
    if (out != nullptr && IsEqualGUID(iid, IID_WindowModelProbe)) {
        *out = GetWindowModelProbe();
        return S_OK;
    }
    IProductServicesGPU* primary = this;
    IProductStatistics* statistics = this;
    return qx::QueryInterfaceFrom(*primary, iid, out,
                                  {{&IID_IUnknown, primary},
                                   {&IID_ProductServices, primary},
                                   {&IID_ProductServicesGPU, primary},
                                   {&IID_ProductStatistics, statistics}});
}

unsigned long CProductServices::AddRef() { return m_nRefCount.Increment(); }

unsigned long CProductServices::Release() {
    if (!m_bHandedOut.load(std::memory_order_relaxed)) return qx::ReleaseObject(this, m_nRefCount);
    bool last = false;
    return m_nRefCount.Decrement(last);
}

bool CProductServices::SetHost(IVideoHost* host, char* /*reserved*/) {
    // The new reference is taken before the old one is given back, so
    // passing the host already kept is safe.
    if (host != nullptr) host->AddRef();
    if (IVideoHost* previous = m_pVideoHost.exchange(host)) previous->Release();
    return true;
}

bool CProductServices::Init(CFBundleRef /*bundle*/, IEffectLibrary* library, unsigned /*flags*/) {
    // Every library that introduces itself keeps one reference here for the
    // life of the process; the newest is the one kept in view.
    if (library != nullptr) {
        library->AddRef();
        // Two libraries may be built at once on two threads.
        std::lock_guard<CCritSect> lock(m_CritSect);
        if (m_pEffectsLibrary != nullptr) m_RetiredLibraries.push_back(m_pEffectsLibrary);
        m_pEffectsLibrary = library;
    }

    bool value = false;
    m_bKnobsDragVertical = ReadFlag("Common", "Knobs Drag Vertical", value) && value;
    m_bCropOverscan = ReadFlag("Common", "Crop Overscan", value) && value;

    CheckMonitoringReports();

    m_bForcedCPUForCurrent = false;
    m_bForcedCPUForAll = false;

    // The plug-in's own bundle when it carries the logo, else the program's.
    CFBundleRef chosen = nullptr;
    bool owned = false;
    char path[260] = {};
    if (GetResourcesBundlePath(path, 259)) {
        CFBundleRef own = OpenBundle(path);
        if (own != nullptr) {
            if (!platform::CopyResourcePath(own, "logo", "png").empty()) {
                chosen = own;
                owned = true;
            } else {
                platform::ReleaseBundle(own);
            }
        }
    }
    if (chosen == nullptr) chosen = platform::MainBundle();
    // The choice is compared and kept under the same lock as the library, so
    // two Init calls at once neither drop nor both retire a bundle.
    std::lock_guard<CCritSect> lock(m_CritSect);
    if (owned && m_bOwnsResourceBundle && platform::BundlePath(chosen) == platform::BundlePath(m_pResourceBundle)) {
        // The same bundle again: keep the one already handed out.
        platform::ReleaseBundle(chosen);
        return true;
    }
    // A bundle handed out earlier may still be in use by a window, so it is
    // kept until the object goes rather than released here.
    if (m_pResourceBundle != nullptr && m_bOwnsResourceBundle) m_RetiredBundles.push_back(m_pResourceBundle);
    m_pResourceBundle = chosen;
    m_bOwnsResourceBundle = owned;
    return true;
}

void CProductServices::SetProductInfo(const char* name, const QxProductVersion* version) {
    {
        // Every library built sets the name, possibly on several threads at once.
        std::lock_guard<CCritSect> lock(m_CritSect);
        if (name != nullptr) {
            QxString newName(name, QxString::maxLen);
            if (!(newName == m_ProductName)) {
                // GetProductName may have handed out the old text: keep it alive.
                if (!m_ProductName.IsEmpty()) m_RetiredProductNames.push_back(std::move(m_ProductName));
                m_ProductName = std::move(newName);
            }
        }
        if (version != nullptr) std::memcpy(&m_ProductVersion, version, sizeof m_ProductVersion);
    }
    UpdateGPUFlags();
}

std::string CProductServices::GetCurrentBundle() {
    const std::string module = platform::OwnModulePath();
    if (module.empty()) return std::string();
    // …/TavrinPro.bundle/Contents/Linux/TavrinPro.so gives …/TavrinPro.bundle.
    return platform::RemoveLastPathComponents(module, 3);
}

CFBundleRef CProductServices::OpenBundle(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    return platform::OpenBundle(path);
}

bool CProductServices::GetResourcesBundlePath(char* buffer, int size) {
    const std::string path = GetCurrentBundle();
    if (path.empty() || buffer == nullptr || size <= 0) return false;
    if (path.size() + 1 > static_cast<std::size_t>(size)) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

CFBundleRef CProductServices::GetResourceBundle() { return m_pResourceBundle; }

const char* CProductServices::TranslateCommon(EffectLangItemType /*type*/, const char* item, const char* defaultText) {
    return defaultText != nullptr ? defaultText : item;
}

platform::CFStringRef CProductServices::TranslateCommonCFString(EffectLangItemType type, const char* item,
                                                                const char* defaultText) {
    const char* text = TranslateCommon(type, item, defaultText);
    return text != nullptr ? platform::CFStringCreateWithCString(text) : nullptr;
}

const char* CProductServices::GetProductName() {
    std::lock_guard<CCritSect> lock(m_CritSect);
    return m_ProductName.IsEmpty() ? "Untitled" : m_ProductName.ConstData();
}

QxString CProductServices::ProductName() {
    std::lock_guard<CCritSect> lock(m_CritSect);
    return m_ProductName.IsEmpty() ? QxString("Untitled", QxString::maxLen) : m_ProductName;
}

QxProductVersion* CProductServices::GetProductVersion() { return &m_ProductVersion; }

IVideoHost* CProductServices::GetHost() { return m_pVideoHost.load(); }

IEffectLibrary* CProductServices::GetEffectsLibrary() { return m_pEffectsLibrary; }

// --- Information window

void CProductServices::InfoDialog(OpaqueWindowPtr* parent, bool modal) { InfoDialog(nullptr, parent, modal); }

void CProductServices::InfoDialog(const char* effect, OpaqueWindowPtr* parent, bool modal) {
    ShowInfoDialog(effect, parent, modal);
}

void CProductServices::SetInfoDialogOptions(unsigned mask, bool clear) {
    if (clear) {
        m_dwInfoDialogOptions &= ~mask;
    } else {
        m_dwInfoDialogOptions |= mask;
    }
}

void CProductServices::SetInternalInfoDialogOptions(unsigned mask, bool clear) {
    if (clear) {
        m_dwInternalInfoDialogOptions &= ~mask;
    } else {
        m_dwInternalInfoDialogOptions |= mask;
    }
}

unsigned CProductServices::GetInfoDialogOptions() { return m_dwInternalInfoDialogOptions; }

void CProductServices::ShowInfoDialog(const char* effect, OpaqueWindowPtr* parent, bool modal) {
    if (m_pResourceBundle == nullptr) return;
    m_dwInternalInfoDialogOptions = m_dwInfoDialogOptions;
    // The knob row follows the flag alone: true hides it.
    SetInternalInfoDialogOptions(kInfoOptionKnobs, modal);
    if (m_nInfoWindowHolds > 0 && m_pInfoWindow != nullptr) {
        // The window is still answering its OK further up this thread's
        // stack: close it now, free it later.
        m_pInfoWindow->CloseWindow(false);
        m_ReplacedInfoWindows.push_back(m_pInfoWindow);
    } else {
        delete m_pInfoWindow;  // closes the window it shows
    }
    m_pInfoWindow = nullptr;
    if (m_nInfoWindowHolds == 0) {
        for (CWindowController* replaced : m_ReplacedInfoWindows) delete replaced;
        m_ReplacedInfoWindows.clear();
    }
    RegisterServicesWindowClasses();
    m_pInfoWindow = new CWindowController(platform::ControllerClassNamed("QxInfoWindowControllerV3"), this);
    m_pInfoWindow->SetEffectName(effect);
    m_pInfoWindow->ShowWindow(parent);
}

void CProductServices::GoToSite() { platform::OpenWebURL(TAVRIN_MAKER_SITE); }

namespace {

// The maker's products that have an update description. None of them is this
// product, so its update check has no description to ask for.
const CProductServices::UrlNameRow kUrlNames[] = {{nullptr, nullptr}};

}  // namespace

const char* CProductServices::LookUpUrlName(const char* productName, const UrlNameRow* table) {
    if (productName == nullptr) return nullptr;
    for (const UrlNameRow* row = table; row->fragment != nullptr && row->urlName != nullptr; ++row) {
        if (strcasestr(productName, row->fragment) != nullptr) return row->urlName;
    }
    return nullptr;
}

const char* CProductServices::GetProductUrlName() { return LookUpUrlName(GetProductName(), kUrlNames); }
