// The preset saver as a host reaches it: from the bundle's library, called by
// table slot (5 Load, 6 Save). The user's answers to the save and open
// panels and the alerts are scripted through the test bundle's one extra
// export; the shipped bundle is checked with its headless default.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "effect_test_support.h"
#include "scripted_ui.h"
#include "support/unprivileged_user.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSaveTitle = "Couldn't save preset";
constexpr const char* kSaveMessage = "An unexpected error occured. Your preset was unable to be saved.";
constexpr const char* kLoadTitle = "Couldn't load preset";
constexpr const char* kLoadMessage = "An unexpected error occured. The preset was unable to be loaded.";
constexpr const char* kMismatchMessage = "The saved preset doesn't match the current version of the effect.";

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A private home and configuration folder for the whole test process, set
// before any bundle is loaded: the panels start in the home folder, and the
// library's services read their settings from the configuration folder.
class TestHome {
public:
    TestHome() {
        std::string pattern = (fs::temp_directory_path() / "tavrin-presets-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_Root = pattern;
        fs::create_directories(Home());
        setenv("HOME", Home().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_Root / "config").c_str(), 1);
    }
    ~TestHome() {
        std::error_code error;
        fs::remove_all(m_Root, error);
    }
    fs::path Home() const { return m_Root / "home"; }

private:
    fs::path m_Root;
};

TestHome& Home() {
    static TestHome home;
    return home;
}

Plugin& ScriptedPlugin() {
    static Plugin* plugin = [] {
        Home();
        auto* p = new Plugin;
        p->Load(TAVRIN_SCRIPTED_BUNDLE_DIR);
        return p;
    }();
    return *plugin;
}

struct Question {
    int kind;
    std::string title, message, button, directory, suggestedName, fileType;
};

// The user: answers each panel with the next scripted path (none: cancel)
// and presses OK in every alert.
struct User {
    std::deque<std::optional<std::string>> answers;
    std::vector<Question> asked;
    std::string chosen;

    static const char* Answer(void* context, const ScriptedQuestion* q) {
        auto* user = static_cast<User*>(context);
        auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
        user->asked.push_back({q->kind, text(q->title), text(q->message), text(q->defaultButton), text(q->directory),
                               text(q->suggestedName), text(q->fileType)});
        if (q->kind == ScriptedAlert) return "OK";
        if (user->answers.empty() || !user->answers.front()) {
            if (!user->answers.empty()) user->answers.pop_front();
            return nullptr;
        }
        user->chosen = *user->answers.front();
        user->answers.pop_front();
        return user->chosen.c_str();
    }

    std::vector<Question> Alerts() const {
        std::vector<Question> alerts;
        for (const Question& q : asked)
            if (q.kind == ScriptedAlert) alerts.push_back(q);
        return alerts;
    }
};

// A record whose every byte is 0xAB, so bytes the saver leaves alone show.
CEffectPreset FilledRecord() {
    CEffectPreset preset;
    std::memset(&preset, 0xAB, sizeof preset);
    return preset;
}

bool SameRecord(const CEffectPreset& a, const CEffectPreset& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class PresetSaver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ScriptedPlugin().Library(), nullptr) << ScriptedPlugin().Error();
        library = ScriptedPlugin().Library();
        script = reinterpret_cast<ScriptUIProc>(ScriptedPlugin().Loader().Symbol(kScriptUIExport));
        ASSERT_NE(script, nullptr);
        script(&User::Answer, &user);
        saver = ComPtr<IPresetSaver>(library->GetPresetSaver());
        ASSERT_TRUE(saver);
    }
    void TearDown() override {
        if (script != nullptr) script(nullptr, nullptr);
        if (saver) {
            EXPECT_EQ(RefCountOf(saver.Get()), 1u);
        }
    }

    int Save(CEffectPreset* preset, std::optional<std::string> path, IEffectLibrary* lib) {
        user.answers = {path};
        return CallSlot<int>(saver.Get(), 6, static_cast<OpaqueWindowPtr*>(nullptr), lib, 0u, preset,
                             static_cast<char*>(nullptr));
    }
    int Save(CEffectPreset* preset, std::optional<std::string> path) { return Save(preset, path, library); }
    int Load(CEffectPreset* preset, std::optional<std::string> path, IEffectLibrary* lib) {
        user.answers = {path};
        return CallSlot<int>(saver.Get(), 5, static_cast<OpaqueWindowPtr*>(nullptr), lib, 0u, preset,
                             static_cast<char*>(nullptr));
    }
    int Load(CEffectPreset* preset, std::optional<std::string> path) { return Load(preset, path, library); }

    // The values of one of the effect's own presets as a host keeps them,
    // named "Mine".
    CEffectPreset OwnPreset() {
        CEffectPreset preset{};
        std::strcpy(preset.szName, "Mine");
        ComPtr<IVideoEffect> effect(library->CreateEffect(0));
        for (EffectParamSetup setup{}; effect->EnumParam(preset.nCount, &setup); setup = EffectParamSetup{}) {
            CEffectPresetParam& entry = preset.Params[preset.nCount];
            entry.nType = setup.nType;
            EXPECT_TRUE(effect->EnumPresetData(3, preset.nCount, &entry.Value));
            ++preset.nCount;
        }
        return preset;
    }

    // The effect's own preset, saved; its text.
    std::string SavedText() {
        CEffectPreset preset = OwnPreset();
        const fs::path file = Home().Home() / "own.fxpunka";
        EXPECT_EQ(Save(&preset, file.string()), 0);
        user.asked.clear();
        return ReadText(file);
    }

    void ExpectOneAlert(const char* title, const char* message) {
        const std::vector<Question> alerts = user.Alerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, title);
        EXPECT_EQ(alerts[0].message, message);
        EXPECT_EQ(alerts[0].button, "OK");
    }

    IEffectLibrary* library = nullptr;
    ScriptUIProc script = nullptr;
    ComPtr<IPresetSaver> saver;
    User user;
};

TEST_F(PresetSaver, CancelInEitherPanelChangesNothing) {
    CEffectPreset preset = FilledRecord();
    const CEffectPreset before = preset;
    EXPECT_EQ(Save(&preset, std::nullopt), 1);
    EXPECT_EQ(Load(&preset, std::nullopt), 1);
    EXPECT_TRUE(SameRecord(preset, before));
    // Each panel starts in the home folder and allows only the effect's type;
    // the save panel suggests a name.
    ASSERT_EQ(user.asked.size(), 2u);
    EXPECT_EQ(user.asked[0].kind, ScriptedSavePanel);
    EXPECT_EQ(user.asked[0].directory, Home().Home().string());
    EXPECT_EQ(user.asked[0].suggestedName, "MyPreset.fxpunka");
    EXPECT_EQ(user.asked[0].fileType, "fxpunka");
    EXPECT_EQ(user.asked[1].kind, ScriptedOpenPanel);
    EXPECT_EQ(user.asked[1].directory, Home().Home().string());
    EXPECT_EQ(user.asked[1].suggestedName, "");
    EXPECT_EQ(user.asked[1].fileType, "fxpunka");

    // Without a library or a record to save there is no panel at all.
    EXPECT_EQ(Save(&preset, "x", nullptr), 1);
    EXPECT_EQ(Save(nullptr, "x"), 1);
    EXPECT_EQ(Load(&preset, "x", nullptr), 1);
    EXPECT_EQ(user.asked.size(), 2u);
    EXPECT_TRUE(SameRecord(preset, before));
}

TEST_F(PresetSaver, SavedPresetLoadsBack) {
    CEffectPreset preset = OwnPreset();
    const fs::path file = Home().Home() / "mine.fxpunka";
    ASSERT_EQ(Save(&preset, file.string()), 0);
    EXPECT_TRUE(user.Alerts().empty());
    // The saver names the library and effect in the record; the preset's own
    // name stays the host's.
    EXPECT_STREQ(preset.szName, "Mine");
    EXPECT_STREQ(preset.szLibraryName, "Corvane Tavrin Pro");
    EXPECT_STREQ(preset.szEffectName, "Tavrin Pro");
    EXPECT_NE(
        ReadText(file).find("<Preset Name=\"Mine\" LibraryName=\"Corvane Tavrin Pro\" EffectName=\"Tavrin Pro\">"),
        std::string::npos);

    CEffectPreset loaded = FilledRecord();
    ASSERT_EQ(Load(&loaded, file.string()), 0);
    EXPECT_TRUE(user.Alerts().empty());
    EXPECT_STREQ(loaded.szName, "Mine");
    EXPECT_STREQ(loaded.szLibraryName, "Corvane Tavrin Pro");
    EXPECT_STREQ(loaded.szEffectName, "Tavrin Pro");
    ASSERT_EQ(loaded.nCount, preset.nCount);
    EXPECT_EQ(std::memcmp(loaded.Params, preset.Params, sizeof(CEffectPresetParam) * preset.nCount), 0);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Line `index` (from 0) of the file's "parameter" elements, with its line feed.
std::string ParameterLine(const std::string& text, int index) {
    size_t at = text.find("    <parameter");
    for (int i = 0; i < index && at != std::string::npos; ++i) at = text.find("    <parameter", at + 1);
    if (at == std::string::npos) return "(none)";
    return text.substr(at, text.find('\n', at) + 1 - at);
}

TEST_F(PresetSaver, PresetsOfAnotherShapeAreRefused) {
    const std::string own = SavedText();
    const std::string second = ParameterLine(own, 1);
    const std::string last = ParameterLine(own, 2);
    ASSERT_NE(second.find("type=\"2\""), std::string::npos) << own;
    const struct {
        const char* what;
        std::string text;
        bool fits;
        int count;  // what the record holds afterwards
    } cases[] = {
        {"own", own, true, 3},
        {"library name case", Replaced(own, "Corvane Tavrin Pro", "Corvane Tavrin pro"), false, 3},
        {"effect name case", Replaced(own, "EffectName=\"Tavrin Pro\"", "EffectName=\"tavrin Pro\""), false, 3},
        {"fewer entries", Replaced(own, last, ""), false, 2},
        {"more entries", Replaced(own, last, last + last), true, 4},
        {"second entry's type", Replaced(own, second, Replaced(second, "type=\"2\"", "type=\"1\"")), false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        user.asked.clear();
        const fs::path file = Home().Home() / "variant.fxpunka";
        WriteText(file, c.text);
        CEffectPreset preset = FilledRecord();
        EXPECT_EQ(Load(&preset, file.string()), c.fits ? 0 : 1);
        if (c.fits) {
            EXPECT_TRUE(user.Alerts().empty());
        } else {
            ExpectOneAlert(kLoadTitle, kMismatchMessage);
        }
        // What was read stays in the record even when it does not fit.
        EXPECT_EQ(preset.nCount, c.count);
    }
}

// A path of exactly `length` bytes in a folder of the home: the last
// component makes up the rest.
fs::path PathOfLength(const std::string& folder, size_t length) {
    const fs::path base = Home().Home() / folder;
    fs::create_directories(base);
    const size_t rest = length - base.string().size() - 1;
    return base / (std::string(rest - 8, 'p') + ".fxpunka");
}

TEST_F(PresetSaver, SaveFailuresShowTheSaveAlert) {
    WriteText(Home().Home() / "plain-file", "x");
    const fs::path atLimit = PathOfLength("long", 254);
    const fs::path overLimit = PathOfLength("long", 255);
    ASSERT_EQ(atLimit.string().size(), 254u);
    const struct {
        const char* what;
        fs::path path;
        int result;
    } cases[] = {
        {"unwritable folder", Home().Home() / "plain-file" / "p.fxpunka", 1},
        {"missing folder", Home().Home() / "missing" / "p.fxpunka", 1},
        {"path over 254 bytes", overLimit, 1},
        {"path of 254 bytes", atLimit, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        user.asked.clear();
        CEffectPreset preset = OwnPreset();
        EXPECT_EQ(Save(&preset, c.path.string()), c.result);
        EXPECT_EQ(fs::exists(c.path), c.result == 0);
        if (c.result != 0) {
            ExpectOneAlert(kSaveTitle, kSaveMessage);
        }
        // The names are set before the file is written.
        EXPECT_STREQ(preset.szEffectName, "Tavrin Pro");
    }
}

// The file's permission bits, owner and group.
std::string OwnershipOf(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return "none";
    std::ostringstream out;
    out << std::oct << (status.st_mode & 07777) << std::dec << " " << status.st_uid << ":" << status.st_gid;
    return out.str();
}

// A preset saved over another keeps the old one's mode and owner; a new one
// is a document like any other (0666 less the umask); one the user could not
// write in place is refused with the save alert and stays as it was.
TEST_F(PresetSaver, SavingOverAPresetKeepsItsModeAndOwnerOrIsRefused) {
    const bool root = geteuid() == 0;
    const std::string owner = root ? "12345:23456" : std::to_string(geteuid()) + ":" + std::to_string(getegid());
    const fs::path shared = Home().Home() / "shared.fxpunka";
    WriteText(shared, "old");
    ASSERT_EQ(chmod(shared.c_str(), 0664), 0);
    if (root) {
        ASSERT_EQ(chown(shared.c_str(), 12345, 23456), 0);
    }
    CEffectPreset preset = OwnPreset();
    EXPECT_EQ(Save(&preset, shared.string()), 0);
    EXPECT_NE(ReadText(shared), "old");
    EXPECT_EQ(OwnershipOf(shared), "664 " + owner);

    const mode_t mask = umask(027);
    const fs::path fresh = Home().Home() / "fresh.fxpunka";
    EXPECT_EQ(Save(&preset, fresh.string()), 0);
    umask(mask);
    EXPECT_EQ(OwnershipOf(fresh), "640 " + std::to_string(geteuid()) + ":" + std::to_string(getegid()));
    EXPECT_TRUE(user.Alerts().empty());

    const fs::path folder = Home().Home() / "open-folder";
    test_support::OpenToEveryone(Home().Home().parent_path(), folder);
    const fs::path protectedFile = folder / "protected.fxpunka";
    WriteText(protectedFile, "old");
    ASSERT_EQ(chmod(protectedFile.c_str(), 0444), 0);
    if (root) {
        ASSERT_EQ(chown(protectedFile.c_str(), test_support::kUnprivilegedId, test_support::kUnprivilegedId), 0);
    }
    user.asked.clear();
    const std::string wrong = test_support::AsUnprivilegedUser([&]() -> std::string {
        std::string what;
        if (Save(&preset, protectedFile.string()) != 1) what += "saved; ";
        const std::vector<Question> alerts = user.Alerts();
        if (alerts.size() != 1 || alerts[0].title != kSaveTitle || alerts[0].message != kSaveMessage)
            what += "not the save alert; ";
        if (ReadText(protectedFile) != "old") what += "replaced; ";
        return what;
    });
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(OwnershipOf(protectedFile).substr(0, 4), "444 ");
}

TEST_F(PresetSaver, LoadFailuresShowTheLoadAlertAndKeepTheRecord) {
    const std::string own = SavedText();
    std::string nested = "<Preset><parameter type=\"2\">";
    for (int i = 0; i < 100000; ++i) nested += "<a>";
    std::string binary;
    for (int i = 0; i < 3000; ++i) binary.push_back(static_cast<char>((i * 7919) & 0xFF));
    const fs::path atLimit = PathOfLength("long-load", 254);
    const fs::path overLimit = PathOfLength("long-load", 255);
    WriteText(atLimit, own);
    WriteText(overLimit, own);
    fs::create_directories(Home().Home() / "a-folder.fxpunka");

    const struct {
        const char* what;
        fs::path path;
        std::string text;  // written to `path` unless empty
        int result;
    } cases[] = {
        {"missing file", Home().Home() / "missing.fxpunka", "", 1},
        {"a folder", Home().Home() / "a-folder.fxpunka", "", 1},
        {"not XML", Home().Home() / "bad.fxpunka", "not a preset at all", 1},
        {"other root", Home().Home() / "bad.fxpunka", "<Presets><parameter type=\"2\"/></Presets>", 1},
        {"truncated before the root", Home().Home() / "bad.fxpunka", own.substr(0, own.find("<Preset") + 4), 1},
        {"huge", Home().Home() / "bad.fxpunka", own + std::string(70000, ' '), 1},
        {"deeply nested", Home().Home() / "bad.fxpunka", nested, 1},
        {"binary", Home().Home() / "bad.fxpunka", binary, 1},
        {"path over 254 bytes", overLimit, "", 1},
        {"path of 254 bytes", atLimit, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        user.asked.clear();
        if (!c.text.empty()) WriteText(c.path, c.text);
        CEffectPreset preset = FilledRecord();
        const CEffectPreset before = preset;
        EXPECT_EQ(Load(&preset, c.path.string()), c.result);
        if (c.result != 0) {
            ExpectOneAlert(kLoadTitle, kLoadMessage);
            EXPECT_TRUE(SameRecord(preset, before));
        }
    }

    // Without a record the panel is still shown, then the load alert.
    user.asked.clear();
    EXPECT_EQ(Load(nullptr, (Home().Home() / "own.fxpunka").string()), 1);
    ASSERT_EQ(user.asked.size(), 2u);
    EXPECT_EQ(user.asked[0].kind, ScriptedOpenPanel);
    ExpectOneAlert(kLoadTitle, kLoadMessage);
}

// The shipped bundle, with no display and nobody to answer: each panel is
// cancelled with one line on standard error.
TEST(PresetSaverHeadless, PanelsCancelWithOneLine) {
    Home();
    ASSERT_NE(TestPlugin().Library(), nullptr) << TestPlugin().Error();
    ComPtr<IPresetSaver> saver(TestPlugin().Library()->GetPresetSaver());
    ASSERT_TRUE(saver);
    CEffectPreset preset = FilledRecord();
    const CEffectPreset before = preset;
    const struct {
        int slot;
        std::string line;
    } cases[] = {
        {6, "[save panel, no display: cancelled] MyPreset.fxpunka, type fxpunka, in " + Home().Home().string() + "\n"},
        {5, "[open panel, no display: cancelled] type fxpunka, in " + Home().Home().string() + "\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(CallSlot<int>(saver.Get(), c.slot, static_cast<OpaqueWindowPtr*>(nullptr), TestPlugin().Library(), 0u,
                                &preset, static_cast<char*>(nullptr)),
                  1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
    EXPECT_TRUE(SameRecord(preset, before));
}

}  // namespace
}  // namespace host
