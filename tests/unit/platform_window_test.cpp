// The window layer: window descriptions, the model and its display seam,
// controllers and their actions, modal sessions and alerts on the display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/alert.h"
#include "platform/display.h"
#include "platform/modal_session.h"
#include "platform/window_controller.h"
#include "platform/window_description.h"
#include "window_test_support.h"

namespace {

using platform::ControlKind;
using window_test::ScriptedDisplay;

// Five controls, in document order. The default names okButton, which is a button, so the
// default-button rule holds. The relative image logo.png is resolved against the resource folder
// passed to the parser, for example "/res" gives "/res/logo.png".
const char* const kGood = R"(<?xml version="1.0" encoding="UTF-8"?>
<window title="Sample" width="300" height="200" default="okButton">
  <label outlet="caption" class="QxTextFieldV1" frame="10 150 200 17" text="Caption"/>
  <checkbox outlet="option" frame="10 120 200 18" text="Option" state="on" action="toggle:"/>
  <imagebutton outlet="logo" frame="220 120 64 64" image="logo.png" enabled="no"/>
  <textview outlet="box" frame="10 40 280 70" editable="yes" hidden="yes"/>
  <button outlet="okButton" frame="200 8 80 28" text="OK" action="ok:"/>
</window>
)";

TEST(WindowDescription, ReadsWindowAndControlsInOrder) {
    const auto window = platform::ParseWindowDescription(kGood, "/res");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "Sample");
    // Both frames start at 0,0 and take the window's width and height.
    EXPECT_EQ(window->frame, (platform::Rect{0, 0, 300, 200}));
    EXPECT_EQ(window->contentFrame, (platform::Rect{0, 0, 300, 200}));
    EXPECT_EQ(window->defaultButton, "okButton");
    // A freshly parsed window starts hidden.
    EXPECT_FALSE(window->IsVisible());
    ASSERT_EQ(window->controls.size(), 5u);
    const platform::Control& caption = window->controls[0];
    EXPECT_EQ(caption.kind, ControlKind::Label);
    EXPECT_EQ(caption.className, "QxTextFieldV1");
    EXPECT_EQ(caption.frame, (platform::Rect{10, 150, 200, 17}));
    EXPECT_EQ(caption.text, "Caption");
    EXPECT_EQ(window->controls[1].kind, ControlKind::CheckBox);
    EXPECT_EQ(window->controls[1].state, platform::kStateOn);
    EXPECT_EQ(window->controls[1].action, "toggle:");
    EXPECT_EQ(window->controls[2].image, "/res/logo.png");
    EXPECT_FALSE(window->controls[2].enabled);
    EXPECT_TRUE(window->controls[3].hidden);
    EXPECT_TRUE(window->controls[3].editable);
    EXPECT_EQ(window->controls[4].kind, ControlKind::Button);
    EXPECT_EQ(window->Find("box"), &window->controls[3]);
    EXPECT_EQ(window->Find("nothing"), nullptr);
}

// Each broken text must give no window and also fill why with a reason.
TEST(WindowDescription, BrokenDescriptionsGiveNoWindow) {
    const std::string head = "<window title=\"T\" width=\"100\" height=\"100\">";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not XML", "this is not a window"},
        {"truncated", head + "<label frame=\"0 0 1 1\"/>"},
        {"other root", "<panel width=\"1\" height=\"1\"/>"},
        {"no height", "<window width=\"100\"/>"},
        {"zero width", "<window width=\"0\" height=\"10\"/>"},
        {"number with junk", "<window width=\"10px\" height=\"10\"/>"},
        {"unknown element", head + "<slider frame=\"0 0 1 1\"/></window>"},
        {"three numbers", head + "<label frame=\"0 0 1\"/></window>"},
        {"negative size", head + "<label frame=\"0 0 -1 5\"/></window>"},
        {"no frame", head + "<label outlet=\"a\"/></window>"},
        {"infinite", head + "<label frame=\"0 inf 1 1\"/></window>"},
        {"bad flag", head + "<label frame=\"0 0 1 1\" hidden=\"maybe\"/></window>"},
        {"bad state", head + "<checkbox frame=\"0 0 1 1\" state=\"yes\"/></window>"},
        {"two outlets",
         head + "<label outlet=\"a\" frame=\"0 0 1 1\"/><label outlet=\"a\" frame=\"0 0 1 1\"/></window>"},
        {"nested control", head + "<label frame=\"0 0 1 1\"><label frame=\"0 0 1 1\"/></label></window>"},
        {"not UTF-8", head + "<label frame=\"0 0 1 1\" text=\"\xC3\x28\"/></window>"},
        {"image path", head + "<imagebutton frame=\"0 0 1 1\" image=\"../../etc/x.png\"/></window>"},
        {"default not a button",
         "<window width=\"9\" height=\"9\" default=\"a\"><label outlet=\"a\" frame=\"0 0 1 1\"/></window>"},
        {"default missing", "<window width=\"9\" height=\"9\" default=\"a\"></window>"},
        {"a NUL byte", head + std::string("\0", 1) + "</window>"},
        // Deep enough to exhaust the stack of a reader that recursed into it.
        {"deeply nested elements",
         [&head] {
             // Builds more than 250000 characters of unclosed "<a>" tags, about 83000 levels deep,
             // all after one window head.
             std::string text = head;
             while (text.size() < 250000) text += "<a>";
             return text;
         }()},
    };
    for (const auto& c : cases) {
        std::string why;
        // {} asks for no required outlets. &why receives the reason the parse failed.
        EXPECT_FALSE(platform::ParseWindowDescription(c.text, "/res", {}, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(WindowDescription, RequiredOutletsMustExistWithTheirKind) {
    // A required outlet pairs a name with a ControlKind. The parse succeeds only when a control of
    // that name exists and has that kind.
    EXPECT_TRUE(platform::ParseWindowDescription(kGood, "/", {{"option", ControlKind::CheckBox}}));
    EXPECT_FALSE(platform::ParseWindowDescription(kGood, "/", {{"missing", ControlKind::Button}}));
    EXPECT_FALSE(platform::ParseWindowDescription(kGood, "/", {{"option", ControlKind::Button}}));
}

TEST(WindowDescription, ReadsFilesAndRefusesOthers) {
    // A fixed folder under the system temporary folder, removed at the end of the test.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tavrin-window-description";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Sample.nib") << kGood;
    const auto window = platform::LoadWindowDescription((folder / "Sample.nib").string());
    ASSERT_TRUE(window);
    // A loaded file's images resolve against the description file's own folder.
    EXPECT_EQ(window->controls[2].image, (folder / "logo.png").string());
    std::string why;
    EXPECT_FALSE(platform::LoadWindowDescription((folder / "None.nib").string(), {}, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(platform::LoadWindowDescription(folder.string()));  // a folder is no description
    std::filesystem::remove_all(folder);
}

// A controller with one action, counting what reaches it.
class SampleController : public platform::WindowController {
public:
    // Records every action that arrives. cancel: closes the window only when takesCancel is set.
    // true reports the action as handled and false as declined.
    bool PerformAction(const std::string& action, platform::Control*) override {
        actions.push_back(action);
        if (action == "cancel:" && takesCancel) {
            close();
            return true;
        }
        return action == "toggle:" || action == "ok:";
    }
    void awakeFromNib() override { ++awakened; }
    std::vector<std::string> actions;
    bool takesCancel = false;
    int awakened = 0;
};

TEST(WindowController, WakesOnceAndSendsClicksAsActions) {
    ScriptedDisplay display;
    platform::ScopedDisplay scope(display);
    SampleController controller;
    controller.InitWithWindow(platform::ParseWindowDescription(kGood, "/"));
    // InitWithWindow does not wake the controller: the first call to window() sends awakeFromNib,
    // and later calls do not send it again.
    EXPECT_EQ(controller.awakened, 0);  // filled in only when first asked for
    platform::Window* window = controller.window();
    ASSERT_NE(window, nullptr);
    controller.window();
    EXPECT_EQ(controller.awakened, 1);
    EXPECT_EQ(window->target, &controller);

    platform::Control& option = *window->Find("option");
    // A click on the enabled checkbox flips its state and sends toggle: to the target. Starting
    // from on, the first click gives off and the second gives on again.
    EXPECT_TRUE(window->Click(option));
    EXPECT_EQ(option.state, platform::kStateOff);
    EXPECT_TRUE(window->Click(option));
    EXPECT_EQ(option.state, platform::kStateOn);
    EXPECT_FALSE(window->Click(*window->Find("logo")));     // disabled
    EXPECT_FALSE(window->Click(*window->Find("box")));      // hidden
    EXPECT_FALSE(window->Click(*window->Find("caption")));  // no action
    EXPECT_EQ(controller.actions, (std::vector<std::string>{"toggle:", "toggle:"}));
}

TEST(WindowController, CloseBoxUsesCancelWhenThereIsOne) {
    for (const bool takesCancel : {false, true}) {
        ScriptedDisplay display;
        platform::ScopedDisplay scope(display);
        SampleController controller;
        controller.takesCancel = takesCancel;
        controller.InitWithWindow(platform::ParseWindowDescription(kGood, "/"));
        controller.showWindow(nullptr);
        ASSERT_TRUE(controller.window()->IsVisible());
        // In both runs cancel: is sent exactly once and the window ends hidden, whether the
        // controller closes it itself or declines the action.
        controller.PerformClose();
        EXPECT_FALSE(controller.window()->IsVisible()) << takesCancel;
        EXPECT_EQ(controller.actions, std::vector<std::string>{"cancel:"});
    }
}

TEST(WindowModel, DisplayShowsClosesAndForgetsWindows) {
    ScriptedDisplay display;
    platform::ScopedDisplay scope(display);
    {
        auto window = platform::ParseWindowDescription(kGood, "/");
        // Counted first because windows from other tests may still be live.
        const std::size_t before = platform::LiveWindows().size();
        window->Show();
        window->Show();
        EXPECT_EQ(window->ShownOn(), &display);
        // Close hides the window, but it stays live. forget is sent only when the window is
        // destroyed at the end of this scope.
        window->Close();
        window->Close();  // already hidden: nothing more to tell
        EXPECT_EQ(platform::LiveWindows().size(), before);
    }
    // The second Show reaches the display again, while the second Close does not.
    EXPECT_EQ(display.calls, (std::vector<std::string>{"show Sample", "show Sample", "close Sample", "forget Sample"}));
}

TEST(WindowModel, DeclinedWindowStaysOnTheHeadlessDisplay) {
    ScriptedDisplay display;
    // A display that declines windows leaves them on the headless display. The window still counts
    // as visible, and it still sends forget to the scripted display when destroyed.
    display.acceptWindows = false;
    platform::ScopedDisplay scope(display);
    auto window = platform::ParseWindowDescription(kGood, "/");
    window->Show();
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(window->ShownOn(), &platform::Headless());
    EXPECT_EQ(display.calls, (std::vector<std::string>{"show Sample", "forget Sample"}));
}

TEST(WindowModel, LiveWindowsAndTheirDescription) {
    const std::size_t before = platform::LiveWindows().size();
    {
        auto window = platform::ParseWindowDescription(kGood, "/");
        EXPECT_EQ(platform::LiveWindows().size(), before + 1);
        const std::string text = platform::DescribeWindows();
        // One line per window, followed by one indented line per control with its frame, flags and
        // state.
        EXPECT_NE(text.find("window \"Sample\" level=0 frame=0,0,300,200"), std::string::npos) << text;
        EXPECT_NE(text.find("  checkbox \"option\" frame=10,120,200,18 hidden=no enabled=yes state=on"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(platform::LiveWindows().size(), before);
}

TEST(WindowModel, EditingActionsOnTheFirstResponder) {
    // No display is scoped here, so only the model's editing rules are exercised.
    auto window = platform::ParseWindowDescription(kGood, "/");
    platform::Control& box = *window->Find("box");
    platform::Control& caption = *window->Find("caption");
    // firstResponder is null at first, so no control takes the action.
    EXPECT_FALSE(window->SendActionToFirstResponder("paste:", nullptr));  // nobody to take it

    window->firstResponder = &caption;  // not editable: copy works, paste changes nothing
    EXPECT_TRUE(window->SendActionToFirstResponder("selectAll:", nullptr));
    EXPECT_TRUE(window->SendActionToFirstResponder("copy:", nullptr));
    EXPECT_EQ(platform::Pasteboard(), "Caption");
    EXPECT_TRUE(window->SendActionToFirstResponder("paste:", nullptr));
    EXPECT_EQ(caption.text, "Caption");
    // undo: is not handled, so the action is not taken.
    EXPECT_FALSE(window->SendActionToFirstResponder("undo:", nullptr));

    window->firstResponder = &box;
    box.text = "abcdef";
    box.selectionStart = 1;
    box.selectionEnd = 3;
    // The selection [1,3) of "abcdef" is "bc". Cutting it leaves "adef" and puts "bc" on the
    // pasteboard.
    EXPECT_TRUE(window->SendActionToFirstResponder("cut:", nullptr));
    EXPECT_EQ(box.text, "adef");
    EXPECT_EQ(platform::Pasteboard(), "bc");
    box.selectionStart = box.selectionEnd = 4;
    // Pasting "bc" at 4 gives "adefbc" and moves the caret to 4 + 2 = 6.
    EXPECT_TRUE(window->SendActionToFirstResponder("paste:", nullptr));
    EXPECT_EQ(box.text, "adefbc");
    EXPECT_EQ(box.selectionStart, 6u);
}

// With no display scoped, a modal run cannot step, so it reports kModalRunAborted on the first
// call.
TEST(ModalSession, HeadlessSessionIsAbortedAtOnce) {
    auto window = platform::ParseWindowDescription(kGood, "/");
    platform::ModalSession* session = platform::BeginModalSession(*window);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(platform::RunModalSession(session), platform::kModalRunAborted);
    platform::EndModalSession(session);
}

TEST(ModalSession, StepsUntilStoppedWithACode) {
    ScriptedDisplay display;
    platform::ScopedDisplay scope(display);
    auto window = platform::ParseWindowDescription(kGood, "/");
    display.modalStep = [&](platform::Window&) {
        // modalSteps is counted by the display. The stop arrives during the third step, so the
        // third run returns 7.
        if (display.modalSteps == 3) platform::StopModalWithCode(7);
        return true;
    };
    platform::ModalSession* session = platform::BeginModalSession(*window);
    EXPECT_EQ(platform::RunModalSession(session), platform::kModalRunContinues);
    EXPECT_EQ(platform::RunModalSession(session), platform::kModalRunContinues);
    EXPECT_EQ(platform::RunModalSession(session), 7);
    EXPECT_EQ(platform::RunModalSession(session), 7);  // stays stopped, no further step
    EXPECT_EQ(display.modalSteps, 3);
    platform::EndModalSession(session);
    platform::StopModalWithCode(1);  // outside any session: nothing happens
}

TEST(ModalSession, StopReachesTheInnermostSession) {
    ScriptedDisplay display;
    display.modalStep = [](platform::Window&) { return true; };
    platform::ScopedDisplay scope(display);
    auto outerWindow = platform::ParseWindowDescription(kGood, "/");
    auto innerWindow = platform::ParseWindowDescription(kGood, "/");
    platform::ModalSession* outer = platform::BeginModalSession(*outerWindow);
    // The session begun last is the innermost one, and StopModalWithCode reaches only that
    // session.
    platform::ModalSession* inner = platform::BeginModalSession(*innerWindow);
    platform::StopModalWithCode(1);
    EXPECT_EQ(platform::RunModalSession(inner), 1);
    platform::EndModalSession(inner);
    // The stop meant for the inner session leaves the outer one running.
    EXPECT_EQ(platform::RunModalSession(outer), platform::kModalRunContinues);
    platform::StopModalWithCode(0);
    EXPECT_EQ(platform::RunModalSession(outer), 0);
    platform::EndModalSession(outer);
}

// A display that answers every alert with Alternate and keeps its header.
class AnsweringDisplay : public platform::HeadlessDisplay {
public:
    bool RunAlert(const platform::Alert& alert, platform::AlertResponse& answer) override {
        seen = alert.header;
        answer = platform::AlertResponse::Alternate;
        return true;
    }
    std::string seen;
};

TEST(Alerts, GoToTheDisplayWhenNoResponderIsInstalled) {
    platform::Alert alert;
    alert.header = "Question";
    alert.defaultButton = "OK";
    {
        AnsweringDisplay display;
        platform::ScopedDisplay scope(display);
        EXPECT_EQ(platform::DisplayAlert(alert), platform::AlertResponse::Alternate);
        EXPECT_EQ(display.seen, "Question");
        // A responder still comes first.
        platform::ScopedAlertResponder responder([](const platform::Alert&) { return platform::AlertResponse::Other; });
        EXPECT_EQ(platform::DisplayAlert(alert), platform::AlertResponse::Other);
    }
    // With both scopes ended, no display or responder is left. The headless path writes the header
    // to standard error and reports NoAnswer.
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::DisplayAlert(alert), platform::AlertResponse::NoAnswer);  // headless: nobody answers
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Question"), std::string::npos);
}

}  // namespace
