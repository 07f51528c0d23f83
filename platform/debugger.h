// Breaking into a debugger: a trap that an attached debugger catches, and
// that does nothing when none is attached.
#pragma once

#include <functional>

namespace platform {

// True when a tracer (a debugger) is attached to this process.
bool IsDebuggerAttached();

// Raises SIGTRAP when IsDebuggerAttached(); otherwise returns at once.
void BreakIntoDebugger();

// Replaces the attachment check (tests); an empty function restores the
// real one. Returns the previous replacement, empty for the real check.
using DebuggerDetector = std::function<bool()>;
DebuggerDetector SetDebuggerDetector(DebuggerDetector detector);

}  // namespace platform
