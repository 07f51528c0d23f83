// The one process-wide product-services object. It serves the library object
// and the effect on one side and the host on the other: settings in
// preference property lists, host information, context help, the
// graphics-crash check and the usage record.
//
// Its two interface views (IProductServicesGPU first, IProductStatistics
// second) share one reference count, which starts at 0: the object is made
// by a static initialiser of the bundle and gains a reference with every
// GetLibProductServices call. No caller gives its reference back, so the
// object lives as long as the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/com_object.h"
#include "common/qx_string.h"
#include "effect_interfaces.h"
#include "platform/cfstring.h"
#include "services/crit_sect.h"
#include "services/host_info.h"
#include "services/usage_statistics.h"

class CWindowController;

class CProductServices : public IProductServicesGPU, public IProductStatistics {
public:
    using CHostInfoEx = ::CHostInfoEx;

    CProductServices();
    ~CProductServices() override;
    CProductServices(const CProductServices&) = delete;
    CProductServices& operator=(const CProductServices&) = delete;

    // IUnknown (both views)
    HRESULT QueryInterface(const _GUID& iid, void** out) override;
    unsigned long AddRef() override;
    unsigned long Release() override;

    // IProductServices, slots 5 to 19
    bool SetHost(IVideoHost* host, char* reserved) override;
    bool Init(CFBundleRef bundle, IEffectLibrary* library, unsigned flags) override;
    void SetProductInfo(const char* name, const QxProductVersion* version) override;
    void InfoDialog(OpaqueWindowPtr* parent, bool modal) override;
    bool KnobsDragVertical() override;
    void OpenHelp(OpaqueWindowPtr* parent, unsigned id, bool flag) override;
    void SetLanguage(const char* language) override;
    bool CropOverscan() override;
    void SetInfoDialogOptions(unsigned mask, bool clear) override;
    bool SetHostInfo(HostInfo info) override;
    void SetWebHelpName(const char* name) override;
    bool ReloadSettings() override;
    void InfoDialog(const char* effect, OpaqueWindowPtr* parent, bool modal) override;
    void SetHostInfoEx(const HostInfoEx* info) override;
    void GetHostInfoEx(HostInfoEx* info) override;

    // IProductServicesGPU, slot 20
    bool ForceUseCPU() override;

    // Own operations; their order in the primary table (from slot 21) is
    // part of the binary interface the windows rely on.
    virtual CFBundleRef GetResourceBundle();
    virtual const char* TranslateCommon(EffectLangItemType type, const char* item, const char* defaultText);
    virtual const char* GetProductName();
    virtual const char* GetProductUrlName();
    virtual QxProductVersion* GetProductVersion();
    virtual unsigned GetInfoDialogOptions();
    virtual bool GetForcedCPUForCurrent();
    virtual bool GetForcedCPUForAll();
    virtual IVideoHost* GetHost();
    virtual IEffectLibrary* GetEffectsLibrary();
    virtual void SetDragVertical(bool value);
    virtual void SetCropOverscan(bool value);
    virtual void SetForcedCPUForCurrent(bool value);
    virtual void SetForcedCPUForAll(bool value);
    virtual const char* GetHostName();
    virtual void UpdateGPUFlags();
    virtual bool GetResourcesBundlePath(char* buffer, int size);
    virtual void ShowInfoDialog(const char* effect, OpaqueWindowPtr* parent, bool modal);
    virtual void GoToSite();
    virtual bool SetRegistryKey(const char* domain, const char* key, const char* value);
    virtual bool GetRegistryKey(const char* domain, const char* key, char* buffer, int size);
    // A new string the caller releases; null when the text is not UTF-8.
    virtual platform::CFStringRef TranslateCommonCFString(EffectLangItemType type, const char* item,
                                                          const char* defaultText);
    virtual void SetInternalInfoDialogOptions(unsigned mask, bool clear);

    // IProductStatistics. Declared after the own operations so that the
    // primary table's entries for them come after the own operations.
    void UpdateUsageStatistics(const char* effect, FrameParams* frame) override;
    void SetEffectsList(const char** names, int count) override;

    // The plug-in's bundle folder (three components above the library);
    // empty when the library's own path cannot be found.
    static std::string GetCurrentBundle();
    // A bundle of a folder, owned by the caller; null for a null or empty
    // path or a path that is no folder.
    static CFBundleRef OpenBundle(const char* path);

    // Settings files: "com.corvane.<normalised domain>.plist".
    // `out` must hold 260 bytes; at most 259 characters are written.
    static void Normalize(char* out, const char* domain);
    // The file name of a domain, cut at 258 characters (a 260-byte buffer
    // with a 259 limit, as the file names have always been formed).
    static std::string SettingsFileName(const char* domain);
    // Gives `path` the owner, group and permission bits of its folder; does
    // nothing when the folder's status cannot be read.
    static void FixPermissions(const char* path);

    // A row of the table of URL names: a product whose name contains
    // `fragment` (in any case) has the update description `urlName`.
    struct UrlNameRow {
        const char* fragment;
        const char* urlName;
    };
    // The URL name of the first row that fits `productName`; a row with a
    // null field ends the table. Null when no row fits.
    static const char* LookUpUrlName(const char* productName, const UrlNameRow* table);

    // Shows each unseen graphics-crash report once per process.
    void CheckMonitoringReports();

    // The usage record (read-only access for inspection).
    const UsageStatistics& GetUsageStatistics() const { return m_UsageStatistics; }
    // The help location currently kept, read under the critical region.
    QxString GetHelpLocation();
    // A copy of the host name ("" when none), taken under the critical
    // region: the text GetHostName hands out is freed by the next
    // SetHostInfo, which the host may call from another thread at any time.
    QxString HostName();
    uint32_t GetRefCount() const { return m_nRefCount.Value(); }
    // The information window's owner; null before the first InfoDialog.
    CWindowController* GetInfoWindow() const { return m_pInfoWindow; }

    // Held while an information window answers its OK. The answer may show
    // an alert whose nested loop runs host calls, InfoDialog among them; an
    // information window replaced meanwhile is closed at once but freed only
    // by a later ShowInfoDialog when no answer is running (or with the
    // object), so the window still answering never loses its controller.
    // Used on the thread of the windows only.
    class InfoWindowHold {
    public:
        explicit InfoWindowHold(CProductServices& services) : m_Services(services) { ++m_Services.m_nInfoWindowHolds; }
        ~InfoWindowHold() { --m_Services.m_nInfoWindowHolds; }
        InfoWindowHold(const InfoWindowHold&) = delete;
        InfoWindowHold& operator=(const InfoWindowHold&) = delete;

    private:
        CProductServices& m_Services;
    };
    // Stands for a count that has wrapped after 2^32 references.
    void SetRefCountForTesting(uint32_t count) { m_nRefCount.SetForTesting(count); }

private:
    friend IProductServices* GetLibProductServices();

    // A copy of the product name ("Untitled" while none is set), taken under
    // the lock so a concurrent SetProductInfo cannot free it mid-read.
    QxString ProductName();
    bool ReadFlag(const char* domain, const char* key, bool& value);
    void WriteFlag(const char* domain, const char* key, bool value);

    std::atomic<bool> m_bKnobsDragVertical{false};
    CFBundleRef m_pResourceBundle = nullptr;
    uint32_t m_dwInfoDialogOptions = 0xFFFFFFFF;
    uint32_t m_dwInternalInfoDialogOptions = 0xFFFFFFFF;
    std::atomic<bool> m_bCropOverscan{false};
    CHostInfoEx m_HostInfo;
    QxProductVersion m_ProductVersion;
    std::atomic<IEffectLibrary*> m_pEffectsLibrary{nullptr};
    std::atomic<bool> m_bForcedCPUForCurrent{false};
    std::atomic<bool> m_bForcedCPUForAll{false};
    std::atomic<IVideoHost*> m_pVideoHost{nullptr};
    CCritSect m_CritSect;
    char m_szWebHelpName[100];
    UsageStatistics m_UsageStatistics;
    CWindowController* m_pInfoWindow = nullptr;
    int m_nInfoWindowHolds = 0;                             // InfoWindowHold objects alive
    std::vector<CWindowController*> m_ReplacedInfoWindows;  // replaced while held; closed, not yet freed
    qx::RefCount m_nRefCount{0};
    QxString m_ProductName;
    bool m_bOwnsResourceBundle = false;         // false for the application's main bundle
    std::vector<CFBundleRef> m_RetiredBundles;  // chosen by an earlier Init, released with the object
    // Libraries introduced before the one in view: their references are kept
    // (and reachable) until the object goes, not dropped on the floor.
    std::vector<IEffectLibrary*> m_RetiredLibraries;
    // Names replaced by SetProductInfo, kept because GetProductName handed
    // out their text.
    std::vector<QxString> m_RetiredProductNames;
    // Set by GetLibProductServices: from then on Release never deletes.
    std::atomic<bool> m_bHandedOut{false};
};

// Set once by the bundle's fourth static initialiser; never cleared.
extern CProductServices* g_pProductServices;

// The services' primary view with one reference added for the caller.
IProductServices* GetLibProductServices();
