// A display for window tests: it records what the window layer asks of it
// and, during a modal session, runs a scripted step (standing for the
// user's input) instead of having nobody to answer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/display.h"

namespace window_test {

class ScriptedDisplay : public platform::HeadlessDisplay {
public:
    const char* Name() const override { return "scripted"; }
    bool ShowWindow(platform::Window& window) override {
        calls.push_back("show " + window.title);
        return acceptWindows;
    }
    void CloseWindow(platform::Window& window) override { calls.push_back("close " + window.title); }
    void ForgetWindow(platform::Window& window) override { calls.push_back("forget " + window.title); }
    bool HostWindowLevel(OpaqueWindowPtr* host, int& level) override {
        if (host == nullptr || hostLevel < 0) return false;
        level = hostLevel;
        return true;
    }
    bool ModalStep(platform::Window& window) override {
        ++modalSteps;
        return modalStep ? modalStep(window) : false;
    }

    std::vector<std::string> calls;
    bool acceptWindows = true;
    int hostLevel = -1;  // < 0: the level of a host window cannot be told
    int modalSteps = 0;
    std::function<bool(platform::Window&)> modalStep;  // empty: nobody answers
};

}  // namespace window_test
