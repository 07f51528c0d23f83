#include "platform/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/preferences.h"
#include "platform/replaceable.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// Longest name of one folder entry.
constexpr std::size_t kMaxNameLength = NAME_MAX;
// Deeper chains of links than this count as a loop (as the kernel counts).
constexpr int kMaxLinkHops = 40;

constinit Replaceable<Flusher> s_Flusher;  // none: fsync

int Flush(int fd) {
    const auto flusher = s_Flusher.Current();
    return flusher ? (*flusher)(fd) : fsync(fd);
}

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

// Creates a new file with a short name of its own in `folder` (so that a
// final name of any length can be written beside it), with `mode` less the
// umask; its path goes to `name`. -1 when none can be made.
int CreateTemporary(const fs::path& folder, mode_t mode, std::string& name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> s_Sequence{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name need not be unpredictable: O_EXCL never opens a file that
        // is there, and a taken name is tried again with the next number.
        std::uint64_t bits = s_Sequence.fetch_add(1) ^ (static_cast<std::uint64_t>(getpid()) << 40) ^
                             static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        bits *= 0x9E3779B97F4A7C15ull;  // spread every input bit over the name
        std::string suffix;
        for (int i = 0; i < 6; ++i, bits >>= 6) suffix.push_back(kLetters[(bits >> 16) % 62]);
        name = (folder / (".corvane-" + suffix)).string();
        const int fd = OpenDescriptor(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t limit) {
    // Non-blocking, so opening a FIFO without a writer returns at once; the
    // regular-file check is made on the descriptor itself, not on the path.
    const int fd = OpenDescriptor(path.c_str(), O_RDONLY | O_NONBLOCK);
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
    // A document saved over an existing one keeps its owner and mode, and is
    // refused where writing into the old file would have failed: access
    // rules of the effective user, so root may replace what it could write.
    struct stat existing {};
    const bool replacing = ownership == FileOwnership::Document && stat(path.c_str(), &existing) == 0;
    if (replacing && (!S_ISREG(existing.st_mode) || faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0))
        return false;
    // A new document is created with its final mode; every other temporary
    // is private until it gets its owner and mode.
    const bool newDocument = ownership == FileOwnership::Document && !replacing;
    std::string temporary;
    const int fd = CreateTemporary(folder, newDocument ? 0666 : 0600, temporary);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes);
    // Owner and mode are set before the flush and the rename, so the file
    // never shows under its final name with other rights, not even after a
    // power cut.
    if (ok && ownership == FileOwnership::FromFolder) CopyFolderOwnershipTo(fd, folder.string());
    if (ok && replacing) CopyOwnershipTo(fd, existing);
    ok = ok && Flush(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    // The rename reaches the disk with the folder. The new file is in place
    // whatever the flush answers (some file systems cannot flush a folder),
    // so the write has succeeded either way.
    const int folderFd = OpenDescriptor(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folderFd >= 0) {
        Flush(folderFd);
        close(folderFd);
    }
    return true;
}

Flusher SetFlusher(Flusher flusher) { return s_Flusher.Exchange(std::move(flusher)); }

int OpenDescriptor(const char* path, int flags, mode_t mode) {
    // Free standard numbers are held by placeholders that cannot be read or
    // written (O_PATH) while the file opens, so the file never has one of
    // them, not even for the moment in which a write another thread had
    // begun there could still reach it.
    int held[STDERR_FILENO + 1];
    int holding = 0;
    while (holding <= STDERR_FILENO) {
        const int placeholder = open("/", O_PATH | O_CLOEXEC);
        if (placeholder < 0) break;
        if (placeholder > STDERR_FILENO) {
            close(placeholder);
            break;
        }
        held[holding++] = placeholder;
    }
    int fd = open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0) fd = MoveAbove(fd, STDERR_FILENO + 1);  // the host closed a standard descriptor meanwhile
    const int error = errno;
    for (int i = 0; i < holding; ++i) close(held[i]);
    errno = error;
    return fd;
}

int MoveAbove(int fd, int lowest) {
    if (fd < 0 || fd >= lowest) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, lowest);
    const int error = errno;
    close(fd);
    errno = error;
    return moved;
}

void CopyOwnershipTo(int fd, const struct stat& model) {
    if (fchown(fd, model.st_uid, model.st_gid) != 0) {
        [[maybe_unused]] const int grouped = fchown(fd, static_cast<uid_t>(-1), model.st_gid);
    }
    fchmod(fd, model.st_mode & 0777);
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
    m_nFd = OpenDescriptor(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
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
