// The reference host's --info-window: the information window as an editor on
// a desktop would open it.
#pragma once

class IEffectLibrary;

namespace tool {

// Opens the information window through the library's services (not modal)
// and runs the GLib main loop, as a GTK host's own loop would, until the
// window is closed. 0 when it was shown and closed; 1 without a desktop.
int RunInfoWindow(IEffectLibrary* library);

}  // namespace tool
