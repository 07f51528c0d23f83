#include "platform/alert.h"

#include <cstdio>

#include "platform/display.h"
#include "platform/replaceable.h"
#include "platform/window_model.h"

namespace platform {

namespace {
constinit Replaceable<AlertResponder> s_Responder;  // none: headless default

AlertResponse HeadlessResponse(const Alert& alert) {
    std::fprintf(stderr, "[alert, no display: no answer] %s: %s\n", alert.header.c_str(), alert.message.c_str());
    return AlertResponse::NoAnswer;
}
}  // namespace

AlertResponse DisplayAlert(const Alert& given) {
    // Texts reach the alert as a window's texts do: bytes that are not UTF-8
    // (a host name in Latin-1, say) read as Latin-1, never passed on raw.
    Alert alert = given;
    for (std::string* text :
         {&alert.header, &alert.message, &alert.defaultButton, &alert.alternateButton, &alert.otherButton})
        *text = DisplayText(*text);
    // The responder runs outside any lock: it may block for as long as the
    // user takes, and other threads may show alerts meanwhile.
    const auto responder = s_Responder.Current();
    if (responder) return (*responder)(alert);
    AlertResponse answer = AlertResponse::NoAnswer;
    return ActiveDisplay().RunAlert(alert, answer) ? answer : HeadlessResponse(alert);
}

AlertResponder SetAlertResponder(AlertResponder responder) { return s_Responder.Exchange(std::move(responder)); }

}  // namespace platform
