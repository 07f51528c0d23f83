// The information window as a host opens it: InfoDialog and its options
// called through the services' table by slot number, the window model read
// back and OK pressed through the bundle's window-model probe, and the
// settings it wrote found in a temporary configuration folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "effect_test_support.h"
#include "services/window_probe.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Matched as the window's quoted title in the description and passed to ClickControl, so it must
// equal the window's title exactly.
const char* const kTitle = "Corvane Tavrin Pro for Mac";

class InfoDialogThroughBundle : public ::testing::Test {
protected:
    // mkdtemp makes a unique folder, and XDG_CONFIG_HOME is pointed at it so the settings OK
    // writes land there. The previous value is kept for TearDown.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavrin-info-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Config = pattern;
        const char* previous = getenv("XDG_CONFIG_HOME");
        m_bHadConfig = previous != nullptr;
        if (m_bHadConfig) m_PreviousConfig = previous;
        setenv("XDG_CONFIG_HOME", m_Config.c_str(), 1);

        ASSERT_NE(TestPlugin().Library(), nullptr) << TestPlugin().Error();
        m_pServices = TestPlugin().Library()->GetProductServices();
        ASSERT_NE(m_pServices, nullptr);
        void* probe = nullptr;
        // The probe comes from the same services object through QueryInterface; without it no
        // window can be read or clicked.
        ASSERT_EQ(m_pServices->QueryInterface(IID_WindowModelProbe, &probe), S_OK);
        m_pProbe = static_cast<IWindowModelProbe*>(probe);
    }
    // Cancel closes any window a test left open. SetOptions is called with every bit and clear
    // false so that rows a test cleared don't carry over into later tests.
    void TearDown() override {
        if (m_pProbe != nullptr) {
            m_pProbe->ClickControl(kTitle, "cancelButton");
            SetOptions(0xFFFFFFFFu, false);
        }
        if (m_pServices != nullptr) m_pServices->Release();
        if (m_bHadConfig) {
            setenv("XDG_CONFIG_HOME", m_PreviousConfig.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        // The error_code overload keeps a failed removal from throwing in TearDown.
        std::error_code error;
        fs::remove_all(m_Config, error);
    }

    // IProductServices slots: 8 InfoDialog(parent, flag), 9 KnobsDragVertical,
    // 13 SetInfoDialogOptions, 17 InfoDialog(effect, parent, flag).
    void InfoDialog(bool flag) { CallSlot<void>(m_pServices, 8, static_cast<OpaqueWindowPtr*>(nullptr), flag); }
    // Slot 17 takes the effect name ahead of the parent window; the later tests pass a null name
    // here too.
    void InfoDialog(const char* effect, bool flag) {
        CallSlot<void>(m_pServices, 17, effect, static_cast<OpaqueWindowPtr*>(nullptr), flag);
    }
    void SetOptions(unsigned mask, bool clear) { CallSlot<void>(m_pServices, 13, mask, clear); }
    bool KnobsDragVertical() { return CallSlot<bool>(m_pServices, 9); }

    // Asked first with no buffer to get the length, then again with room for the terminating null,
    // which resize drops.
    std::string Describe() {
        const int length = m_pProbe->DescribeWindows(nullptr, 0);
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        EXPECT_EQ(m_pProbe->DescribeWindows(text.data(), length + 1), length);
        text.resize(static_cast<std::size_t>(length));
        return text;
    }
    // The lines of the window titled kTitle: its own and its controls'.
    std::vector<std::string> InfoWindows() {
        // A line starting "window " opens a block. Only blocks whose title is exactly kTitle in
        // quotes are kept, and each following line is appended to that block until the next window
        // line.
        std::vector<std::string> windows;
        std::istringstream lines(Describe());
        std::string line;
        bool inside = false;
        while (std::getline(lines, line)) {
            if (line.rfind("window ", 0) == 0) {
                inside = line.rfind(std::string("window \"") + kTitle + "\"", 0) == 0;
                if (inside) windows.push_back(line + "\n");
            } else if (inside) {
                windows.back() += line + "\n";
            }
        }
        return windows;
    }
    // Finds the quoted outlet, then the first "hidden=" after it. An outlet absent from the text
    // counts as not hidden.
    static bool Hidden(const std::string& window, const std::string& outlet) {
        const std::size_t at = window.find("\"" + outlet + "\"");
        return at != std::string::npos && window.compare(window.find("hidden=", at), 10, "hidden=yes") == 0;
    }

    // Temporary configuration folder, removed in TearDown.
    fs::path m_Config;
    std::string m_PreviousConfig;
    bool m_bHadConfig = false;
    IProductServices* m_pServices = nullptr;
    IWindowModelProbe* m_pProbe = nullptr;
};

TEST_F(InfoDialogThroughBundle, ShowsOneWindowWithTheRowsAsked) {
    // Mask 0x22 with clear true hides the two rows checked as hidden below; the other rows stay
    // shown.
    SetOptions(0x22, true);  // no overscan and no graphics rows
    InfoDialog("Tavrin Pro", false);
    std::vector<std::string> windows = InfoWindows();
    ASSERT_EQ(windows.size(), 1u) << Describe();
    EXPECT_NE(windows[0].find("visible=yes"), std::string::npos) << windows[0];
    EXPECT_NE(windows[0].find("text=\"Version 3.0 Build "), std::string::npos) << windows[0];
    EXPECT_FALSE(Hidden(windows[0], "knobsButton"));
    EXPECT_FALSE(Hidden(windows[0], "optionsLabel"));
    EXPECT_TRUE(Hidden(windows[0], "cropButton"));
    EXPECT_TRUE(Hidden(windows[0], "gpuForThisButton"));
    EXPECT_FALSE(Hidden(windows[0], "updateButton"));

    // A second InfoDialog replaces the window; the flag hides the knob row.
    InfoDialog(true);
    // Still exactly one window titled kTitle, so the earlier one was not kept beside the new one.
    windows = InfoWindows();
    ASSERT_EQ(windows.size(), 1u) << Describe();
    EXPECT_TRUE(Hidden(windows[0], "knobsButton"));
    EXPECT_TRUE(Hidden(windows[0], "optionsLabel"));
}

TEST_F(InfoDialogThroughBundle, OkWritesTheSettings) {
    InfoDialog(nullptr, false);
    // The setting is read before the click so the check works whichever way it starts.
    const bool before = KnobsDragVertical();
    ASSERT_TRUE(m_pProbe->ClickControl(kTitle, "knobsButton"));
    ASSERT_TRUE(m_pProbe->ClickControl(kTitle, "okButton"));
    EXPECT_EQ(KnobsDragVertical(), !before);
    std::vector<std::string> windows = InfoWindows();
    ASSERT_EQ(windows.size(), 1u);
    // The closed window stays in the description, only marked visible=no.
    EXPECT_NE(windows[0].find("visible=no"), std::string::npos);
    EXPECT_FALSE(m_pProbe->ClickControl(kTitle, "okButton"));  // the window is closed

    // The file sits under the temporary configuration folder from SetUp; the expected text is the
    // value after the click.
    std::ifstream file(m_Config / "corvane-preferences" / "com.corvane.common.plist");
    std::stringstream text;
    text << file.rdbuf();
    const std::string expected = std::string("<key>Knobs Drag Vertical</key>\n\t<string>") + (before ? "no" : "yes");
    EXPECT_NE(text.str().find(expected), std::string::npos) << text.str();

    // Put the setting back as it was for later tests of this process.
    InfoDialog(nullptr, false);
    // The same toggle and OK, undoing the first.
    m_pProbe->ClickControl(kTitle, "knobsButton");
    m_pProbe->ClickControl(kTitle, "okButton");
    EXPECT_EQ(KnobsDragVertical(), before);
}

TEST_F(InfoDialogThroughBundle, ProbeRefusesWhatIsNotThere) {
    EXPECT_FALSE(m_pProbe->ClickControl("No such window", "okButton"));
    EXPECT_FALSE(m_pProbe->ClickControl(nullptr, nullptr));
    InfoDialog(nullptr, false);
    EXPECT_FALSE(m_pProbe->ClickControl(kTitle, "noSuchOutlet"));
    char small[8];
    // With an 8-byte buffer the probe still returns the full length, and the buffer holds the
    // first 7 characters plus a terminating null.
    const int length = m_pProbe->DescribeWindows(small, sizeof small);
    EXPECT_GT(length, 8);
    EXPECT_EQ(std::string(small), std::string("window ").substr(0, 7));
}

}  // namespace
}  // namespace host
