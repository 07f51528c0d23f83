// The services' window owner: classes by name and the protocol check, the
// show / modal / close states, levels from the host's window, and the text
// field's editing key equivalents.
#include "services/window_controller.h"

#include <gtest/gtest.h>

#include "platform/modal_session.h"
#include "window_test_support.h"

namespace {

using window_test::ScriptedDisplay;

// The window SmallController builds: an editable text field of class QxTextFieldV1 named by the
// outlet "field", and an OK button. Its title "Small" is what ScriptedDisplay writes into its
// recorded calls.
const char* const kSmall = R"(<window title="Small" width="200" height="100">
  <label outlet="field" class="QxTextFieldV1" frame="10 60 180 20" editable="yes"/>
  <button outlet="okButton" frame="110 10 80 28" text="OK" action="ok:"/>
</window>)";

// Conforms to the protocol; has no setEffectName.
class SmallController : public platform::WindowController, public QxServicesWindowControllerV1 {
public:
    // Returning false leaves the owning CWindowController without a controller. The description is
    // parsed with "/" as its second argument.
    bool initWithServices(CProductServices*) override {
        if (s_bRefuse) return false;
        InitWithWindow(platform::ParseWindowDescription(kSmall, "/"));
        return true;
    }
    // Static, so a test can make the next construction refuse. The test sets it back to false
    // right after constructing, so later tests are not affected.
    static bool s_bRefuse;
};
bool SmallController::s_bRefuse = false;

// Takes effect names.
class NamedController : public SmallController, public QxEffectNameReceiver {
public:
    // A null name is stored as "(null)", so it can be told apart from a call that never happened.
    void setEffectName(const char* name) override { s_Name = name != nullptr ? name : "(null)"; }
    static std::string s_Name;
};
std::string NamedController::s_Name;

// Registers a controller class under name, listing the protocol only when conforms is set. Its
// factory makes a NamedController or a SmallController. The class is then looked up by name, so
// each test registers the names it uses again.
const platform::ControllerClass* Class(const char* name, bool conforms, bool named = false) {
    std::vector<std::string> protocols;
    if (conforms) protocols.push_back(QxServicesWindowControllerV1::kName);
    platform::RegisterControllerClass({name, protocols, [named]() -> std::unique_ptr<platform::WindowController> {
                                           if (named) return std::make_unique<NamedController>();
                                           return std::make_unique<SmallController>();
                                       }});
    return platform::ControllerClassNamed(name);
}

OpaqueWindowPtr* HostWindow() {
    static int s_Handle;
    // A host window handle made from the address of a static int. It stays the same on every call,
    // so hostParent can be compared with it. The shown code only passes it on and compares it; it
    // is never read through.
    return reinterpret_cast<OpaqueWindowPtr*>(&s_Handle);
}

class WindowControllerTest : public ::testing::Test {
protected:
    ScriptedDisplay m_Display;
    // Installs m_Display for the test's lifetime. It is declared after the display, so it is
    // destroyed before the display goes away.
    platform::ScopedDisplay m_Scope{m_Display};
};

TEST_F(WindowControllerTest, ClassWithoutTheProtocolGivesNoController) {
    testing::internal::CaptureStderr();
    CWindowController owner(Class("PlainController", false), nullptr);
    // Only a class without the protocol prints this line to stderr. After that, every call on the
    // owner is a no-op: no display calls and no modal steps.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Corvane] Controller not compatible with PlainController\n");
    EXPECT_EQ(owner.Controller(), nullptr);
    owner.ShowWindow(static_cast<OpaqueWindowPtr*>(nullptr));
    owner.SetEffectName("x");
    m_Display.modalStep = [](platform::Window&) { return true; };
    EXPECT_FALSE(owner.DoModal(nullptr));
    EXPECT_EQ(m_Display.modalSteps, 0);
    EXPECT_TRUE(m_Display.calls.empty());
}

// A conforming class whose initialiser refuses also ends up with no controller, but unlike a
// non-conforming class nothing is printed.
TEST_F(WindowControllerTest, InitialiserThatFailsLeavesNoControllerQuietly) {
    SmallController::s_bRefuse = true;
    testing::internal::CaptureStderr();
    CWindowController owner(Class("SmallController", true), nullptr);
    SmallController::s_bRefuse = false;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(owner.Controller(), nullptr);
}

TEST_F(WindowControllerTest, DoModalEndsWithTheCloseCode) {
    for (const bool ok : {true, false}) {
        // Each pass installs its own display, so modalSteps starts again at 0 and overrides the
        // fixture's display for that pass.
        ScriptedDisplay display;
        platform::ScopedDisplay scope(display);
        CWindowController owner(Class("SmallController", true), nullptr);
        display.modalStep = [&](platform::Window& window) {
            EXPECT_TRUE(owner.IsModal());
            EXPECT_TRUE(window.IsVisible());
            // The close on the third step supplies the result DoModal returns. The run then stops
            // without a fourth step.
            if (display.modalSteps == 3) owner.CloseWindow(ok);
            return true;
        };
        EXPECT_EQ(owner.DoModal(nullptr), ok);
        EXPECT_EQ(display.modalSteps, 3);
        EXPECT_FALSE(owner.IsModal());
        EXPECT_FALSE(owner.Controller()->window()->IsVisible());
    }
}

TEST_F(WindowControllerTest, HeadlessDoModalEndsAtOnceWithFalse) {
    CWindowController owner(Class("SmallController", true), nullptr);
    // An empty modalStep makes ModalStep return false on the first step, which ends the run with
    // false.
    EXPECT_FALSE(owner.DoModal(nullptr));  // the scripted display has nobody to answer
    EXPECT_EQ(m_Display.modalSteps, 1);
    EXPECT_FALSE(owner.IsModal());
}

TEST_F(WindowControllerTest, DeletedDuringItsOwnModalRun) {
    auto* owner = new CWindowController(Class("SmallController", true), nullptr);
    m_Display.modalStep = [&](platform::Window&) {
        // Deleting the owner inside its own modal step ends the run after a single step, and
        // DoModal still returns false.
        delete owner;  // stops the run; DoModal touches nothing of it afterwards
        return true;
    };
    EXPECT_FALSE(owner->DoModal(nullptr));
    EXPECT_EQ(m_Display.modalSteps, 1);
}

TEST_F(WindowControllerTest, CloseWhileNotModalStopsNothing) {
    CWindowController owner(Class("SmallController", true), nullptr);
    owner.ShowWindow(static_cast<OpaqueWindowPtr*>(nullptr));
    // Another window's session is running; closing this one must not stop it.
    auto other = platform::ParseWindowDescription(kSmall, "/");
    m_Display.modalStep = [](platform::Window&) { return true; };
    platform::ModalSession* session = platform::BeginModalSession(*other);
    owner.CloseWindow(true);
    EXPECT_FALSE(owner.Controller()->window()->IsVisible());
    // The other window's session keeps running, because the close only hides this window and ends
    // no session.
    EXPECT_EQ(platform::RunModalSession(session), platform::kModalRunContinues);
    platform::EndModalSession(session);
}

TEST_F(WindowControllerTest, EveryShowClosesFirstAndDeletingCloses) {
    {
        CWindowController owner(Class("SmallController", true), nullptr);
        owner.ShowWindow(static_cast<OpaqueWindowPtr*>(nullptr));
        // The second show first closes the window shown by the first. Destroying the owner then
        // closes the window and forgets it, which gives the five recorded calls.
        owner.ShowWindow(static_cast<OpaqueWindowPtr*>(nullptr));
    }
    EXPECT_EQ(m_Display.calls,
              (std::vector<std::string>{"show Small", "close Small", "show Small", "close Small", "forget Small"}));
}

TEST_F(WindowControllerTest, LevelFollowsTheHostWindowWhenItCanBeTold) {
    const struct {
        int hostLevel;  // < 0: the display cannot tell
        OpaqueWindowPtr* parent;
        int expected;
    } cases[] = {
        {3, HostWindow(), 3},
        {-1, HostWindow(), 5},  // cannot be told: left as it is, shown all the same
        {3, nullptr, 5},        // no parent: its own level
    };
    for (const auto& c : cases) {
        m_Display.hostLevel = c.hostLevel;
        CWindowController owner(Class("SmallController", true), nullptr);
        // Level 5 is set before showing, so the cases can tell whether the host's level replaced
        // it.
        owner.Controller()->window()->level = 5;
        owner.ShowWindow(c.parent);
        platform::Window& window = *owner.Controller()->window();
        EXPECT_EQ(window.level, c.expected) << c.hostLevel;
        EXPECT_TRUE(window.IsVisible());
        EXPECT_EQ(window.hostParent, c.parent);
    }
}

TEST_F(WindowControllerTest, EffectNameGoesOnlyToControllersThatTakeIt) {
    NamedController::s_Name.clear();
    CWindowController named(Class("NamedController", true, true), nullptr);
    named.SetEffectName("Tavrin Pro");
    EXPECT_EQ(NamedController::s_Name, "Tavrin Pro");
    CWindowController plain(Class("SmallController", true), nullptr);
    // Both owners are alive at once, so the unchanged static name shows that the plain one did not
    // forward the name.
    plain.SetEffectName("ignored");  // no setEffectName: nothing happens
    EXPECT_EQ(NamedController::s_Name, "Tavrin Pro");
}

TEST(QxTextFieldV1, ControlKeysEditTheFirstResponder) {
    // Called before the controller parses its window, whose field uses the QxTextFieldV1 class.
    RegisterServicesWindowClasses();
    SmallController controller;
    controller.initWithServices(nullptr);
    platform::Window& window = *controller.window();
    platform::Control& field = *window.Find("field");
    window.firstResponder = &field;
    const uint32_t control = platform::kModifierControl;
    const struct {
        uint32_t modifiers;
        const char* key;
        bool taken;
    } cases[] = {
        {control, "v", true},
        {control | platform::kModifierShift, "V", false},
        {control | platform::kModifierShift, "v", false},
        {control | platform::kModifierCapsLock, "v", false},
        {control, "V", false},  // case-sensitive
        {platform::kModifierCommand, "v", false},
        {0, "v", false},
        {control, "z", false},
        {control | 0x0000FFFFu, "v", true},  // device-dependent bits are ignored
    };
    for (const auto& c : cases) {
        // Resetting the pasteboard, text and selection for each case keeps one case's paste from
        // showing up in the next.
        platform::Pasteboard() = "pasted";
        field.text.clear();
        field.selectionStart = field.selectionEnd = 0;
        // Only a lowercase "v" with Control and no Shift, Caps Lock or Command pastes. Bits in the
        // low 16 are masked off, so control|0xFFFF still counts as Control alone.
        EXPECT_EQ(controller.PerformKeyEquivalent(platform::KeyEvent{c.modifiers, c.key}), c.taken)
            << std::hex << c.modifiers << " " << c.key;
        EXPECT_EQ(field.text, c.taken ? "pasted" : "") << std::hex << c.modifiers << " " << c.key;
    }
    // Select all, cut and copy go the same way.
    field.text = "abc";
    EXPECT_TRUE(controller.PerformKeyEquivalent({control, "a"}));
    // Select all, then copy, puts the field's full text "abc" on the pasteboard.
    EXPECT_TRUE(controller.PerformKeyEquivalent({control, "c"}));
    EXPECT_EQ(platform::Pasteboard(), "abc");
    EXPECT_TRUE(controller.PerformKeyEquivalent({control, "x"}));
    // With everything still selected, cut leaves the field empty.
    EXPECT_EQ(field.text, "");
    // Without a first responder the action finds nobody.
    window.firstResponder = nullptr;
    // The key is declined when no first responder is set, even for a combination that pasted
    // above.
    EXPECT_FALSE(controller.PerformKeyEquivalent({control, "v"}));
}

}  // namespace
