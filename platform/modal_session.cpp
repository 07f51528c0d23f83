#include "platform/modal_session.h"

#include <algorithm>
#include <mutex>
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

// The windows of the sessions of every thread; never destroyed, so a
// session may end in a global destructor.
std::mutex s_ModalWindowsLock;
std::vector<const Window*>& ModalWindows() {
    static auto* s_pWindows = new std::vector<const Window*>;
    return *s_pWindows;
}
}  // namespace

ModalSession* BeginModalSession(Window& window) {
    auto* session = new ModalSession{&window};
    t_Sessions.push_back(session);
    {
        // Before the window shows: none of its actions goes elsewhere.
        std::lock_guard<std::mutex> hold(s_ModalWindowsLock);
        ModalWindows().push_back(&window);
    }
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
    {
        std::lock_guard<std::mutex> hold(s_ModalWindowsLock);
        std::vector<const Window*>& windows = ModalWindows();
        auto found = std::find(windows.begin(), windows.end(), session->window);
        if (found != windows.end()) windows.erase(found);
    }
    delete session;
}

bool InModalSession(const Window& window) {
    std::lock_guard<std::mutex> hold(s_ModalWindowsLock);
    const std::vector<const Window*>& windows = ModalWindows();
    return std::find(windows.begin(), windows.end(), &window) != windows.end();
}

void ProcessPendingEvents() { ActiveDisplay().ProcessPendingEvents(); }

}  // namespace platform
