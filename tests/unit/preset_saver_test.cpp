// The preset saver against a library and effect of the test's own: file
// types, the checks that need no real effect, and a save whose effect
// cannot be created. The saver with the real effect, by table slot through
// the bundle, is in the host tests.
#include "common/preset_saver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/preset_serializer.h"
#include "platform/alert.h"
#include "platform/file_panel.h"
#include "services_test_fixture.h"

namespace {

namespace fs = std::filesystem;

// Stands in for an effect: the constructor and destructor raise and lower the library's live
// counter, so a test can check that every effect created was also destroyed. EnumParam reports one
// parameter per entry of m_Types and returns false past the last one.
class FakeEffect final : public IVideoEffect {
public:
    FakeEffect(std::vector<int> types, int& live) : m_Types(std::move(types)), m_Live(live) { ++m_Live; }
    ~FakeEffect() override { --m_Live; }
    HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
    unsigned long AddRef() override { return ++m_nRef; }
    // At zero the effect deletes itself, and its destructor lowers the live counter. One Release
    // per created effect therefore brings m_nLiveEffects back to 0.
    unsigned long Release() override {
        if (--m_nRef == 0) {
            delete this;
            return 0;
        }
        return m_nRef;
    }
    const char* GetName() override { return "Fx"; }
    unsigned GetCaps() override { return 0; }
    // Only nType is filled in, and every other field of setup keeps what the caller put there.
    bool EnumParam(unsigned index, EffectParamSetup* setup) override {
        if (index >= m_Types.size()) return false;
        setup->nType = m_Types[index];
        return true;
    }
    bool Render(IVideoHost*, FrameParams*, FrameParams*, FrameParams*, RenderInfo*) override { return false; }
    const char* EnumPreset(unsigned) override { return nullptr; }
    bool EnumPresetData(unsigned, unsigned, EffectParam*) override { return false; }

private:
    std::vector<int> m_Types;
    // Points at the creating library's counter, so the library must outlive each of its effects.
    int& m_Live;
    // Starts at 1 because the creator holds the first reference, so a single Release destroys the
    // effect.
    unsigned long m_nRef = 1;
};

// AddRef and Release return constants and never delete, so an instance on the stack is fine. Only
// index 0 creates an effect, and any other index returns nullptr, which the tests use as an effect
// that cannot be created.
class FakeLibrary final : public IEffectLibrary {
public:
    HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
    unsigned long AddRef() override { return 2; }
    unsigned long Release() override { return 1; }
    const char* GetName() override { return "Lib"; }
    IVideoEffect* CreateEffect(unsigned index) override {
        // Each effect copies m_Types when it is created, so changing m_Types later affects only
        // effects created after the change.
        return index == 0 ? new FakeEffect(m_Types, m_nLiveEffects) : nullptr;
    }
    void OpenHelp(OpaqueWindowPtr*, unsigned) override {}
    IProductServices* GetProductServices() override { return nullptr; }
    IFrameProcessor* GetFrameProcessor() override { return nullptr; }
    IPresetSaver* GetPresetSaver() override { return nullptr; }

    std::vector<int> m_Types;
    int m_nLiveEffects = 0;
};

// Starts from a zeroed record and adds one entry per type. A count of 0 or more then overrides
// nCount: types {2, 2, 4} with count 2 keep the third type stored, but it lies past the count.
CEffectPreset RecordFor(const char* library, const char* effect, std::vector<int> types, int count = -1) {
    CEffectPreset preset{};
    CopyPresetName(preset.szLibraryName, library);
    CopyPresetName(preset.szEffectName, effect);
    for (int type : types) preset.Params[preset.nCount++].nType = type;
    if (count >= 0) preset.nCount = count;
    return preset;
}

TEST(PresetSaver, FileTypes) {
    const struct {
        const char* library;
        unsigned effect;
        const char* extension;
    } cases[] = {
        {nullptr, 0, "prs"},
        {"Corvane Tavrin Pro", 0, "fxpunka"},
        {"Corvane Tavrin Pro", 1, "fxpunkb"},
        {"Corvane Tavrin Pro", 2, "fxpunkc"},
        {"", 25, "fxpunkz"},
    };
    for (const auto& c : cases) {
        char extension[20];
        // Filling the buffer with 'x' first means an extension written without its terminating NUL
        // leaves trailing 'x's, and the comparison fails.
        std::memset(extension, 'x', sizeof extension);
        CPresetSaver::GetEffectExtension(c.library, c.effect, extension);
        EXPECT_STREQ(extension, c.extension) << c.effect;
    }
    // Passes only if the call returns without a crash; there is nothing to compare.
    CPresetSaver::GetEffectExtension("Lib", 0, nullptr);  // nothing to write to
}

// A record fits only when its library and effect names match exactly, including case and length,
// and its first entries cover each type the effect enumerates. Entries beyond those types do not
// matter.
TEST(PresetSaver, ValidateAgainstTheEffect) {
    FakeLibrary library;
    library.m_Types = {2, 2, 4};
    const struct {
        const char* what;
        CEffectPreset preset;
        bool fits;
    } cases[] = {
        {"own", RecordFor("Lib", "Fx", {2, 2, 4}), true},
        {"more entries", RecordFor("Lib", "Fx", {2, 2, 4, 1}), true},
        {"fewer entries", RecordFor("Lib", "Fx", {2, 2}), false},
        {"entry past the count", RecordFor("Lib", "Fx", {2, 2, 4}, 2), false},
        {"third type", RecordFor("Lib", "Fx", {2, 2, 1}), false},
        {"library case", RecordFor("lib", "Fx", {2, 2, 4}), false},
        {"effect case", RecordFor("Lib", "FX", {2, 2, 4}), false},
        {"effect name longer", RecordFor("Lib", "Fx ", {2, 2, 4}), false},
    };
    for (const auto& c : cases) {
        CEffectPreset preset = c.preset;
        EXPECT_EQ(CPresetSaver::ValidatePreset(&library, 0, &preset), c.fits) << c.what;
    }
    // A count the record cannot hold is read as full, never past its end.
    CEffectPreset full = RecordFor("Lib", "Fx", std::vector<int>(100, 2));
    // The record really holds 100 entries, so asking for 101 types fails while 100 types passes.
    full.nCount = 100000;
    library.m_Types = std::vector<int>(101, 2);
    EXPECT_FALSE(CPresetSaver::ValidatePreset(&library, 0, &full));
    library.m_Types = std::vector<int>(100, 2);
    EXPECT_TRUE(CPresetSaver::ValidatePreset(&library, 0, &full));

    CEffectPreset own = RecordFor("Lib", "Fx", {2, 2, 4});
    EXPECT_FALSE(CPresetSaver::ValidatePreset(&library, 1, &own));  // no such effect
    EXPECT_FALSE(CPresetSaver::ValidatePreset(&library, 0, nullptr));
    // Without a library, a record that names a library and an effect passes, while one whose names
    // are empty fails.
    CEffectPreset none = RecordFor("", "", {});
    EXPECT_FALSE(CPresetSaver::ValidatePreset(nullptr, 0, &none));
    EXPECT_TRUE(CPresetSaver::ValidatePreset(nullptr, 0, &own));
    // Every effect the checks above created has been released again.
    EXPECT_EQ(library.m_nLiveEffects, 0);
}

// A save whose effect cannot be created writes nothing; one whose effect
// can be is written. Either way no effect the saver created stays alive.
TEST(PresetSaver, SaveWritesOnlyWithTheEffectAndLeavesNoneAlive) {
    services_test::TempFolder temp;
    FakeLibrary library;
    fs::path file;
    std::vector<platform::Alert> alerts;
    // Records each alert and answers with the default, so a failed save shows up here without a
    // display.
    platform::ScopedAlertResponder alertResponder([&](const platform::Alert& alert) {
        alerts.push_back(alert);
        return platform::AlertResponse::Default;
    });
    // Always confirms. The path is captured by reference, so each case's path is the one returned.
    platform::ScopedFilePanelResponder panelResponder([&](const platform::FilePanel&) {
        return platform::FilePanelAnswer{true, file.string()};
    });
    const struct {
        unsigned effect;
        int result;
        const char* effectName;
    } cases[] = {
        {1, 1, ""},    // no such effect
        {0, 0, "Fx"},  // saved
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect);
        // Each case has its own file, so a file written by one case cannot satisfy the other
        // case's exists check.
        file = temp.Root() / (std::to_string(c.effect) + ".fxp");
        alerts.clear();
        // The names start as "old". The checks below show that the library name is set to "Lib" in
        // both cases, while the effect name is set only when the effect can be created.
        CEffectPreset preset = RecordFor("old", "old", {2});
        CPresetSaver saver;
        // Returns 1 when the effect cannot be created and 0 when the preset is written.
        EXPECT_EQ(saver.Save(nullptr, &library, c.effect, &preset, nullptr), c.result);
        EXPECT_EQ(fs::exists(file), c.result == 0);
        ASSERT_EQ(alerts.size(), c.result == 0 ? 0u : 1u);
        if (c.result != 0) {
            EXPECT_EQ(alerts[0].header, "Couldn't save preset");
        }
        EXPECT_STREQ(preset.szLibraryName, "Lib");
        EXPECT_STREQ(preset.szEffectName, c.effectName);
        EXPECT_EQ(library.m_nLiveEffects, 0);
    }
}

// A panel that was not confirmed is a cancel, whatever path it carries.
TEST(PresetSaver, UnconfirmedPanelIsACancel) {
    services_test::TempFolder temp;
    FakeLibrary library;
    library.m_Types = {1};
    const fs::path file = temp.Root() / "p.fxpunka";
    CEffectPreset saved = RecordFor("Lib", "Fx", {1});
    // The file is a valid preset for this effect, so Load would succeed if the unconfirmed answer
    // were taken.
    ASSERT_TRUE(CPresetSerializer::Save(file.c_str(), &saved));
    int alerts = 0;
    platform::ScopedAlertResponder alertResponder([&](const platform::Alert&) {
        ++alerts;
        return platform::AlertResponse::Default;
    });
    platform::ScopedFilePanelResponder panelResponder([&](const platform::FilePanel&) {
        // Not confirmed, yet carrying the path of a real preset.
        return platform::FilePanelAnswer{false, file.string()};
    });
    CPresetSaver saver;
    CEffectPreset preset = RecordFor("old", "old", {2});
    const CEffectPreset before = preset;
    EXPECT_EQ(saver.Load(nullptr, &library, 0, &preset, nullptr), 1);
    EXPECT_EQ(saver.Save(nullptr, &library, 0, &preset, nullptr), 1);
    // Neither the failed Load nor the failed Save changed a byte of the record.
    EXPECT_EQ(std::memcmp(&preset, &before, sizeof preset), 0);
    EXPECT_EQ(alerts, 0);
}

// With no display, RunFilePanel prints one line to stderr, returns not confirmed and an empty
// path. When the default name is empty, that part of the line is left out.
TEST(FilePanel, HeadlessDefaultCancelsWithOneLine) {
    const struct {
        platform::FilePanel panel;
        const char* line;
    } cases[] = {
        {{platform::FilePanelKind::Save, "/home/u", "MyPreset.fxpunka", "fxpunka"},
         "[save panel, no display: cancelled] MyPreset.fxpunka, type fxpunka, in /home/u\n"},
        {{platform::FilePanelKind::Open, "/home/u", "", "fxpunka"},
         "[open panel, no display: cancelled] type fxpunka, in /home/u\n"},
    };
    for (const auto& c : cases) {
        // Uses gtest's internal capture, which holds everything written to stderr until
        // GetCapturedStderr.
        testing::internal::CaptureStderr();
        const platform::FilePanelAnswer answer = platform::RunFilePanel(c.panel);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_FALSE(answer.ok);
        EXPECT_TRUE(answer.path.empty());
    }
}

}  // namespace
