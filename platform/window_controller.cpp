/*
 * Implements the controller side of a window. A controller keeps its window unwoken until window()
 * is first called, which makes the controller the window's target and runs awakeFromNib once.
 * Clicks, close requests and key equivalents arrive through the WindowActionTarget overrides and
 * are routed to PerformAction or to registered view-class key handlers. The controller-class and
 * view-class registries share one mutex.
 */
#include "platform/window_controller.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace platform {

namespace {

// Guards both registries below; each registry function takes it only for the lookup or change
// itself.
std::mutex s_ClassesMutex;

// The registries are never destroyed: a host may open or release windows
// from its own global destructors, after this library's have run.
std::deque<ControllerClass>& Classes() {
    // A deque keeps its elements' addresses on push_back, so pointers returned by
    // ControllerClassNamed stay valid as more classes are registered.
    static auto* const s_pClasses = new std::deque<ControllerClass>;
    return *s_pClasses;
}

std::map<std::string, KeyEquivalentHandler>& ViewClasses() {
    static auto* const s_pViewClasses = new std::map<std::string, KeyEquivalentHandler>;
    return *s_pViewClasses;
}

}  // namespace

WindowController::~WindowController() {
    if (m_pWindow) m_pWindow->Close();
}

void WindowController::InitWithWindow(std::unique_ptr<Window> window) {
    m_pWindow = std::move(window);
    m_bAwake = false;
}

Window* WindowController::window() {
    if (!m_pWindow) return nullptr;
    // The flag is set before awakeFromNib runs, so a call to window() from inside awakeFromNib
    // returns the window instead of waking it again.
    if (!m_bAwake) {
        m_bAwake = true;
        m_pWindow->target = this;
        awakeFromNib();
    }
    return m_pWindow.get();
}

void WindowController::showWindow(Window* /*sender*/) {
    if (Window* own = window()) own->Show();
}

void WindowController::close() {
    if (m_pWindow) m_pWindow->Close();
}

bool WindowController::PerformAction(const std::string& /*action*/, Control* /*sender*/) { return false; }

bool WindowController::ClickControl(Control& control) {
    if (control.hidden || !control.enabled) return false;
    // The toggle happens whether or not anyone takes the action: an enabled check box that is off
    // with an empty action becomes on, and the click returns true.
    const bool toggled = control.kind == ControlKind::CheckBox;
    if (toggled) control.state = control.state == kStateOn ? kStateOff : kStateOn;
    const bool acted = !control.action.empty() && PerformAction(control.action, &control);
    return toggled || acted;
}

void WindowController::PerformClose() {
    // A subclass that answers "cancel:" in PerformAction decides the close itself; otherwise the
    // window is only hidden.
    if (!PerformAction("cancel:", nullptr)) close();
}

bool WindowController::PerformKeyEquivalent(const KeyEvent& event) {
    Window* own = window();
    if (own == nullptr) return false;
    for (Control& control : own->controls) {
        if (control.hidden || control.className.empty()) continue;
        // The handler is fetched under the registry lock but called outside it, so a handler may
        // use the registry without deadlocking on the non-recursive mutex. The first handler that
        // returns true, in subview order, ends the search.
        if (KeyEquivalentHandler handler = ViewClassKeyHandler(control.className)) {
            if (handler(*own, control, event)) return true;
        }
    }
    return false;
}

bool ControllerClass::ConformsTo(const std::string& protocol) const {
    return std::find(protocols.begin(), protocols.end(), protocol) != protocols.end();
}

void RegisterControllerClass(ControllerClass cls) {
    std::lock_guard<std::mutex> lock(s_ClassesMutex);
    for (ControllerClass& existing : Classes()) {
        if (existing.name == cls.name) {
            // Assigning in place keeps the address already handed out for this name, which now
            // sees the new contents.
            existing = std::move(cls);
            return;
        }
    }
    Classes().push_back(std::move(cls));
}

const ControllerClass* ControllerClassNamed(const std::string& name) {
    std::lock_guard<std::mutex> lock(s_ClassesMutex);
    for (const ControllerClass& cls : Classes()) {
        if (cls.name == name) return &cls;
    }
    return nullptr;
}

void RegisterViewClass(const std::string& name, KeyEquivalentHandler handler) {
    std::lock_guard<std::mutex> lock(s_ClassesMutex);
    ViewClasses()[name] = handler;
}

KeyEquivalentHandler ViewClassKeyHandler(const std::string& name) {
    std::lock_guard<std::mutex> lock(s_ClassesMutex);
    const auto found = ViewClasses().find(name);
    return found != ViewClasses().end() ? found->second : nullptr;
}

}  // namespace platform
