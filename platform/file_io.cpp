#include "platform/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/preferences.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// Longest name of one folder entry.
constexpr std::size_t kMaxNameLength = NAME_MAX;
// Deeper chains of links than this count as a loop (as the kernel counts).
constexpr int kMaxLinkHops = 40;

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t limit) {
    // Non-blocking, so opening a FIFO without a writer returns at once; the
    // regular-file check is made on the descriptor itself, not on the path.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > limit) {
        close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        if (bytes.size() + static_cast<std::size_t>(got) > limit) {
            close(fd);
            return std::nullopt;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return bytes;
}

bool PathExists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, FileOwnership ownership) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    // A short name of its own, so a final name of any length can be written.
    std::string temporary = (folder / ".corvane-XXXXXX").string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    // Owner and mode are set before the rename, so the file never shows
    // under its final name with other rights.
    if (ok && ownership == FileOwnership::FromFolder) CopyFolderOwnershipTo(fd, folder.string());
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

std::optional<std::string> ResolveSymbolicLinks(const std::string& path) {
    fs::path current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current.string();
        std::error_code error;
        const fs::path target = fs::read_symlink(current, error);
        if (error) return std::nullopt;
        // A relative target is relative to the link's own folder.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return std::nullopt;
}

bool MoveAside(const std::string& path) {
    const fs::path original(path);
    const std::string name = original.filename().string();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string suffix = ".unreadable";
        if (attempt > 1) suffix.append(1, '-').append(std::to_string(attempt));
        const std::string aside = name.substr(0, std::min(name.size(), kMaxNameLength - suffix.size())) + suffix;
        const std::string asidePath = (original.parent_path() / aside).string();
        if (PathExists(asidePath)) continue;  // an earlier one is kept too
        return rename(path.c_str(), asidePath.c_str()) == 0;
    }
    return false;
}

FileLock::FileLock(const std::string& lockPath) {
    m_nFd = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (m_nFd < 0) return;
    while (flock(m_nFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(m_nFd);
            m_nFd = -1;
            return;
        }
    }
}

FileLock::~FileLock() {
    if (m_nFd >= 0) close(m_nFd);  // closing drops the lock
}

}  // namespace platform
