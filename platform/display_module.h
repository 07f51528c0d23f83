// What the effect library and its desktop display module agree on: the
// module's file name beside the library, the one symbol it exports and the
// version of the window model it was built against.
#pragma once

#include <cstddef>

// Raised whenever the window model, the display seam, alerts or file panels
// change shape, so a stale module is refused instead of misread.
#define TAVRIN_UI_MODULE_VERSION 2

#define TAVRIN_UI_MODULE_FILE "TavrinProUI.so"
#define TAVRIN_UI_MODULE_OPEN "TavrinProUIOpenDisplay"

namespace platform {
class Display;
}

// Opens the desktop display. Null with a reason in `why` when it cannot; null
// with an empty `why` when it cannot from the calling thread (GTK is opened
// only on the process's main thread unless the host opened it already): the
// caller asks again on a later request.
using TavrinUIOpenDisplay = platform::Display* (*)(int version, char* why, std::size_t whySize);
