// Modal sessions: a window that takes the user's input until its session is
// stopped. A session is begun for a window, run one step at a time by its
// owner (each step services the display, which delivers the user's clicks
// as actions) and ended; an action stops it with a code.
//
// On the headless display nobody can answer a session: its first step ends
// it as aborted, just as an alert with no display gets no answer.
#pragma once

#include "platform/window_model.h"

namespace platform {

// Answers of RunModalSession while running and when stopped without a code.
constexpr int kModalRunStopped = -1000;
constexpr int kModalRunAborted = -1001;
constexpr int kModalRunContinues = -1002;

struct ModalSession;

// Begins a session for `window` on the calling thread and shows the window.
ModalSession* BeginModalSession(Window& window);
// One step: the stop code when the session was stopped, kModalRunAborted
// when nobody can answer it, else kModalRunContinues.
int RunModalSession(ModalSession* session);
// Stops the innermost session of the calling thread; its next step answers
// `code`. Does nothing outside a session.
void StopModalWithCode(int code);
// Ends the session and frees it.
void EndModalSession(ModalSession* session);
// Whether `window` is the window of a running session, on any thread: the
// user's actions on it then reach it only through its session's steps.
bool InModalSession(const Window& window);

// Lets the display handle its pending input once without waiting.
void ProcessPendingEvents();

}  // namespace platform
