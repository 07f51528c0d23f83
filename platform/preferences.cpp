/*
 * Finds the per-user and machine-wide preference folders and copies a folder's ownership onto a
 * file. Both locations can be overridden for tests; the overrides are read and written under one
 * mutex, and an empty override means the default. FindPreferencesFolder creates only the user
 * folder, with private mode. CopyFolderOwnership opens the file without following links and passes
 * the descriptor to CopyFolderOwnershipTo. That function checks that the folder is a directory and
 * the file is regular before handing the folder's status to CopyOwnershipTo.
 */
#include "platform/preferences.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/file_io.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::mutex s_Mutex;
std::string s_UserOverride;
std::string s_LocalOverride;

std::string DefaultUserFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME such as "cfg" is ignored, and the folder falls back to .config
    // under the home folder.
    if (config != nullptr && config[0] == '/') return (fs::path(config) / "corvane-preferences").string();
    const std::string home = HomeFolder();
    if (home.empty()) return std::string();
    return (fs::path(home) / ".config" / "corvane-preferences").string();
}

std::string FolderLocation(PreferenceDomain domain) {
    std::lock_guard<std::mutex> lock(s_Mutex);
    if (domain == PreferenceDomain::User) return s_UserOverride.empty() ? DefaultUserFolder() : s_UserOverride;
    return s_LocalOverride.empty() ? std::string("/etc/corvane-preferences") : s_LocalOverride;
}

}  // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // HOME counts only when absolute; otherwise the password entry of the real user id is used,
    // and an empty result means no home was found.
    if (home != nullptr && home[0] == '/') return home;
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') return entry->pw_dir;
    return std::string();
}

std::string FindPreferencesFolder(PreferenceDomain domain, bool create) {
    const std::string folder = FolderLocation(domain);
    if (folder.empty()) return std::string();
    std::error_code error;
    if (fs::is_directory(folder, error)) return folder;
    // The local folder is never created, and neither folder is created unless asked.
    if (!create || domain != PreferenceDomain::User) return std::string();
    // Parents such as ~/.config get the usual mode; the folder itself is private.
    fs::create_directories(fs::path(folder).parent_path(), error);
    // EEXIST is tolerated because another process may create the folder at the same moment. The
    // check below still rejects a file at that path, which also gives EEXIST.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    return fs::is_directory(folder, error) ? folder : std::string();
}

void SetPreferencesFolderForTesting(PreferenceDomain domain, const std::string& path) {
    std::lock_guard<std::mutex> lock(s_Mutex);
    (domain == PreferenceDomain::User ? s_UserOverride : s_LocalOverride) = path;
}

void CopyFolderOwnership(const std::string& path) {
    if (path.empty()) return;
    const fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) return;
    // Non-blocking: a FIFO at the path must not hang the open.
    const int fd = OpenDescriptor(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    // This fails, and nothing changes, when the path is a symbolic link or cannot be opened.
    if (fd < 0) return;
    CopyFolderOwnershipTo(fd, folder.string());
    close(fd);
}

void CopyFolderOwnershipTo(int fd, const std::string& folder) {
    struct stat folderStatus {};
    if (stat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) return;
    struct stat fileStatus {};
    // Ownership is copied only onto a regular file, so a FIFO or device opened above is left
    // alone.
    if (fstat(fd, &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode)) return;
    CopyOwnershipTo(fd, folderStatus);
}

}  // namespace platform
