// Window controllers: the owner of one window loaded from a description,
// the receiver of its controls' actions, and the runtime's registry of
// controller classes by name (each with the protocols it conforms to) and
// of view classes with key handling of their own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_model.h"

namespace platform {

class WindowController : public WindowActionTarget {
public:
    WindowController() = default;
    virtual ~WindowController();
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;

    // Keeps a window read from its description. It is filled in later: the
    // first time the window is asked for, the controller becomes its target
    // and awakeFromNib runs.
    void InitWithWindow(std::unique_ptr<Window> window);

    // The window, woken on the first call; null for a controller without one.
    Window* window();
    bool HasWindow() const { return m_pWindow != nullptr; }

    // Shows the window (ordered front, made key).
    virtual void showWindow(Window* sender);
    // Hides the window when there is one.
    void close();

    // Called once, when the window is first asked for.
    virtual void awakeFromNib() {}
    // An action from a control or from code; false when not responded to.
    virtual bool PerformAction(const std::string& action, Control* sender);

    bool ClickControl(Control& control) override;
    // Closes as the "cancel:" action does when there is one, else hides.
    void PerformClose() override;
    // Offers the event to each visible control whose class handles keys.
    bool PerformKeyEquivalent(const KeyEvent& event) override;

private:
    std::unique_ptr<Window> m_pWindow;
    bool m_bAwake = false;
};

// A controller class of the runtime.
struct ControllerClass {
    std::string name;
    std::vector<std::string> protocols;
    std::function<std::unique_ptr<WindowController>()> create;  // a new, uninitialised instance

    bool ConformsTo(const std::string& protocol) const;
};

// Registers a class (replacing one of the same name).
void RegisterControllerClass(ControllerClass cls);
// The class of that name, or null. The pointer stays valid for the process.
const ControllerClass* ControllerClassNamed(const std::string& name);

// A view class's handling of key equivalents: true when it took the event.
using KeyEquivalentHandler = bool (*)(Window& window, Control& control, const KeyEvent& event);
void RegisterViewClass(const std::string& name, KeyEquivalentHandler handler);
KeyEquivalentHandler ViewClassKeyHandler(const std::string& name);

}  // namespace platform
