// The library object and the effect as a host sees them through dlopen:
// reference counts, interface tables called by slot, the fixed parameter,
// preset and tooltip tables, bad identifiers and arguments, load cycles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "effect_test_support.h"

namespace host {
namespace {

// Every test gets the bundle's shared library from TestPlugin; if it failed to load, SetUp fails
// the test with the loader's error text, so the test bodies never run against a null library.
class EffectLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TestPlugin().Library(), nullptr) << TestPlugin().Error();
        library = TestPlugin().Library();
    }
    // Borrowed from TestPlugin and not owned by the fixture, so a test that adds references
    // through it, as QueryInterfaceTable does, must release them itself.
    IEffectLibrary* library = nullptr;
};

// Copies the float's four bytes into an integer so values can be compared bit for bit, for example
// 0.7f gives 0x3F333333; this also lets the 0xEE fill pattern be checked without a float
// comparison.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST_F(EffectLibrary, CountsAndLifetime) {
    // The services keep one reference to every library that introduced itself.
    IEffectLibrary* second = TestPlugin().Loader().GetEffectsLibrary()();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, library);
    // Count 2: one reference is the caller's and one is held by the product services, which every
    // new library introduces itself to.
    EXPECT_EQ(RefCountOf(second), 2u);
    // After the caller's release the services' reference keeps the library alive, which is why the
    // loader still refuses to unload.
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_FALSE(TestPlugin().Loader().CanUnloadDLLNow()());
    EXPECT_STREQ(library->GetName(), "Corvane Tavrin Pro");
}

// The bundle reads its settings from the test program's temporary home,
// never from the preference folders of whoever runs the tests.
TEST_F(EffectLibrary, SettingsComeFromTheTemporaryHome) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    // rfind with position 0 only matches at the start, so this checks that the configuration
    // folder lies under the temporary directory.
    EXPECT_EQ(std::string(config).rfind(temp.string(), 0), 0u) << config;
    const std::filesystem::path folder = std::filesystem::path(config) / "corvane-preferences";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "com.corvane.common.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>Knobs Drag Vertical</key><string>yes</string></dict></plist>\n";
    // Only a library built after the file exists can see it, because the settings are read at
    // build time.
    IEffectLibrary* second = TestPlugin().Loader().GetEffectsLibrary()();  // reads the settings again
    ASSERT_NE(second, nullptr);
    ComPtr<IProductServices> services(second->GetProductServices());
    EXPECT_TRUE(services->KnobsDragVertical());
    second->Release();
    // Removing the file afterwards keeps the setting from leaking into later tests that build
    // libraries.
    std::filesystem::remove(folder / "com.corvane.common.plist");
}

// A FIFO where the settings file should be never blocks the load.
TEST_F(EffectLibrary, FifoAtTheSettingsPathNeverBlocksTheLoad) {
    const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "corvane-preferences";
    std::filesystem::create_directories(folder);
    const std::filesystem::path fifo = folder / "com.corvane.common.plist";
    // A reader that opens a FIFO blocks until a writer appears, so a loader that opened this path
    // without care would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Building on another thread lets the test notice a hang through the timeout below instead of
    // hanging itself.
    auto built = std::async(std::launch::async, [] {
        IEffectLibrary* other = TestPlugin().Loader().GetEffectsLibrary()();
        if (other != nullptr) other->Release();
        return other != nullptr;
    });
    if (built.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Opening the write end without blocking succeeds only while a reader waits, and closing
        // it gives that reader end of file, so a stuck build can finish and built.get() below
        // returns.
        for (int i = 0; i < 4; ++i) close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // let it go
        ADD_FAILURE() << "GetEffectsLibrary blocked on a FIFO";
    }
    EXPECT_TRUE(built.get());
    std::filesystem::remove(fifo);
}

TEST_F(EffectLibrary, QueryInterfaceTable) {
    void* unknown = nullptr;
    void* lib = nullptr;
    // Each successful QueryInterface adds a reference, which is why the library is released twice
    // below.
    ASSERT_EQ(library->QueryInterface(IID_IUnknown, &unknown), S_OK);
    ASSERT_EQ(library->QueryInterface(IID_EffectLibrary, &lib), S_OK);
    EXPECT_EQ(unknown, lib);
    EXPECT_EQ(unknown, static_cast<void*>(library));
    library->Release();
    library->Release();

    const _GUID unknownIid = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (const _GUID* iid : {&unknownIid, &IID_IMultiLingual, &IID_VideoEffect, &IID_MemoryAllocator}) {
        // The out-pointer starts non-null so the check below proves that a refused interface
        // clears it rather than leaving it untouched.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(library->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    // Back to 2 after the refusals: the fixture's host reference plus the services' one, so none
    // of the failed queries added a reference.
    EXPECT_EQ(RefCountOf(library), 2u);
}

TEST_F(EffectLibrary, FactoriesHandOutOwnedObjects) {
    // Index 0 is the only effect the library makes; any other index, up to the largest unsigned
    // value, gives null.
    for (unsigned index : {1u, 2u, 0xFFFFFFFFu}) EXPECT_EQ(library->CreateEffect(index), nullptr) << index;
    IVideoEffect* a = library->CreateEffect(0);
    IVideoEffect* b = library->CreateEffect(0);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // Each CreateEffect returns a distinct object whose single reference belongs to the caller, so
    // one Release frees it.
    EXPECT_EQ(RefCountOf(a), 1u);
    EXPECT_EQ(a->Release(), 0u);
    EXPECT_EQ(b->Release(), 0u);

    IFrameProcessor* processor = library->GetFrameProcessor();
    IPresetSaver* saver = library->GetPresetSaver();
    ASSERT_TRUE(processor && saver);
    EXPECT_EQ(RefCountOf(processor), 1u);
    EXPECT_EQ(RefCountOf(saver), 1u);
    // The two services check their out-pointer.
    EXPECT_EQ(processor->QueryInterface(IID_FrameProcessor, nullptr), E_FAIL);
    EXPECT_EQ(saver->QueryInterface(IID_PresetSaver, nullptr), E_FAIL);
    void* out = nullptr;
    EXPECT_EQ(processor->QueryInterface(IID_PresetSaver, &out), E_NOINTERFACE);
    EXPECT_EQ(saver->QueryInterface(IID_FrameProcessor, &out), E_NOINTERFACE);
    EXPECT_EQ(processor->Release(), 0u);
    EXPECT_EQ(saver->Release(), 0u);

    IProductServices* services = library->GetProductServices();
    ASSERT_NE(services, nullptr);
    IProductServices* again = library->GetProductServices();
    // Unlike the factories above, GetProductServices returns the same object every time, adding a
    // reference per call, so both pointers are released.
    EXPECT_EQ(services, again);
    again->Release();
    services->Release();
}

TEST_F(EffectLibrary, LoadCyclesBalance) {
    // Every factory many times over, each cycle on a new library; under the
    // leak-checking build any object that is not freed at its last Release
    // shows, and so would a library the services stopped tracking.
    for (int cycle = 0; cycle < 50; ++cycle) {
        IEffectLibrary* cycleLibrary = TestPlugin().Loader().GetEffectsLibrary()();
        ASSERT_NE(cycleLibrary, nullptr);
        for (int i = 0; i < 3; ++i) {
            IVideoEffect* effect = cycleLibrary->CreateEffect(0);
            ASSERT_NE(effect, nullptr);
            void* tooltip = nullptr;
            ASSERT_EQ(effect->QueryInterface(IID_ParamToolTip, &tooltip), S_OK);
            // The effect and its tooltip view share one count: after the query it is 2, so the
            // effect's release leaves 1 and the tooltip's release frees the object.
            EXPECT_EQ(effect->Release(), 1u);
            EXPECT_EQ(static_cast<IParamToolTip*>(tooltip)->Release(), 0u);
        }
        EXPECT_EQ(cycleLibrary->GetFrameProcessor()->Release(), 0u);
        EXPECT_EQ(cycleLibrary->GetPresetSaver()->Release(), 0u);
        cycleLibrary->GetProductServices()->Release();
        // The host's reference goes; the services' reference remains.
        EXPECT_EQ(cycleLibrary->Release(), 1u);
    }
    EXPECT_FALSE(TestPlugin().Loader().CanUnloadDLLNow()());
}

TEST_F(EffectLibrary, EffectViewsShareOneCount) {
    ComPtr<IVideoEffect> effect(library->CreateEffect(0));
    ASSERT_TRUE(effect);
    auto tooltip = effect.As<IParamToolTip>(IID_ParamToolTip);
    auto unique = effect.As<IEffectUniqueId>(IID_EffectUniqueId);
    ASSERT_TRUE(tooltip && unique);
    // One from CreateEffect plus one from each As query: 1 + 2 = 3 on the shared count.
    EXPECT_EQ(RefCountOf(effect.Get()), 3u);
    // IUnknown from any view is the IVideoEffect view.
    for (IUnknown* view : {static_cast<IUnknown*>(effect.Get()), static_cast<IUnknown*>(tooltip.Get()),
                           static_cast<IUnknown*>(unique.Get())}) {
        void* out = nullptr;
        ASSERT_EQ(view->QueryInterface(IID_IUnknown, &out), S_OK);
        EXPECT_EQ(out, static_cast<void*>(effect.Get()));
        // The returned IUnknown carries its own reference, released here so the count stays at 3.
        static_cast<IUnknown*>(out)->Release();
        void* none = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(view->QueryInterface(IID_EffectLibrary, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }
    // An effect reports 0xFFFFFFFF until the host assigns an id with SetId.
    EXPECT_EQ(unique->GetId(), 0xFFFFFFFFu);
    unique->SetId(77);
    EXPECT_EQ(unique->GetId(), 77u);
    EXPECT_STREQ(effect->GetName(), "Tavrin Pro");
    EXPECT_EQ(effect->GetCaps(), 0x3E1u);
}

TEST_F(EffectLibrary, ParameterTable) {
    ComPtr<IVideoEffect> effect(library->CreateEffect(0));
    ASSERT_TRUE(effect);
    struct Row {
        bool numeric;
        uint32_t defaultBits;
        float min, max;
        const char* name;
        int32_t type, layout0;
    } rows[] = {{true, 0x3F333333, 0.0f, 100.0f, "Sensitivity", 2, 0},
                {true, 0x3E4CCCCD, 1.0f, 10.0f, "Max Frames", 2, 66},
                {false, 0, 0, 0, "Test mode", 4, 132}};
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].name);
        EffectParamSetup setup;
        // Filling with 0xEE before the call shows exactly which bytes EnumParam writes; any field
        // still reading 0xEE was left alone.
        std::memset(&setup, 0xEE, sizeof setup);  // fields not written keep this
        ASSERT_TRUE(effect->EnumParam(i, &setup));
        EXPECT_EQ(setup.nType, rows[i].type);
        EXPECT_STREQ(setup.szName, rows[i].name);
        // The first layout value steps by 66 per row: 0, 66, 132.
        EXPECT_EQ(setup.nLayout[0], rows[i].layout0);
        EXPECT_EQ(setup.nLayout[1], 0);
        EXPECT_EQ(setup.nLayout[2], 198);
        EXPECT_EQ(setup.nLayout[3], 30);
        EXPECT_EQ(setup.bFlag, true);
        // EnumParam writes only dwRaw[0] of the default, so dwRaw[1] keeps the fill pattern.
        EXPECT_EQ(setup.Default.dwRaw[1], 0xEEEEEEEEu) << "only the first 4 bytes of the default are written";
        EXPECT_EQ(setup.Reserved2[0], 0xEE);
        EXPECT_EQ(setup.Reserved2[191], 0xEE);
        if (rows[i].numeric) {
            EXPECT_EQ(setup.Default.dwRaw[0], rows[i].defaultBits);
            EXPECT_EQ(setup.fMin, rows[i].min);
            EXPECT_EQ(setup.fMax, rows[i].max);
            EXPECT_EQ(setup.nReserved1, 0);
        } else {
            // For the toggle row (type 4) the default, range and reserved field are all left
            // unwritten, unlike the two numeric rows.
            EXPECT_EQ(setup.Default.dwRaw[0], 0xEEEEEEEEu);
            EXPECT_EQ(Bits(setup.fMin), 0xEEEEEEEEu);
            EXPECT_EQ(Bits(setup.fMax), 0xEEEEEEEEu);
            EXPECT_EQ(static_cast<uint32_t>(setup.nReserved1), 0xEEEEEEEEu);
        }
    }
    EffectParamSetup untouched;
    std::memset(&untouched, 0x33, sizeof untouched);
    EffectParamSetup copy = untouched;
    // An index past the last parameter returns false and leaves every byte of the record as it
    // was, checked against an untouched copy of the 0x33 fill.
    EXPECT_FALSE(effect->EnumParam(3, &copy));
    EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof copy), 0);
}

TEST_F(EffectLibrary, PresetAndTooltipTables) {
    ComPtr<IVideoEffect> effect(library->CreateEffect(0));
    ASSERT_TRUE(effect);
    struct Preset {
        const char* name;
        float sensitivity;
        uint32_t maxFramesBits;
        int32_t testMode;
        int frames;  // what the max-frames value maps to
    } presets[] = {{"Bright Lighting", 0.9f, 0x3EAAAAAB, 0, 4}, {"Dim Lighting", 0.15f, 0x3EAAAAAB, 0, 4},
                   {"Fine Tune", 0.5f, 0x00000000, 1, 1},       {"Heavy Flashes", 0.45f, 0x3F800000, 1, 10},
                   {"Multi Flashes", 0.45f, 0x3EAAAA9F, 1, 3},  {"Preserve Motion", 0.8f, 0x00000000, 0, 1},
                   {"Single Flashes", 0.1f, 0x3DE38E2A, 0, 1},  {"Typical Lighting", 0.5f, 0x3EAAAAAB, 0, 4}};
    for (unsigned i = 0; i < 8; ++i) {
        SCOPED_TRACE(presets[i].name);
        EXPECT_STREQ(effect->EnumPreset(i), presets[i].name);
        EffectParam v[3];
        // Filled with 0xCC so the zero check on dwRaw[1] below proves EnumPresetData writes both
        // words, unlike EnumParam.
        std::memset(v, 0xCC, sizeof v);
        for (unsigned p = 0; p < 3; ++p) ASSERT_TRUE(effect->EnumPresetData(i, p, &v[p]));
        EXPECT_EQ(v[0].dwRaw[0], Bits(presets[i].sensitivity));
        EXPECT_EQ(v[1].dwRaw[0], presets[i].maxFramesBits);
        EXPECT_EQ(v[2].nValue, presets[i].testMode);
        for (const EffectParam& value : v) EXPECT_EQ(value.dwRaw[1], 0u);
        float maxFrames;
        std::memcpy(&maxFrames, &presets[i].maxFramesBits, 4);
        // The stored bits map to frame counts through ReferenceMaxFrames, for example 0x3F800000
        // (1.0f) gives 10 frames and 0 gives 1.
        EXPECT_EQ(ReferenceMaxFrames(maxFrames), presets[i].frames);
    }
    EffectParam value{};
    // Eight presets: index 8 returns null, and EnumPresetData refuses a parameter index of 3, a
    // preset index of 8 or a null output.
    EXPECT_EQ(effect->EnumPreset(8), nullptr);
    EXPECT_FALSE(effect->EnumPresetData(0, 3, &value));
    EXPECT_FALSE(effect->EnumPresetData(8, 0, &value));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));

    auto tooltip = effect.As<IParamToolTip>(IID_ParamToolTip);
    ASSERT_TRUE(tooltip);
    EXPECT_STREQ(tooltip->EnumToolTip(0), "Control how sensitive flash detection is");
    EXPECT_STREQ(tooltip->EnumToolTip(1), "Limit how many consecutive frames will be compensated for");
    EXPECT_STREQ(tooltip->EnumToolTip(2), "Shows what frames have been detected as flash");
    EXPECT_EQ(tooltip->EnumToolTip(3), nullptr);
}

// Every interface the bundle offers, called by slot number through the raw
// table, so a reordered declaration on either side shows.
TEST_F(EffectLibrary, InterfaceTablesBySlot) {
    // Library slots used here: 5 GetName, 6 CreateEffect, 8 product services, 9 frame processor,
    // 10 preset saver.
    EXPECT_STREQ(CallSlot<const char*>(library, 5), "Corvane Tavrin Pro");
    auto* effect = CallSlot<IVideoEffect*>(library, 6, 0u);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(CallSlot<IVideoEffect*>(library, 6, 1u), nullptr);
    // Slots 1 and 2 are AddRef and Release: the count goes from 1 to 2 and back to 1.
    EXPECT_EQ(CallSlot<unsigned long>(effect, 1), 2u);  // AddRef
    EXPECT_EQ(CallSlot<unsigned long>(effect, 2), 1u);  // Release

    EXPECT_STREQ(CallSlot<const char*>(effect, 5), "Tavrin Pro");
    EXPECT_EQ(CallSlot<unsigned>(effect, 6), 0x3E1u);
    EffectParamSetup setup{};
    EXPECT_TRUE(CallSlot<bool>(effect, 7, 1u, &setup));
    EXPECT_STREQ(setup.szName, "Max Frames");
    // Slot 8 takes a host, three frame records and render info; with all of them null it returns
    // false rather than rendering.
    EXPECT_FALSE((CallSlot<bool, IVideoHost*, FrameParams*, FrameParams*, FrameParams*, RenderInfo*>(
        effect, 8, nullptr, nullptr, nullptr, nullptr, nullptr)));
    EXPECT_STREQ(CallSlot<const char*>(effect, 9, 2u), "Fine Tune");
    EffectParam value{};
    EXPECT_TRUE(CallSlot<bool>(effect, 10, 3u, 1u, &value));
    EXPECT_EQ(value.dwRaw[0], 0x3F800000u);

    void* tooltip = nullptr;
    void* unique = nullptr;
    // Slot 0 is QueryInterface, which takes the interface id by pointer at the table level.
    ASSERT_EQ((CallSlot<HRESULT, const _GUID*, void**>(effect, 0, &IID_ParamToolTip, &tooltip)), S_OK);
    ASSERT_EQ((CallSlot<HRESULT, const _GUID*, void**>(effect, 0, &IID_EffectUniqueId, &unique)), S_OK);
    EXPECT_STREQ(CallSlot<const char*>(tooltip, 5, 1u), "Limit how many consecutive frames will be compensated for");
    CallSlot<void>(unique, 5, 4242u);
    EXPECT_EQ(CallSlot<unsigned>(unique, 6), 4242u);
    CallSlot<unsigned long>(tooltip, 2);
    CallSlot<unsigned long>(unique, 2);
    // With both views released, this final Release of the shared count returns 0 and frees the
    // effect.
    EXPECT_EQ(CallSlot<unsigned long>(effect, 2), 0u);

    auto* processor = CallSlot<IFrameProcessor*>(library, 9);
    ASSERT_NE(processor, nullptr);
    // Copy with two null frames is refused.
    EXPECT_FALSE((CallSlot<bool, FrameParams*, FrameParams*>(processor, 5, nullptr, nullptr)));  // Copy
    EXPECT_EQ(CallSlot<unsigned long>(processor, 2), 0u);

    auto* saver = CallSlot<IPresetSaver*>(library, 10);
    ASSERT_NE(saver, nullptr);
    // Load with no library or preset record is refused.
    EXPECT_EQ((CallSlot<int, OpaqueWindowPtr*, IEffectLibrary*, unsigned, CEffectPreset*, char*>(
                  saver, 5, nullptr, nullptr, 0u, nullptr, nullptr)),
              1);
    // Release through slot 2 returns 0, so the saver came from the factory with one reference,
    // like the processor above.
    EXPECT_EQ(CallSlot<unsigned long>(saver, 2), 0u);

    auto* services = CallSlot<IProductServices*>(library, 8);
    ASSERT_NE(services, nullptr);
    HostInfoEx ex;
    // Filled with 0x77 so any write to the record would show.
    std::memset(&ex, 0x77, sizeof ex);
    ex.nSize = 55;  // too small: neither filled nor stored
    CallSlot<void>(services, 19, &ex);
    EXPECT_EQ(ex.nSize, 55u);
    EXPECT_EQ(ex.dwCaps, 0x77777777u);
    // A HostInfo passed by value through slot 14; the call returns true.
    HostInfo info{"SlotHost", "", 0, 9};
    EXPECT_TRUE((CallSlot<bool, HostInfo>(services, 14, info)));  // SetHostInfo
    CallSlot<bool>(services, 9);                                  // KnobsDragVertical: either answer
    CallSlot<bool>(services, 12);                                 // CropOverscan
    void* gpu = nullptr;
    void* statistics = nullptr;
    // The services object also answers for its GPU and statistics interfaces, each query adding a
    // reference released below.
    ASSERT_EQ(services->QueryInterface(IID_ProductServicesGPU, &gpu), S_OK);
    ASSERT_EQ(services->QueryInterface(IID_ProductStatistics, &statistics), S_OK);
    CallSlot<bool>(gpu, 20);  // ForceUseCPU
    const char* names[] = {"Tavrin Pro"};
    // Statistics slot 6 takes the list of effect names and its length; slot 5 takes a name and a
    // frame record, here null.
    CallSlot<void, const char**, int>(statistics, 6, names, 1);                       // SetEffectsList
    CallSlot<void, const char*, FrameParams*>(statistics, 5, "Tavrin Pro", nullptr);  // UpdateUsageStatistics
    static_cast<IUnknown*>(gpu)->Release();
    static_cast<IUnknown*>(statistics)->Release();
    services->Release();
}

}  // namespace
}  // namespace host
