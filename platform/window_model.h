// The retained window model. Controllers build and change windows here; a
// display (see display.h) shows them. A control is plain data, so the
// display helper in its own process gets the same struct from the display
// protocol; the user's actions come back through WindowActionTarget.
//
// Geometry follows the desktop convention the window layouts were drawn in:
// a frame's origin is its bottom-left corner and y grows upward. A control's
// frame is in its window's content-view coordinates; a window's frame is in
// screen coordinates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effect_interfaces.h"

namespace platform {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double Top() const { return y + height; }
    bool operator==(const Rect&) const = default;
};

enum class ControlKind {
    Label,        // one line of text, not editable
    Button,       // a push button sending its action
    CheckBox,     // a two-state button: a click toggles its state, then sends its action
    ImageButton,  // a borderless button showing an image
    TextView,     // a box of several lines of text
};

const char* ControlKindName(ControlKind kind);

enum ControlState : int { kStateOff = 0, kStateOn = 1 };

// Key modifiers, in the bit positions of the layouts' home platform; only
// the device-independent upper 16 bits carry meaning.
enum KeyModifier : uint32_t {
    kModifierCapsLock = 1u << 16,
    kModifierShift = 1u << 17,
    kModifierControl = 1u << 18,
    kModifierOption = 1u << 19,
    kModifierCommand = 1u << 20,
    kModifierDeviceIndependentMask = 0xFFFF0000u,
};

struct KeyEvent {
    uint32_t modifierFlags = 0;
    std::string charactersIgnoringModifiers;
};

struct Control {
    ControlKind kind = ControlKind::Label;
    std::string outlet;     // the name the controller finds it by; may be empty
    std::string className;  // a view class with behaviour of its own, e.g. a key handler; may be empty
    Rect frame;
    bool hidden = false;
    bool enabled = true;
    int state = kStateOff;  // check boxes
    std::string text;       // a button's title or a label's or text view's text, UTF-8
    std::string image;      // path of the image file shown, empty for none
    std::string action;     // the action sent when used, such as "ok:"; empty for none
    bool editable = false;  // text the user may change (paste, cut)
    double alpha = 1.0;
    // Selected byte range of the text, [selectionStart, selectionEnd).
    std::size_t selectionStart = 0;
    std::size_t selectionEnd = 0;
};

class Window;
class Display;

// Receives what the user does to a window: the window's controller. A
// display reports the user's input only through these calls.
class WindowActionTarget {
public:
    // The user clicked `control`: a check box toggles its state, then the
    // control's action goes out. False when the control is hidden or
    // disabled, or is no check box and nobody takes its action.
    virtual bool ClickControl(Control& control) = 0;
    // The user asked to close the window (its title bar's close button).
    virtual void PerformClose() = 0;
    // A key equivalent typed while the window is key; false when not taken.
    virtual bool PerformKeyEquivalent(const KeyEvent& event) = 0;

protected:
    ~WindowActionTarget() = default;
};

// One top-level window with a content view whose direct subviews are the
// controls, in subview order. Created by the window-description loader,
// owned by its controller.
class Window {
public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    std::string title;
    int level = 0;                          // 0 is the normal level; higher levels float above lower ones
    Rect frame;                             // screen coordinates
    Rect contentFrame;                      // the content view, in window coordinates
    std::vector<Control> controls;          // the content view's subviews; never resized once loaded
    std::string defaultButton;              // outlet of the button Return presses; empty for none
    OpaqueWindowPtr* hostParent = nullptr;  // the host window it is shown for, never looked inside
    WindowActionTarget* target = nullptr;   // its controller
    Control* firstResponder = nullptr;      // the control that takes editing actions

    bool IsVisible() const { return m_bVisible; }

    // The control with that outlet, or null.
    Control* Find(const std::string& outlet);
    const Control* Find(const std::string& outlet) const;

    // Orders the window front on the active display (or the headless one if
    // that display cannot show it) and makes it visible.
    void Show();
    // Hides the window; the model stays.
    void Close();
    // Tells the display that the model changed while the window is up.
    void Refresh();
    // Sets the frame; the content view follows the window's size, as a
    // content view that resizes with its window does.
    void SetFrame(const Rect& frame);
    // Puts the window in the middle of the display's screen.
    void Center();

    // The display showing this window; null before the first Show.
    Display* ShownOn() const { return m_pDisplay; }

    // Uses a control as the user would (through the target); false without one.
    bool Click(Control& control) { return target != nullptr && target->ClickControl(control); }
    // Sends an editing action (cut:, copy:, paste:, selectAll:) to the first
    // responder; false when there is none or it does not take the action.
    bool SendActionToFirstResponder(const std::string& action, Control* sender);

private:
    bool m_bVisible = false;
    Display* m_pDisplay = nullptr;
};

// Every window that exists, in creation order. For inspection by tests and
// diagnostics; use on the thread that owns the windows.
std::vector<Window*> LiveWindows();

// A readable dump of every live window and its controls, one line each, for
// tests that cannot reach the model directly (see window_probe.h).
std::string DescribeWindows();

// Bytes as a window shows them: valid UTF-8 sequences as they stand, and
// every other byte read as Latin-1 (so 0xEF shows as U+00EF), never dropped.
std::string DisplayText(const std::string& bytes);

// The longest start of `bytes` of at most `maxBytes` bytes that ends between
// two characters as DisplayText reads them: a valid UTF-8 sequence is kept
// whole or left out, never split.
std::string DisplayTextPrefix(const std::string& bytes, std::size_t maxBytes);

// The text the editing actions copy and paste within the process.
std::string& Pasteboard();

}  // namespace platform
