// The services' windows: a small owner of one window controller that shows
// it above the host's window, non-modally or modally; the protocol every
// window class of the services conforms to; the base those classes share
// (finding and loading their window description); and the text field that
// handles the editing key equivalents itself.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "effect_interfaces.h"
#include "platform/window_controller.h"
#include "platform/window_description.h"

class CProductServices;

// The protocol of the services' window classes: initialised with the
// services object. False when the controller cannot be made; the caller
// then discards it.
class QxServicesWindowControllerV1 {
public:
    static constexpr const char* kName = "QxServicesWindowControllerV1";
    virtual bool initWithServices(CProductServices* services) = 0;

protected:
    ~QxServicesWindowControllerV1() = default;
};

// Controllers that are told the effect a window was opened for.
class QxEffectNameReceiver {
public:
    virtual void setEffectName(const char* name) = 0;

protected:
    ~QxEffectNameReceiver() = default;
};

class CWindowController {
public:
    // A new instance of `cls` initialised with the services when the class
    // conforms to QxServicesWindowControllerV1; otherwise one console line
    // and no controller, after which every operation does nothing.
    CWindowController(const platform::ControllerClass* cls, CProductServices* services);
    CWindowController();
    CWindowController(const CWindowController&) = delete;
    CWindowController& operator=(const CWindowController&) = delete;

    virtual void ShowWindow(OpaqueWindowPtr* parent);
    virtual void ShowWindow(platform::Window* parent);
    // Runs the window modally; true when it was closed with CloseWindow(true).
    virtual bool DoModal(OpaqueWindowPtr* parent);
    virtual void CloseWindow(bool ok);
    virtual void WindowClosed();
    virtual void SetEffectName(const char* name);
    // Closes the window and frees the controller. Deleting the object from
    // inside its own DoModal stops that run first; DoModal then returns
    // false without touching the object again.
    virtual ~CWindowController();

    // Gives the controller's window the level of `parent`.
    static void FixWindowLevel(platform::WindowController* controller, platform::Window* parent);
    // The same for a host window, when the display can tell its level; the
    // window also remembers the host window it is shown for.
    static void FixWindowLevel(platform::WindowController* controller, OpaqueWindowPtr* parent);

    platform::WindowController* Controller() const { return m_pController; }
    bool IsModal() const { return m_bModal; }

private:
    platform::WindowController* m_pController = nullptr;
    // Read by CloseWindow, which the window's actions may call on another
    // thread than DoModal's.
    std::atomic<bool> m_bModal{false};
    // Cleared by the destructor, so a DoModal further up the stack knows.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};

// The base of the services' window classes.
class QxServicesWindowController : public platform::WindowController, public QxServicesWindowControllerV1 {
public:
    // Shows the window at `sender`'s level (when given), centred.
    void showWindow(platform::Window* sender) override;

protected:
    enum class NibStatus { Loaded, Missing, Broken };
    // Finds the description `name` of type "nib" in the services' resource
    // bundle and loads it, requiring `outlets`. A missing or broken one is
    // reported with its console line.
    NibStatus LoadNib(CProductServices* services, const char* name,
                      const std::vector<platform::OutletRequirement>& outlets);
    // The path of the "logo" image of the services' resources; empty when none.
    static std::string LogoPath(CProductServices* services);
};

// A text field that takes the editing key equivalents (Control-X, C, V and
// A: the Command key of the layouts' home platform is Control here) and
// sends cut:, copy:, paste: and selectAll: to its window's first responder.
class QxTextFieldV1 {
public:
    static constexpr const char* kClassName = "QxTextFieldV1";
    static bool performKeyEquivalent(platform::Window& window, platform::Control& field,
                                     const platform::KeyEvent& event);
};

// Registers the services' window classes and view classes (once).
void RegisterServicesWindowClasses();
