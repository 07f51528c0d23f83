// The preset panels on a real desktop, used as a person uses them: the
// bundle loaded with dlopen, the preset saver called by slot (5 Load, 6 Save)
// and the names typed with xdotool into the panels on a private X server.
// Each scenario runs in a child process, since the bundle chooses its
// display once per process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_support.h"
#include "effect_test_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace desktop_test;

const char* const kOldContent = "the preset the user already has\n";

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Focuses the window and runs the xdotool commands in it (each word one
// argument; "type" takes every word after it, so it comes last).
bool TypeInto(const std::string& title, std::vector<std::string> commands) {
    // The display helper runs the panel; the asking thread sleeps meanwhile,
    // and the host has no loop to pump.
    const std::string id = WaitForWindow(title, [] {});
    if (id.empty()) return false;
    std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", id, "sleep", "0.4"};
    argv.insert(argv.end(), commands.begin(), commands.end());
    RunTool(argv);
    return true;
}

// The bundle of this build on the X server, with the panels starting in a
// home of the test's own that holds an existing preset and a text file.
class DesktopPresetPanels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
        if (!m_Server.Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << m_Server.Why();
        std::string root = (fs::temp_directory_path() / "tavrin-panels-XXXXXX").string();
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        m_Root = root;
        fs::create_directories(Home());
        std::ofstream(Home() / "flash-fix.fxpunka", std::ios::binary) << kOldContent;
        std::ofstream(Home() / "readme.txt", std::ios::binary) << "not a preset\n";
    }
    void TearDown() override {
        std::error_code error;
        if (!m_Root.empty()) fs::remove_all(m_Root, error);
    }
    fs::path Home() const { return m_Root / "home"; }

    // Runs `body` in a child with the saver of a freshly loaded bundle.
    ChildResult Run(const std::function<std::string(IPresetSaver*, IEffectLibrary*)>& body) {
        return RunInChild(
            [&]() -> std::string {
                setenv("DISPLAY", m_Server.Name().c_str(), 1);
                unsetenv("WAYLAND_DISPLAY");
                setenv("HOME", Home().c_str(), 1);
                setenv("XDG_CONFIG_HOME", (m_Root / "config").c_str(), 1);
                setenv("GSETTINGS_BACKEND", "memory", 1);  // the panels keep no settings
                Plugin plugin;
                CHILD_CHECK(plugin.Load(TAVRIN_BUNDLE_DIR));
                ComPtr<IPresetSaver> saver(plugin.Library()->GetPresetSaver());
                CHILD_CHECK(saver);
                return body(saver.Get(), plugin.Library());
            },
            40);
    }

    XvfbServer m_Server;
    fs::path m_Root;
};

// A record holding the effect's parameters at their defaults, as a host fills it.
CEffectPreset RecordOf(IEffectLibrary* library) {
    CEffectPreset preset{};
    ComPtr<IVideoEffect> effect(library->CreateEffect(0));
    EffectParamSetup setup{};
    for (unsigned i = 0; effect && preset.nCount < kPresetMaxParams && effect->EnumParam(i, &setup); ++i)
        preset.Params[preset.nCount++] = CEffectPresetParam{setup.Default, setup.nType};
    return preset;
}

int Save(IPresetSaver* saver, IEffectLibrary* library, CEffectPreset& preset) {
    return CallSlot<int>(saver, 6, static_cast<OpaqueWindowPtr*>(nullptr), library, 0u, &preset,
                         static_cast<char*>(nullptr));
}

int Load(IPresetSaver* saver, IEffectLibrary* library, CEffectPreset& preset) {
    return CallSlot<int>(saver, 5, static_cast<OpaqueWindowPtr*>(nullptr), library, 0u, &preset,
                         static_cast<char*>(nullptr));
}

}  // namespace

// A name typed without its type that, with the type, names an existing
// preset: the panel asks before replacing it. No keeps the file (and the
// panel open, so the user can pick another name); yes replaces it.
TEST_F(DesktopPresetPanels, SavingOverAPresetTypedWithoutItsTypeAsksFirst) {
    const struct {
        const char* answer;  // the key pressed in the question
        bool replaced;
    } cases[] = {{"Escape", false}, {"Return", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        std::ofstream(Home() / "flash-fix.fxpunka", std::ios::binary) << kOldContent;
        const ChildResult result = Run([&](IPresetSaver* saver, IEffectLibrary* library) -> std::string {
            bool asked = false, panelStayed = false;
            std::thread person([&] {
                TypeInto("Save", {"key", "ctrl+a", "type", "--delay", "20", "flash-fix"});
                TypeInto("Save", {"key", "Return"});
                asked = TypeInto("Replace File", {"key", c.answer});
                if (c.replaced) return;
                panelStayed = TypeInto("Save", {"key", "Escape"});
            });
            CEffectPreset preset = RecordOf(library);
            const int saved = Save(saver, library, preset);
            person.join();
            CHILD_CHECK(asked);
            CHILD_CHECK(saved == (c.replaced ? 0 : 1));
            CHILD_CHECK(c.replaced || panelStayed);
            return {};
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
        const std::string content = ReadText(Home() / "flash-fix.fxpunka");
        if (c.replaced)
            EXPECT_NE(content.find("<Preset"), std::string::npos) << content;
        else
            EXPECT_EQ(content, kOldContent);
        EXPECT_FALSE(fs::exists(Home() / "flash-fix")) << "the name as typed was written";
    }
}

// A file of another type typed into the open panel's location field is
// refused inside the panel, which stays open; the preset chosen next loads.
TEST_F(DesktopPresetPanels, OpenPanelRefusesAFileOfAnotherType) {
    const ChildResult result = Run([&](IPresetSaver* saver, IEffectLibrary* library) -> std::string {
        // A preset of this effect to load in the end, saved through the panel.
        std::thread person([&] {
            TypeInto("Save", {"key", "ctrl+a", "type", "--delay", "20", "good.fxpunka"});
            TypeInto("Save", {"key", "Return"});
        });
        CEffectPreset preset = RecordOf(library);
        const int saved = Save(saver, library, preset);
        person.join();
        CHILD_CHECK(saved == 0);

        bool stayedOpen = false;
        person = std::thread([&] {
            TypeInto("Open", {"key", "ctrl+l", "type", "--delay", "20", "readme.txt"});
            TypeInto("Open", {"key", "Return"});
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            stayedOpen = !MappedWindowsTitled("Open").empty();
            if (!stayedOpen) return;
            TypeInto("Open", {"key", "ctrl+a", "type", "--delay", "20", "good.fxpunka"});
            TypeInto("Open", {"key", "Return"});
        });
        CEffectPreset loaded{};
        const int answer = Load(saver, library, loaded);
        person.join();
        CHILD_CHECK(stayedOpen);
        CHILD_CHECK(answer == 0);
        CHILD_CHECK(std::string(loaded.szEffectName) == "Tavrin Pro");
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

}  // namespace host
