#include "platform/alert.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace platform {

namespace {
std::mutex s_ResponderMutex;
std::shared_ptr<const AlertResponder> s_pResponder;  // null: headless default

AlertResponse HeadlessResponse(const Alert& alert) {
    std::fprintf(stderr, "[alert, no display: no answer] %s: %s\n", alert.header.c_str(), alert.message.c_str());
    return AlertResponse::NoAnswer;
}
}  // namespace

AlertResponse DisplayAlert(const Alert& alert) {
    std::shared_ptr<const AlertResponder> responder;
    {
        std::lock_guard<std::mutex> lock(s_ResponderMutex);
        responder = s_pResponder;
    }
    // The responder runs outside the lock: it may block for as long as the
    // user takes, and other threads may show alerts meanwhile.
    return responder ? (*responder)(alert) : HeadlessResponse(alert);
}

AlertResponder SetAlertResponder(AlertResponder responder) {
    std::lock_guard<std::mutex> lock(s_ResponderMutex);
    AlertResponder previous = s_pResponder ? *s_pResponder : AlertResponder();
    s_pResponder = responder ? std::make_shared<const AlertResponder>(std::move(responder)) : nullptr;
    return previous;
}

}  // namespace platform
