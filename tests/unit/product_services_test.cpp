/*
 * Tests CProductServices, the single object that libraries reach through GetLibProductServices and
 * the global g_pProductServices. The tests cover reference counting across the interface views,
 * QueryInterface answers, raw virtual-table slot order, how the host and libraries are kept,
 * bundle choice, product name and version, the preference flags that Init reads, and the
 * translation fallbacks. Most tests build their own object on the stack. Preferences come from
 * files the fixture writes under a temporary root, using UserFile, WriteText and PlistOf.
 */
#include "services/product_services.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/version.h"
#include "counting_peers.h"
#include "platform/alert.h"
#include "services/crash_check.h"
#include "services_test_fixture.h"

namespace {

using namespace services_test;

// Saves the global services pointer when the fixture is built and puts it back in TearDown. Tests
// that install their own object then leave the global as they found it, before the base fixture
// tears down its files.
class ProductServicesTest : public PreferencesFixture {
protected:
    void TearDown() override {
        g_pProductServices = m_pPrevious;
        PreferencesFixture::TearDown();
    }
    // The initializer runs when the fixture is constructed, before any test body replaces the
    // global.
    CProductServices* m_pPrevious = g_pProductServices;
};

// Each GetLibProductServices call adds one reference and returns the same IProductServicesGPU
// view. Three calls give a count of 3, and three Releases count down 2, 1, 0.
TEST_F(ProductServicesTest, CountStartsAtZeroAndEachLibraryCallAddsOne) {
    auto* services = new CProductServices();
    g_pProductServices = services;
    EXPECT_EQ(services->GetRefCount(), 0u);
    IProductServices* first = GetLibProductServices();
    IProductServices* second = GetLibProductServices();
    IProductServices* third = GetLibProductServices();
    EXPECT_EQ(services->GetRefCount(), 3u);
    // The expected pointer is cast to the GPU base because the other base views sit at different
    // addresses within the object.
    EXPECT_EQ(first, static_cast<IProductServicesGPU*>(services));
    EXPECT_EQ(second, first);
    EXPECT_EQ(third, first);
    EXPECT_EQ(first->Release(), 2u);
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(first->Release(), 0u);
    // Reading the count after it reaches zero works only because the handed-out object was kept,
    // so the test frees it itself.
    EXPECT_EQ(services->GetRefCount(), 0u) << "still alive: once handed out, never deleted";
    delete services;
}

// Every render keeps a reference, so after 2^32 of them the count wraps;
// a host's Release at a wrapped count of 1 must not delete the object all
// libraries share.
TEST_F(ProductServicesTest, WrappedCountNeverDeletesTheHandedOutObject) {
    // Probe reports its destruction through a bool owned by the test, so a deletion is seen
    // without touching the object afterwards.
    struct Probe : CProductServices {
        explicit Probe(bool& deleted) : m_rDeleted(deleted) {}
        ~Probe() override { m_rDeleted = true; }
        bool& m_rDeleted;
    };
    bool deleted = false;
    auto* services = new Probe(deleted);
    g_pProductServices = services;
    IProductServices* view = GetLibProductServices();
    // Setting the count to 1 stands for a count that wrapped after 2^32 + 1 AddRefs. The Release
    // below then reaches 0 while other holders still exist.
    services->SetRefCountForTesting(1);  // 2^32 + 1 references taken
    EXPECT_EQ(view->Release(), 0u);
    EXPECT_FALSE(deleted);
    // AddRef on the kept object counts up from 0 to 1 again, which shows the object is still
    // usable.
    EXPECT_EQ(view->AddRef(), 1u);
    delete services;
    EXPECT_TRUE(deleted);

    // An object never handed out still goes at its last Release.
    bool local = false;
    // This Probe is never given out by GetLibProductServices, so the ordinary rule holds and its
    // last Release deletes it.
    auto* unshared = new Probe(local);
    unshared->AddRef();
    EXPECT_EQ(unshared->Release(), 0u);
    EXPECT_TRUE(local);
}

TEST_F(ProductServicesTest, ViewsShareOneCount) {
    CProductServices services;
    IProductServicesGPU* primary = &services;
    void* statistics = nullptr;
    // The statistics view has a different address from the primary view, because it is a separate
    // base of the same object.
    ASSERT_EQ(primary->QueryInterface(IID_ProductStatistics, &statistics), S_OK);
    EXPECT_EQ(statistics, static_cast<IProductStatistics*>(&services));
    EXPECT_NE(statistics, static_cast<void*>(primary));

    const struct {
        const _GUID* iid;
        void* expected;
    } cases[] = {{&IID_IUnknown, primary},
                 {&IID_ProductServices, primary},
                 {&IID_ProductServicesGPU, primary},
                 {&IID_ProductStatistics, statistics}};
    // From here on, each successful QueryInterface adds exactly one reference to the count that
    // all views share.
    uint32_t count = services.GetRefCount();
    for (const auto& c : cases) {
        void* out = nullptr;
        // Asked through the second view, the answer is the same.
        ASSERT_EQ(static_cast<IProductStatistics*>(statistics)->QueryInterface(*c.iid, &out), S_OK);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(services.GetRefCount(), ++count);
    }
    for (const _GUID* unknown : {&IID_EffectLibrary, &IID_VideoEffect, &IID_FrameProcessor}) {
        // out is set to a non-null value first, so the check below proves that a failed query
        // writes nullptr.
        void* out = &services;
        EXPECT_EQ(primary->QueryInterface(*unknown, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        // A failed query adds no reference.
        EXPECT_EQ(services.GetRefCount(), count);
    }
}

TEST_F(ProductServicesTest, TablesKeepTheirSlotOrder) {
    CProductServices services;
    // A set name makes slot 23 return something other than the default "Untitled".
    services.SetProductInfo("Named", nullptr);
    using BoolFn = bool (*)(void*);
    using TextFn = const char* (*)(void*);
    using BundleFn = CFBundleRef (*)(void*);
    using UsageFn = void (*)(void*, const char*, FrameParams*);
    void* primary = static_cast<IProductServicesGPU*>(&services);
    // Reads the virtual table through the object's first pointer. Each function type takes the
    // object as its first argument, matching the hidden this parameter, so every slot index below
    // must match the layout that hosts compiled against.
    void** table = *static_cast<void***>(primary);
    EXPECT_EQ(reinterpret_cast<BoolFn>(table[20])(primary), false);       // ForceUseCPU
    EXPECT_EQ(reinterpret_cast<BundleFn>(table[21])(primary), nullptr);   // GetResourceBundle
    EXPECT_STREQ(reinterpret_cast<TextFn>(table[23])(primary), "Named");  // GetProductName
    // With no host set, the host name is the empty string, not nullptr.
    EXPECT_STREQ(reinterpret_cast<TextFn>(table[35])(primary), "");       // GetHostName
    void* second = static_cast<IProductStatistics*>(&services);
    void** statistics = *static_cast<void***>(second);
    // A null FrameParams is accepted, and the use is still recorded under the given name.
    reinterpret_cast<UsageFn>(statistics[5])(second, "Slot", nullptr);  // UpdateUsageStatistics
    EXPECT_EQ(services.GetUsageStatistics().Uses().count(QxString("Slot")), 1u);
}

// CountingHost starts at one reference of its own, so 2 means the services hold exactly one.
TEST_F(ProductServicesTest, SetHostKeepsOneReference) {
    CountingHost host;
    CountingHost other;
    {
        CProductServices services;
        EXPECT_TRUE(services.SetHost(&host, nullptr));
        EXPECT_EQ(host.m_nRefs, 2u);
        // Setting the host that is already kept returns true and takes no second reference.
        EXPECT_TRUE(services.SetHost(&host, nullptr));  // the host already kept
        EXPECT_EQ(host.m_nRefs, 2u);
        EXPECT_EQ(services.GetHost(), &host);
        // Switching hosts releases the old host before keeping the new one; passing nullptr just
        // releases.
        services.SetHost(&other, nullptr);
        EXPECT_EQ(host.m_nRefs, 1u);
        EXPECT_EQ(other.m_nRefs, 2u);
        services.SetHost(nullptr, nullptr);
        EXPECT_EQ(other.m_nRefs, 1u);
        EXPECT_EQ(services.GetHost(), nullptr);
        // The host is left set so the end of the scope tests that the destructor releases it.
        services.SetHost(&host, nullptr);
    }
    EXPECT_EQ(host.m_nRefs, 1u) << "destruction gives back the kept host";
}

TEST_F(ProductServicesTest, InitKeepsEveryLibraryAndChoosesABundle) {
    CountingLibrary library;
    CountingLibrary later;
    {
        CProductServices services;
        // Init accepts a null library and falls back to the program's main bundle.
        EXPECT_TRUE(services.Init(nullptr, nullptr, 0));
        EXPECT_EQ(services.GetEffectsLibrary(), nullptr);
        EXPECT_EQ(services.GetResourceBundle(), platform::MainBundle());

        EXPECT_TRUE(services.Init(nullptr, &library, 0));
        // The latest library becomes current, but the earlier one is still held, not released.
        EXPECT_TRUE(services.Init(nullptr, &later, 0));
        EXPECT_EQ(services.GetEffectsLibrary(), &later);
        EXPECT_EQ(library.m_nRefs, 2u) << "the services keep one reference to every library";
        EXPECT_EQ(later.m_nRefs, 2u);
    }
    // Only later is checked after the scope; 1 means the destructor gave back its reference.
    EXPECT_EQ(later.m_nRefs, 1u);
}

TEST_F(ProductServicesTest, OwnBundleIsUsedOnlyWithTheLogo) {
    const fs::path bundle = m_Temp.Root() / "TavrinPro.bundle";
    // The module sits at bundle/Contents/Linux/<name>.so, and GetCurrentBundle walks up from it to
    // the bundle directory.
    const fs::path library = bundle / "Contents" / "Linux" / "TavrinPro.so";
    WriteText(library, "");
    platform::SetOwnModulePathForTesting(library.string());
    EXPECT_EQ(CProductServices::GetCurrentBundle(), bundle.string());
    char path[260] = {};
    // A 260-byte array with a stated size of 259 is big enough for the temporary path.
    EXPECT_TRUE(CProductServices().GetResourcesBundlePath(path, 259));
    EXPECT_EQ(std::string(path), bundle.string());
    char tooSmall[8] = "keep";
    // An 8-byte buffer cannot hold the path. The call fails and leaves the old contents untouched.
    EXPECT_FALSE(CProductServices().GetResourcesBundlePath(tooSmall, sizeof tooSmall));
    EXPECT_STREQ(tooSmall, "keep");

    CProductServices services;
    services.Init(nullptr, nullptr, 0);
    // Without Contents/Resources/logo.png, the program's main bundle is used even though the
    // services' own bundle exists.
    EXPECT_EQ(services.GetResourceBundle(), platform::MainBundle()) << "no logo: the program's bundle";

    WriteText(bundle / "Contents" / "Resources" / "logo.png", "png");
    services.Init(nullptr, nullptr, 0);
    ASSERT_NE(services.GetResourceBundle(), nullptr);
    EXPECT_EQ(platform::BundlePath(services.GetResourceBundle()), bundle.string());
    CFBundleRef chosen = services.GetResourceBundle();
    // Once the services' own bundle is chosen, later Init calls keep the same CFBundleRef instead
    // of opening it again.
    services.Init(nullptr, nullptr, 0);
    EXPECT_EQ(services.GetResourceBundle(), chosen) << "the same bundle is kept across Init calls";
}

TEST_F(ProductServicesTest, ConcurrentInitsKeepEveryLibraryAndOneBundle) {
    const fs::path bundle = m_Temp.Root() / "TavrinPro.bundle";
    WriteText(bundle / "Contents" / "Linux" / "TavrinPro.so", "");
    WriteText(bundle / "Contents" / "Resources" / "logo.png", "png");
    platform::SetOwnModulePathForTesting((bundle / "Contents" / "Linux" / "TavrinPro.so").string());
    constexpr int kThreads = 8;
    CountingLibrary libraries[kThreads];
    {
        CProductServices services;
        std::vector<std::thread> threads;
        for (CountingLibrary& library : libraries) {
            // Eight threads each run Init with their own library. Afterwards every library must be
            // held exactly once, and the chosen bundle must be the services' own.
            threads.emplace_back([&services, &library] { services.Init(nullptr, &library, 0); });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(platform::BundlePath(services.GetResourceBundle()), bundle.string());
        for (const CountingLibrary& library : libraries) EXPECT_EQ(library.m_nRefs, 2u);
    }
    // Every bundle opened on the way is freed with the object (the leak
    // checker sees any that was dropped).
    for (const CountingLibrary& library : libraries) EXPECT_EQ(library.m_nRefs, 1u);
}

TEST_F(ProductServicesTest, ProductNameAndVersion) {
    CProductServices services;
    EXPECT_STREQ(services.GetProductName(), "Untitled");
    const QxProductVersion zero{};
    // A fresh object reports "Untitled" and an all-zero version, checked byte by byte.
    EXPECT_EQ(std::memcmp(services.GetProductVersion(), &zero, sizeof zero), 0);

    // A null name leaves the name unchanged while the version is taken over, and the reverse holds
    // at the later call.
    services.SetProductInfo(nullptr, &g_VersionInf);
    EXPECT_STREQ(services.GetProductName(), "Untitled");
    EXPECT_EQ(services.GetProductVersion()->nVersion, 3);
    EXPECT_EQ(services.GetProductVersion()->nRevision, 0);
    // The field is copied into a local first because EXPECT_EQ takes its arguments by reference.
    const char* copyright = services.GetProductVersion()->pCopyRight;  // a packed field
    const char* expected = g_VersionInf.pCopyRight;
    EXPECT_EQ(copyright, expected);

    services.SetProductInfo("Corvane Tavrin Pro for Mac", nullptr);
    EXPECT_STREQ(services.GetProductName(), "Corvane Tavrin Pro for Mac");
    EXPECT_EQ(services.GetProductVersion()->nVersion, 3);
}

// Every library built sets the product name while others read it (flag
// reads, windows): no thread may free the text another is reading.
TEST_F(ProductServicesTest, ConcurrentProductNameChangesAndReads) {
    CProductServices services;
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    // "A" appears twice, so writers set it more often. For example, t=0, i=0 picks index 0 ("A"),
    // and t=2, i=0 picks index 1 ("Bb").
    const std::string names[] = {"A", "Bb", "A"};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&services, &names, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (t % 2 == 0) {
                    services.SetProductInfo(names[(t / 2 + i) % 3].c_str(), &g_VersionInf);
                } else {
                    // The name is copied at once, while writers may be replacing it. "Untitled" is
                    // allowed because a reader may run before any writer.
                    const std::string name = services.GetProductName();
                    EXPECT_TRUE(name == "Untitled" || name == "A" || name == "Bb") << name;
                    // UpdateGPUFlags reads the product name too, so it also runs alongside the
                    // writers.
                    services.UpdateGPUFlags();
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(services.GetProductVersion()->nVersion, 3);
}

// Init reads the knob and crop values, then runs the crash check, then
// clears both forced-processor flags; a missing value gives false.
TEST_F(ProductServicesTest, InitReadsFlagsThenChecksReportsThenClearsForcedFlags) {
    const fs::path common = UserFile("com.corvane.common.plist");
    // The common file sets both values and the forced-CPU flag. The per-product file, named after
    // the lowercased product name, sets the current product's flag.
    WriteText(common, PlistOf({{"Knobs Drag Vertical", "yes"}, {"Crop Overscan", "y"}, {"Forced CPU", "yes"}}));
    WriteText(UserFile("com.corvane.named.plist"), PlistOf({{"Forced CPU", "yes"}}));
    // The reports file marks the crash check as not shown, so Init raises exactly one alert.
    WriteText(UserFile("com.corvane.common.monitoring.reports.x.plist"), PlistOf({{"Shown", "false"}}));
    CProductServices services;
    services.SetProductInfo("Named", nullptr);
    ASSERT_TRUE(services.GetForcedCPUForCurrent() && services.GetForcedCPUForAll());

    // Resets the once-per-process crash check so this Init runs it again.
    services::ResetMonitoringReportsCheckForTesting();
    int alerts = 0;
    bool seen[4] = {};
    // The responder captures every flag at the moment the alert appears, which shows the order of
    // steps inside Init.
    platform::ScopedAlertResponder responder([&](const platform::Alert&) {
        ++alerts;
        seen[0] = services.KnobsDragVertical();
        seen[1] = services.CropOverscan();
        seen[2] = services.GetForcedCPUForCurrent();
        seen[3] = services.GetForcedCPUForAll();
        return platform::AlertResponse::Alternate;
    });
    EXPECT_TRUE(services.Init(nullptr, nullptr, 0));
    ASSERT_EQ(alerts, 1);
    EXPECT_TRUE(seen[0] && seen[1]) << "the values are read before the check";
    EXPECT_TRUE(seen[2] && seen[3]) << "the forced flags are cleared after it";
    EXPECT_TRUE(services.KnobsDragVertical());
    EXPECT_TRUE(services.CropOverscan());
    EXPECT_FALSE(services.GetForcedCPUForCurrent()) << "cleared although the file says yes";
    EXPECT_FALSE(services.GetForcedCPUForAll());

    // With the common file gone, Init resets both values to false instead of keeping the earlier
    // ones.
    fs::remove(common);
    services.Init(nullptr, nullptr, 0);
    EXPECT_FALSE(services.KnobsDragVertical()) << "a missing value gives false, not the earlier one";
    EXPECT_FALSE(services.CropOverscan());
}

TEST_F(ProductServicesTest, SetProductInfoReadsTheProductsOwnFlag) {
    // The per-product file name is the product name lowercased with spaces removed.
    WriteText(UserFile("com.corvane.corvanetavrinproformac.plist"), PlistOf({{"Forced CPU", "yes"}}));
    CProductServices services;
    // Init without a product name reads no per-product file, so the flag in this file has no
    // effect yet.
    services.Init(nullptr, nullptr, 0);
    EXPECT_FALSE(services.ForceUseCPU());
    // Setting the name reads that product's own flag, and ForceUseCPU follows it.
    services.SetProductInfo("Corvane Tavrin Pro for Mac", &g_VersionInf);
    EXPECT_TRUE(services.GetForcedCPUForCurrent());
    EXPECT_TRUE(services.ForceUseCPU());
}

TEST_F(ProductServicesTest, TranslateCommonGivesTheDefaultOrTheItem) {
    CProductServices services;
    // The third argument, when given, overrides the default text. Only when both are null is the
    // result nullptr.
    EXPECT_STREQ(services.TranslateCommon(LangItem_DialogText, "Options", nullptr), "Options");
    EXPECT_STREQ(services.TranslateCommon(LangItem_DialogText, "Options", "OK"), "OK");
    EXPECT_EQ(services.TranslateCommon(LangItem_DialogText, nullptr, nullptr), nullptr);
    // ScopedCFString owns the returned CFString and releases it at the end of the scope.
    platform::ScopedCFString text(services.TranslateCommonCFString(LangItem_ButtonCaption, "Options", "Okay"));
    EXPECT_STREQ(platform::CFStringGetCStringPtr(text.get()), "Okay");
    // A default that cannot be made into a CFString yields nullptr.
    EXPECT_EQ(services.TranslateCommonCFString(LangItem_ButtonCaption, "\xff", nullptr), nullptr);
}

}  // namespace
