#include "platform/debugger.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/replaceable.h"

namespace platform {

namespace {
constinit Replaceable<DebuggerDetector> s_Detector;  // none: the real check

// The kernel names the tracing process in /proc/self/status; 0 means none.
bool TracerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    static constexpr char kKey[] = "TracerPid:";
    while (std::getline(status, line)) {
        if (line.compare(0, sizeof kKey - 1, kKey) == 0)
            return std::strtol(line.c_str() + sizeof kKey - 1, nullptr, 10) != 0;
    }
    return false;
}
}  // namespace

bool IsDebuggerAttached() {
    const auto detector = s_Detector.Current();
    return detector ? (*detector)() : TracerAttached();
}

void BreakIntoDebugger() {
    // Without a tracer, SIGTRAP's default action would end the process.
    if (IsDebuggerAttached()) std::raise(SIGTRAP);
}

DebuggerDetector SetDebuggerDetector(DebuggerDetector detector) { return s_Detector.Exchange(std::move(detector)); }

}  // namespace platform
