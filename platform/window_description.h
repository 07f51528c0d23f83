// Window descriptions: the layouts of the windows, kept as small XML files
// among the bundle's resources and read into the window model.
//
//   <window title="About" width="440" height="330" default="okButton">
//     <label outlet="productLabel" frame="126 294 300 22" text="..."/>
//     <checkbox outlet="cropButton" frame="30 170 396 18" text="Crop Overscan" action="..."/>
//     <button outlet="okButton" frame="340 12 86 32" text="OK" action="ok:"/>
//   </window>
//
// The root is "window" with a title, a positive width and height and
// optionally the outlet of its default button. Each child element is one
// control of the content view, in subview order: label, button, checkbox,
// imagebutton or textview. A control has a frame "x y width height" (origin
// bottom left, y upward) and may have an outlet, a class, text, an action,
// an image (a file name beside the description), and hidden, enabled,
// editable ("yes"/"no") and state ("on"/"off").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/window_model.h"

namespace platform {

// What a controller needs of a description: the outlets it connects.
struct OutletRequirement {
    const char* outlet;
    ControlKind kind;
};

// Reads the description at `path` into a new, hidden window. Null when the
// file cannot be read or is not a valid description: not XML, another root,
// an unknown element, a missing or malformed number, text that is not
// UTF-8, two controls with one outlet, a default button that is no button,
// or a required outlet missing or of another kind. `error` then says why.
std::unique_ptr<Window> LoadWindowDescription(const std::string& path,
                                              const std::vector<OutletRequirement>& required = {},
                                              std::string* error = nullptr);

// The same from the text of a description; images are looked up beside
// `folder`.
std::unique_ptr<Window> ParseWindowDescription(const std::string& text, const std::string& folder,
                                               const std::vector<OutletRequirement>& required = {},
                                               std::string* error = nullptr);

}  // namespace platform
