// The display seam: what shows the window model, the alerts and the file
// panels to a person. The window layer, the alerts and the panels talk only
// to the active Display, never to a toolkit, so a desktop display plugs in
// here without any change to the controllers.
//
// The built-in display is headless: windows exist only in the model, a modal
// session has nobody to answer it, and alerts and panels are left to their
// callers' documented headless answers. The desktop display (a client of the
// display helper, remote_display.h) may decline any single request (no
// desktop, a helper that ended); the caller then falls back to the headless
// behaviour.
#pragma once

#include "effect_interfaces.h"
#include "platform/window_model.h"

namespace platform {

struct Alert;
enum class AlertResponse;
struct FilePanel;
struct FilePanelAnswer;

class Display {
public:
    virtual ~Display() = default;

    // A short name for messages ("headless").
    virtual const char* Name() const = 0;

    // Orders `window` front as the model describes it (title, level, frame,
    // controls, default button). False when this display cannot show it;
    // the window then stays on the headless display.
    virtual bool ShowWindow(Window& window) = 0;
    // The window was hidden; it may be shown again later.
    virtual void CloseWindow(Window& window) = 0;
    // The model of a window this display shows changed.
    virtual void RefreshWindow(Window& window) = 0;
    // The window is about to be destroyed; forget everything about it.
    virtual void ForgetWindow(Window& window) = 0;
    // Whether a person can see the window now (shown on a screen that is
    // still there).
    virtual bool OnScreen(const Window& window) = 0;

    // The level of the host's window, when this display can tell it.
    virtual bool HostWindowLevel(OpaqueWindowPtr* hostWindow, int& level) = 0;
    // The usable screen area, in the model's coordinates.
    virtual Rect ScreenFrame() = 0;

    // One step of a modal session for `window`: handle what the user did
    // since the last step (clicks arrive as the target's calls), waiting
    // briefly for input. False when nobody can ever answer the session.
    virtual bool ModalStep(Window& window) = 0;
    // Handles pending input without waiting (the run loop serviced once).
    virtual void ProcessPendingEvents() = 0;

    // Shows a modal alert and waits for the answer. False when this display
    // cannot put it to anyone; the caller then gives its headless answer.
    virtual bool RunAlert(const Alert& alert, AlertResponse& answer) = 0;
    // Runs a save or open panel. False when this display cannot; the caller
    // then gives its headless answer.
    virtual bool RunFilePanel(const FilePanel& panel, FilePanelAnswer& answer) = 0;
};

// The display with no screen.
class HeadlessDisplay : public Display {
public:
    const char* Name() const override { return "headless"; }
    bool ShowWindow(Window&) override { return true; }
    void CloseWindow(Window&) override {}
    void RefreshWindow(Window&) override {}
    void ForgetWindow(Window&) override {}
    bool OnScreen(const Window&) override { return false; }
    // The host's window handle cannot be looked into without a toolkit.
    bool HostWindowLevel(OpaqueWindowPtr*, int&) override { return false; }
    Rect ScreenFrame() override { return Rect{0, 0, 1920, 1080}; }
    bool ModalStep(Window&) override { return false; }
    void ProcessPendingEvents() override {}
    bool RunAlert(const Alert&, AlertResponse&) override { return false; }
    bool RunFilePanel(const FilePanel&, FilePanelAnswer&) override { return false; }
};

// The one headless display of the process.
Display& Headless();

// The display in charge: one installed for tests if any, else the desktop
// display while a desktop is named (DISPLAY or WAYLAND_DISPLAY) and its
// helper has not failed for good, else the headless one.
Display& ActiveDisplay();

// Installs a display for tests (null: back to the normal choice); returns
// the previous one. The caller keeps ownership and keeps it alive while
// installed and while windows shown on it exist.
Display* SetDisplayForTesting(Display* display);

class ScopedDisplay {
public:
    explicit ScopedDisplay(Display& display) : m_pPrevious(SetDisplayForTesting(&display)) {}
    ~ScopedDisplay() { SetDisplayForTesting(m_pPrevious); }
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

private:
    Display* m_pPrevious;
};

}  // namespace platform
