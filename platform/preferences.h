// Preference folders.
//
// User folder:  $XDG_CONFIG_HOME/corvane-preferences, or
//               ~/.config/corvane-preferences when XDG_CONFIG_HOME is unset
//               or not absolute. A folder of its own, not the whole of
//               ~/.config, since the graphics-crash check walks all of it.
// Local folder: /etc/corvane-preferences, shared by every user; its
//               subfolder "Network" stands for the network folder.
//
// Both can be replaced by tests.
#pragma once

#include <string>

namespace platform {

enum class PreferenceDomain { User, Local };

// The folder's path; empty when it does not exist (and, for `create`, cannot
// be created: only the user's folder is ever created, with mode 0700).
std::string FindPreferencesFolder(PreferenceDomain domain, bool create);

// Replaces a folder's location (tests); an empty path restores the default.
void SetPreferencesFolderForTesting(PreferenceDomain domain, const std::string& path);

// The user's home folder: $HOME when it is an absolute path, else the
// password database's entry; empty when neither gives one.
std::string HomeFolder();

inline constexpr const char* kNetworkPreferencesSubfolder = "Network";

// Gives the file at `path` the owner, group and permission bits of the
// folder that holds it. Does nothing when the folder's status cannot be
// read, and never follows a symbolic link at `path`.
void CopyFolderOwnership(const std::string& path);
// The same for an open regular file whose folder is `folder`.
void CopyFolderOwnershipTo(int fd, const std::string& folder);

}  // namespace platform
