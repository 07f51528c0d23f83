#include "platform/debugger.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

namespace {
std::mutex s_DetectorMutex;
std::shared_ptr<const DebuggerDetector> s_pDetector;  // null: the real check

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
    std::shared_ptr<const DebuggerDetector> detector;
    {
        std::lock_guard<std::mutex> lock(s_DetectorMutex);
        detector = s_pDetector;
    }
    return detector ? (*detector)() : TracerAttached();
}

void BreakIntoDebugger() {
    // Without a tracer, SIGTRAP's default action would end the process.
    if (IsDebuggerAttached()) std::raise(SIGTRAP);
}

DebuggerDetector SetDebuggerDetector(DebuggerDetector detector) {
    std::lock_guard<std::mutex> lock(s_DetectorMutex);
    DebuggerDetector previous = s_pDetector ? *s_pDetector : DebuggerDetector();
    s_pDetector = detector ? std::make_shared<const DebuggerDetector>(std::move(detector)) : nullptr;
    return previous;
}

}  // namespace platform
