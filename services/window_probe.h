// A read-and-click view of the window model for test hosts. A host process
// that loads the bundle with dlopen cannot reach the bundle's own copy of
// the model, and the bundle exports nothing but its two entry points, so the
// services object hands this interface out through QueryInterface with
// IID_WindowModelProbe. It lives as long as the process; AddRef and Release
// do nothing. Call it on the thread that shows the windows.
#pragma once

#include "effect_interfaces.h"

inline constexpr _GUID IID_WindowModelProbe = {
    0x3C9E5A71, 0x2B6D, 0x4E18, {0x8F, 0x04, 0xD2, 0x61, 0x7A, 0x93, 0xC5, 0x4B}};

class IWindowModelProbe : public IUnknown {
public:
    // Writes the description of every live window (one line per window and
    // one per control, as platform::DescribeWindows gives it) into `buffer`
    // of `size` bytes, cut to fit and NUL-terminated; returns the length of
    // the whole description. A null buffer or a size of 0 writes nothing.
    virtual int DescribeWindows(char* buffer, int size) = 0;
    // Clicks the control `outlet` of the visible window titled `title`, as
    // the user would. False when there is no such window or control, or the
    // control is hidden or disabled, or is no check box and nobody takes its
    // action.
    virtual bool ClickControl(const char* title, const char* outlet) = 0;
    virtual ~IWindowModelProbe() = default;
};

// The process's one probe (bundle side).
IWindowModelProbe* GetWindowModelProbe();
