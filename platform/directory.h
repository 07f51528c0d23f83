// Directory enumeration at any depth.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Every entry beneath `folder` at any depth, as a path relative to it
// ("a", "a/b", ...). Each folder's entries come in byte order of their
// names, a folder's contents right after the folder. Symbolic links are
// listed but never followed, so a link loop cannot make the walk endless.
// Unreadable folders are listed without their contents.
std::vector<std::string> EnumerateDirectory(const std::string& folder);

}  // namespace platform
