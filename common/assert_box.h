// Reporting a broken internal invariant: a console line and a modal alert
// in which the user ignores it, breaks into the debugger or ends the process.
#pragma once

namespace __QxDebug {

// Writes "Assertion failed: <condition>; in <function> (<file>#<line>) <message> "
// to standard output and asks the user. Returns 0 after Ignore, Debug or no
// answer; Abort ends the process with status 1 and does not return. The
// message is `format` applied to the rest, cut to 510 characters.
int AssertBox(const char* condition, const char* function, const char* file, int line, const char* format, ...);

}  // namespace __QxDebug

// Reports `cond` when it is false, then carries on with the next statement.
#define QX_ASSERT(cond) \
    ((cond) ? (void)0 : (void)::__QxDebug::AssertBox(#cond, __PRETTY_FUNCTION__, __FILE__, __LINE__, ""))
