// Modal alerts. Each alert goes to the installed responder, which stands for
// the user; without one it goes to the active display (display.h). When no
// display can show it, it writes one line to standard error and gives no
// answer (AlertResponse::NoAnswer), which every caller treats like its safe
// choice. Tests install a scripted responder. The texts may hold any bytes:
// valid UTF-8 stands, every other byte is read as Latin-1 (see DisplayText),
// for the responder and the display alike.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class AlertStyle {
    Informational,
    Warning,
    Critical,
};

struct Alert {
    std::string header;  // short: it is also the alert window's title
    std::string message;
    std::string defaultButton;
    std::string alternateButton;  // empty: none
    std::string otherButton;      // empty: none
    AlertStyle style = AlertStyle::Informational;
};

enum class AlertResponse {
    Default,    // the default button
    Alternate,  // the alternate button
    Other,      // the third button
    NoAnswer,   // the alert could not be put to anyone
};

// Shows the alert and waits for its answer.
AlertResponse DisplayAlert(const Alert& alert);

using AlertResponder = std::function<AlertResponse(const Alert&)>;

// Installs a responder; an empty one restores the headless default.
// Returns the previous responder (empty for the default).
AlertResponder SetAlertResponder(AlertResponder responder);

// Installs a responder for the lifetime of a scope.
class ScopedAlertResponder {
public:
    explicit ScopedAlertResponder(AlertResponder responder) : m_Previous(SetAlertResponder(std::move(responder))) {}
    ~ScopedAlertResponder() { SetAlertResponder(std::move(m_Previous)); }
    ScopedAlertResponder(const ScopedAlertResponder&) = delete;
    ScopedAlertResponder& operator=(const ScopedAlertResponder&) = delete;

private:
    AlertResponder m_Previous;
};

}  // namespace platform
