// The information window on the headless display: its texts and options,
// the rows the options hide and the window's collapse, and its actions.
#include "services/info_window.h"

#include <gtest/gtest.h>

#include <set>

#include "services/window_controller.h"
#include "window_services_fixture.h"

namespace {

using window_test::RegisteredHost;
using window_test::WindowServicesFixture;

class InfoWindowTest : public WindowServicesFixture {
protected:
    void SetUp() override {
        WindowServicesFixture::SetUp();
        MakeBundle();
    }

    QxInfoWindowControllerV3* Controller() {
        CWindowController* owner = m_Services.GetInfoWindow();
        return owner != nullptr ? dynamic_cast<QxInfoWindowControllerV3*>(owner->Controller()) : nullptr;
    }
    platform::Window& Window() { return *Controller()->window(); }
    platform::Control& Outlet(const char* name) { return *Window().Find(name); }

    std::set<std::string> HiddenOutlets() {
        std::set<std::string> hidden;
        for (const platform::Control& control : Window().controls) {
            if (control.hidden) hidden.insert(control.outlet);
        }
        return hidden;
    }

    void PressOk() { ASSERT_TRUE(Window().Click(Outlet("okButton"))); }
    std::string Setting(const char* domain, const char* key) {
        char value[64] = {};
        return m_Services.GetRegistryKey(domain, key, value, sizeof value) ? value : "(none)";
    }
};

TEST_F(InfoWindowTest, ShowsProductVersionAndOptionTexts) {
    m_Services.InfoDialog(nullptr, false);
    ASSERT_NE(Controller(), nullptr);
    platform::Window& window = Window();
    EXPECT_TRUE(window.IsVisible());
    EXPECT_EQ(window.title, kProductName);
    EXPECT_EQ(Outlet("productLabel").text, kProductName);
    EXPECT_EQ(Outlet("versionLabel").text, "Version 3.0 Build 141105");
    EXPECT_EQ(Outlet("copyrightLabel").text, "(c) Corvane");
    EXPECT_EQ(Outlet("optionsLabel").text, "Options");
    EXPECT_EQ(Outlet("knobsButton").text, "Up / Down mouse control of circular knobs");
    EXPECT_EQ(Outlet("cropButton").text, "Crop Overscan");
    EXPECT_EQ(Outlet("gpuForThisButton").text, "Disable GPU for this product");
    EXPECT_EQ(Outlet("gpuForAllButton").text, "Disable GPU for all products");
    EXPECT_EQ(Outlet("gpuDetailsButton").text, "GPU Details...");
    EXPECT_EQ(Outlet("okButton").text, "OK");
    EXPECT_EQ(Outlet("cancelButton").text, "Cancel");
    EXPECT_EQ(Outlet("helpButton").text, "Help");
    EXPECT_EQ(window.defaultButton, "okButton");
    EXPECT_NE(Outlet("logoButton").image.find("logo.png"), std::string::npos);
    // Centred on the display's screen.
    EXPECT_EQ(window.frame, (platform::Rect{(1920 - 480) / 2.0, (1080 - 330) / 2.0, 480, 330}));
    EXPECT_EQ(m_Display.calls, std::vector<std::string>{std::string("show ") + kProductName});
}

TEST_F(InfoWindowTest, CopyrightWithoutATextShowsItsItem) {
    m_Version.pCopyRight = nullptr;
    m_Services.SetProductInfo(nullptr, &m_Version);
    m_Services.InfoDialog(nullptr, false);
    EXPECT_EQ(Outlet("copyrightLabel").text, "Copyright");
}

TEST_F(InfoWindowTest, CheckBoxesStartFromTheSettings) {
    // The forced-processor settings are read again when the window opens.
    m_Services.SetDragVertical(true);
    m_Services.SetCropOverscan(false);
    m_Services.SetRegistryKey("Common", "Forced CPU", "yes");
    m_Services.SetRegistryKey(kProductName, "Forced CPU", "no");
    m_Services.InfoDialog(nullptr, false);
    EXPECT_EQ(Outlet("knobsButton").state, platform::kStateOn);
    EXPECT_EQ(Outlet("cropButton").state, platform::kStateOff);
    EXPECT_EQ(Outlet("gpuForThisButton").state, platform::kStateOff);
    EXPECT_EQ(Outlet("gpuForAllButton").state, platform::kStateOn);
}

TEST_F(InfoWindowTest, DetailsButtonNeedsAHost) {
    m_Services.InfoDialog(nullptr, false);
    EXPECT_FALSE(Outlet("gpuDetailsButton").enabled);
    RegisteredHost registered(m_Services);
    m_Services.InfoDialog(nullptr, false);
    EXPECT_TRUE(Outlet("gpuDetailsButton").enabled);
}

// The rows each option set hides and the height the window keeps. The
// layout bands: update text 30 and button 36, each graphics check box 24,
// knobs 26, overscan 24, options heading 30.
TEST_F(InfoWindowTest, OptionsHideRowsAndCollapseTheWindow) {
    const std::set<std::string> gpu{"gpuDetailsButton", "gpuForThisButton", "gpuForAllButton"};
    auto with = [](std::set<std::string> a, const std::set<std::string>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        bool flag;
        unsigned clear;  // public bits cleared
        std::set<std::string> hidden;
        double height;
    } cases[] = {
        {"everything", false, 0, {}, 330},
        {"other bits have no effect", false, 0xFFFFFFCCu, {}, 330},
        {"flag hides the knob row", true, 0, {"knobsButton"}, 304},
        {"public knob bit has no effect", false, 0x01, {}, 330},
        {"no overscan", false, 0x02, {"cropButton"}, 306},
        {"no update row", false, 0x10, {"updateLabel", "updateButton"}, 264},
        {"no graphics rows", false, 0x20, gpu, 282},
        {"flag, no overscan, no graphics", true, 0x22, with(gpu, {"knobsButton", "cropButton", "optionsLabel"}), 202},
        {"no overscan, no graphics: heading stays", false, 0x22, with(gpu, {"cropButton"}), 258},
        {"flag, no overscan: heading stays", true, 0x02, {"knobsButton", "cropButton"}, 280},
        {"flag, no graphics: heading stays", true, 0x20, with(gpu, {"knobsButton"}), 256},
        {"all rows", true, 0x32,
         with(gpu, {"knobsButton", "cropButton", "optionsLabel", "updateLabel", "updateButton"}), 136},
    };
    for (const auto& c : cases) {
        m_Services.SetInfoDialogOptions(0xFFFFFFFFu, false);
        m_Services.SetInfoDialogOptions(c.clear, true);
        m_Services.InfoDialog(nullptr, c.flag);
        EXPECT_EQ(HiddenOutlets(), c.hidden) << c.name;
        EXPECT_EQ(Window().frame.height, c.height) << c.name;
        EXPECT_EQ(Window().contentFrame, (platform::Rect{0, 0, 480, 330})) << c.name;
        // Everything still shown fits inside the smaller window.
        for (const platform::Control& control : Window().controls) {
            if (!control.hidden) {
                EXPECT_LE(control.frame.Top(), c.height - 14) << c.name << " " << control.outlet;
            }
        }
    }
}

// Each step sees the positions earlier steps left: with every row hidden the
// top block comes down to where the update button was.
TEST_F(InfoWindowTest, CollapseStepsBuildOnEachOther) {
    m_Services.SetInfoDialogOptions(0x32, true);
    m_Services.InfoDialog(nullptr, true);
    EXPECT_EQ(Outlet("logoButton").frame.y, 56);
    EXPECT_EQ(Outlet("copyrightLabel").frame.y, 56);
    EXPECT_EQ(Outlet("productLabel").frame.y, 100);
    EXPECT_EQ(Outlet("okButton").frame.y, 12);  // below every hidden row: never moves

    // Without the graphics rows, the details button is hidden where it
    // stood; the later collapse of the lower check box moves it with the rest.
    m_Services.SetInfoDialogOptions(0xFFFFFFFFu, false);
    m_Services.SetInfoDialogOptions(0x20, true);
    m_Services.InfoDialog(nullptr, false);
    EXPECT_EQ(Outlet("gpuDetailsButton").frame.y, 117);
    EXPECT_EQ(Outlet("cropButton").frame.y, 122);
    EXPECT_EQ(Outlet("gpuForThisButton").frame.y, 122);
}

TEST_F(InfoWindowTest, LayoutSteps) {
    m_Services.InfoDialog(nullptr, false);
    QxInfoWindowControllerV3& info = *Controller();
    // The room up to the nearest visible control above; ties keep the first
    // in subview order (the logo and the copyright share a line).
    EXPECT_EQ(info.heightWithSpacing(Outlet("optionsLabel")), 30);
    EXPECT_EQ(info.heightWithSpacing(Outlet("gpuForAllButton")), 19);  // the details button, beside the row above
    // Nothing visible above: a control's own height.
    EXPECT_EQ(info.heightWithSpacing(Outlet("productLabel")), 22);
    EXPECT_EQ(info.hideControl(Outlet("productLabel")), -22);
    EXPECT_TRUE(Outlet("productLabel").hidden);
    // Hidden controls above are passed over, and shifted all the same.
    Outlet("knobsButton").hidden = true;
    EXPECT_EQ(info.heightWithSpacing(Outlet("cropButton")), 50);
    info.shiftSubviewsAbove(170, -5);
    EXPECT_EQ(Outlet("knobsButton").frame.y, 189);
    EXPECT_EQ(Outlet("cropButton").frame.y, 170);  // not strictly above
}

TEST_F(InfoWindowTest, OkWritesTheFourSettingsInOrder) {
    m_Services.InfoDialog(nullptr, false);
    Window().Click(Outlet("knobsButton"));
    Window().Click(Outlet("gpuForThisButton"));
    m_Services.writes.clear();
    PressOk();
    EXPECT_EQ(m_Services.writes, (std::vector<std::string>{
                                     "Common / Knobs Drag Vertical = yes",
                                     "Common / Crop Overscan = no",
                                     std::string(kProductName) + " / Forced CPU = yes",
                                     "Common / Forced CPU = no",
                                 }));
    // Through the real store, readable afresh.
    EXPECT_EQ(Setting("Common", "Knobs Drag Vertical"), "yes");
    EXPECT_EQ(Setting(kProductName, "Forced CPU"), "yes");
    EXPECT_TRUE(m_Services.KnobsDragVertical());
    EXPECT_FALSE(Window().IsVisible());
    EXPECT_TRUE(m_Alerts.empty());  // the all-products setting did not change
}

TEST_F(InfoWindowTest, HiddenRowsAreWrittenWithTheirOpeningState) {
    m_Services.SetDragVertical(true);
    m_Services.SetInfoDialogOptions(0x22, true);
    m_Services.InfoDialog(nullptr, true);
    m_Services.writes.clear();
    PressOk();
    ASSERT_EQ(m_Services.writes.size(), 4u);
    EXPECT_EQ(m_Services.writes[0], "Common / Knobs Drag Vertical = yes");
}

TEST_F(InfoWindowTest, AllProductsChangeIsAnnouncedOnce) {
    const std::string kSentence =
        "GPU changes will not take effect for other CorvaneFX collections until you close and restart ";
    // A long host name in UTF-8 puts the 511-byte limit inside its é's.
    std::string longHost;
    for (int i = 0; i < 300; ++i) longHost += "\xC3\xA9";
    std::string cutHost;
    while (kSentence.size() + cutHost.size() + 2 <= 511) cutHost += "\xC3\xA9";
    // In ASCII the cut falls exactly at 511 bytes.
    const std::string asciiHost(600, 'h');
    const struct {
        std::string hostName;
        std::string expected;
    } cases[] = {
        {"Final Cut", kSentence + "Final Cut."},
        {"", kSentence + "the application."},
        {"Caf\xE9 Studio", kSentence + "Caf\xC3\xA9 Studio."},  // a Latin-1 byte reads as Latin-1
        {longHost, kSentence + cutHost},
        {asciiHost, (kSentence + asciiHost).substr(0, 511)},
    };
    for (const auto& c : cases) {
        m_Services.SetHostInfo(HostInfo{c.hostName.c_str(), "", 0, 0});
        // Untouched: no alert.
        m_Services.InfoDialog(nullptr, false);
        m_Alerts.clear();
        PressOk();
        EXPECT_TRUE(m_Alerts.empty()) << c.hostName;
        // Toggled: one warning, titled with the product name, then the window closes.
        m_Services.InfoDialog(nullptr, false);
        Window().Click(Outlet("gpuForAllButton"));
        PressOk();
        ASSERT_EQ(m_Alerts.size(), 1u) << c.hostName;
        EXPECT_EQ(m_Alerts[0].header, kProductName);
        EXPECT_EQ(m_Alerts[0].message, c.expected);
        EXPECT_EQ(m_Alerts[0].defaultButton, "OK");
        EXPECT_TRUE(m_Alerts[0].alternateButton.empty());
        EXPECT_EQ(m_Alerts[0].style, platform::AlertStyle::Warning);
        EXPECT_FALSE(Window().IsVisible());
        EXPECT_TRUE(m_Services.GetForcedCPUForAll());
        m_Services.SetForcedCPUForAll(false);
    }
}

// A host call made from inside the OK alert's loop opens the information
// window again. The window being answered stays alive until its OK handling
// is done, and the new window is the one left showing.
TEST_F(InfoWindowTest, InfoDialogFromInsideTheOkAlertKeepsTheAnsweredWindow) {
    m_Services.InfoDialog(nullptr, false);
    CWindowController* first = m_Services.GetInfoWindow();
    int alerts = 0;
    const platform::ScopedAlertResponder reenter([&](const platform::Alert&) {
        if (++alerts == 1) m_Services.InfoDialog("Again", nullptr, false);
        return platform::AlertResponse::Default;
    });
    Window().Click(Outlet("gpuForAllButton"));
    PressOk();
    EXPECT_EQ(alerts, 1);
    ASSERT_NE(m_Services.GetInfoWindow(), first);
    EXPECT_TRUE(Window().IsVisible()) << "the answered window's close leaves the new one up";
    EXPECT_STREQ(Controller()->m_szEffectName, "Again");
    int shown = 0;
    for (platform::Window* window : platform::LiveWindows()) shown += window->IsVisible();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(m_Services.GetForcedCPUForAll());
    // The new window answers as usual, and the next one leaves one window.
    Window().Click(Outlet("gpuForAllButton"));
    PressOk();
    EXPECT_EQ(alerts, 2);
    EXPECT_FALSE(Window().IsVisible());
    m_Services.InfoDialog(nullptr, false);
    EXPECT_EQ(CountTitled(kProductName), 1);
}

// Windows replaced while the OK alert is up are closed at once, so only the
// newest shows while the alert is still up, and the services free them when
// they go, even when no later window comes to free them.
TEST_F(InfoWindowTest, WindowsReplacedDuringTheOkAlertCloseAtOnceAndGoWithTheServices) {
    const std::size_t before = platform::LiveWindows().size();
    m_Services.InfoDialog(nullptr, false);
    std::vector<int> shownDuringAlert;
    const platform::ScopedAlertResponder reenter([&](const platform::Alert&) {
        for (const char* effect : {"Again", "Once more"}) {
            m_Services.InfoDialog(effect, nullptr, false);
            int shown = 0;
            for (platform::Window* window : platform::LiveWindows()) shown += window->IsVisible();
            shownDuringAlert.push_back(shown);
        }
        return platform::AlertResponse::Default;
    });
    Window().Click(Outlet("gpuForAllButton"));
    PressOk();
    EXPECT_EQ(shownDuringAlert, (std::vector<int>{1, 1}));
    EXPECT_STREQ(Controller()->m_szEffectName, "Once more");
    m_pServices.reset();
    EXPECT_EQ(platform::LiveWindows().size(), before);
}

TEST_F(InfoWindowTest, CancelWritesNothing) {
    m_Services.InfoDialog(nullptr, false);
    Window().Click(Outlet("knobsButton"));
    m_Services.writes.clear();
    ASSERT_TRUE(Window().Click(Outlet("cancelButton")));
    EXPECT_TRUE(m_Services.writes.empty());
    EXPECT_FALSE(Window().IsVisible());
    // The title bar's close box does what Cancel does.
    m_Services.InfoDialog(nullptr, false);
    Window().target->PerformClose();
    EXPECT_FALSE(Window().IsVisible());
    EXPECT_TRUE(m_Services.writes.empty());
}

TEST_F(InfoWindowTest, HelpOpensTopic300) {
    m_Services.SetHostInfo(HostInfo{"Final Cut", "http://help.invalid/page", 0, 0});
    m_Services.InfoDialog(nullptr, false);
    ASSERT_TRUE(Window().Click(Outlet("helpButton")));
    ASSERT_EQ(m_Opened.size(), 1u);
    EXPECT_NE(m_Opened[0].find("&id=300"), std::string::npos) << m_Opened[0];
}

TEST_F(InfoWindowTest, SecondInfoDialogReplacesTheWindow) {
    m_Services.InfoDialog(nullptr, false);
    m_Services.InfoDialog("Tavrin Pro", nullptr, false);
    EXPECT_EQ(CountTitled(kProductName), 1);
    EXPECT_EQ(m_Display.calls,
              (std::vector<std::string>{std::string("show ") + kProductName, std::string("close ") + kProductName,
                                        std::string("forget ") + kProductName, std::string("show ") + kProductName}));
    EXPECT_STREQ(Controller()->m_szEffectName, "Tavrin Pro");
}

TEST_F(InfoWindowTest, EffectNameIsKeptToItsFirst255Characters) {
    const std::string name(300, 'e');
    m_Services.InfoDialog(name.c_str(), nullptr, false);
    EXPECT_EQ(std::string(Controller()->m_szEffectName), name.substr(0, 255));
    Controller()->setEffectName(nullptr);
    EXPECT_STREQ(Controller()->m_szEffectName, "");
    // The name is shown nowhere.
    EXPECT_EQ(platform::DescribeWindows().find("eeee"), std::string::npos);
}

TEST_F(InfoWindowTest, InfoDialogWithoutResourceBundleDoesNothing) {
    CProductServices fresh;
    fresh.InfoDialog(nullptr, false);
    EXPECT_EQ(fresh.GetInfoWindow(), nullptr);
    EXPECT_EQ(fresh.GetInfoDialogOptions(), 0xFFFFFFFFu);  // not even the options were taken
}

TEST_F(InfoWindowTest, OptionBitsAreSetAndCleared) {
    m_Services.SetInfoDialogOptions(0x30, true);
    m_Services.SetInfoDialogOptions(0x10, false);
    m_Services.InfoDialog(nullptr, true);
    EXPECT_EQ(m_Services.GetInfoDialogOptions(), 0xFFFFFFDEu);  // bit 5 cleared, bit 0 by the flag
    m_Services.InfoDialog(nullptr, false);
    EXPECT_EQ(m_Services.GetInfoDialogOptions(), 0xFFFFFFDFu);
}

// A bundle whose information-window description is missing or broken.
class InfoWindowResourceTest : public WindowServicesFixture {};

TEST_F(InfoWindowResourceTest, MissingOrBrokenDescriptionShowsNoWindow) {
    const struct {
        const char* name;
        const char* content;  // null: no file
        const char* line;
    } cases[] = {
        {"missing", nullptr, "[Corvane] Couldn't find Info.nib\n"},
        {"not XML", "<window", "[Corvane] Couldn't instantiate Info.nib\n"},
        {"an outlet missing", "<window width=\"10\" height=\"10\"/>", "[Corvane] Couldn't instantiate Info.nib\n"},
    };
    for (const auto& c : cases) {
        MakeBundle([&](const window_test::path& resources) {
            services_test::fs::remove(resources / "Info.nib");
            if (c.content != nullptr) services_test::WriteText(resources / "Info.nib", c.content);
        });
        testing::internal::CaptureStderr();
        m_Services.InfoDialog(nullptr, false);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
        EXPECT_EQ(CountTitled(kProductName), 0) << c.name;
        EXPECT_TRUE(m_Display.calls.empty()) << c.name;
        services_test::fs::remove_all(m_Temp.Root() / "TavrinPro.bundle");
    }
}

}  // namespace
