#include "platform/modal_session.h"

#include <algorithm>
#include <vector>

#include "platform/display.h"

namespace platform {

struct ModalSession {
    Window* window;
    bool stopped = false;
    int code = kModalRunStopped;
};

namespace {
// Sessions of this thread, innermost last: a modal window may open another.
thread_local std::vector<ModalSession*> t_Sessions;
}  // namespace

ModalSession* BeginModalSession(Window& window) {
    auto* session = new ModalSession{&window};
    t_Sessions.push_back(session);
    window.Show();
    return session;
}

int RunModalSession(ModalSession* session) {
    if (session == nullptr) return kModalRunAborted;
    if (!session->stopped) {
        Display* display = session->window->ShownOn();
        const bool answerable = display != nullptr && display->ModalStep(*session->window);
        if (!session->stopped && !answerable) return kModalRunAborted;
    }
    return session->stopped ? session->code : kModalRunContinues;
}

void StopModalWithCode(int code) {
    if (t_Sessions.empty()) return;
    t_Sessions.back()->stopped = true;
    t_Sessions.back()->code = code;
}

void EndModalSession(ModalSession* session) {
    if (session == nullptr) return;
    t_Sessions.erase(std::remove(t_Sessions.begin(), t_Sessions.end(), session), t_Sessions.end());
    delete session;
}

void ProcessPendingEvents() { ActiveDisplay().ProcessPendingEvents(); }

}  // namespace platform
