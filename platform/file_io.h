// Files shared with other programs and processes: reads that never block,
// atomic replacement, symbolic links written through, files that cannot be
// read moved aside, and an advisory lock between processes.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// Reads a whole regular file (at most `limit` bytes); nullopt when it cannot
// be read, is larger, or is no regular file. A FIFO or device at the path
// never blocks the read.
std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t limit);

// Whether anything (a file, folder, link, FIFO) is at `path`; links are not
// followed.
bool PathExists(const std::string& path);

// How the new file of an atomic write gets its owner and mode.
enum class FileOwnership {
    Default,     // the process's own, mode 0600
    FromFolder,  // the owner, group and permission bits of its folder
    // A document the user saves: a new one gets 0666 less the umask (as any
    // file a program creates); one saved over an existing file keeps that
    // file's owner, group and permission bits. The write is refused where
    // the old file could not have been written in place (the process may
    // not write it) and where it is no regular file.
    Document,
};

// Replaces `path` with `bytes` atomically: a temporary file with a short
// name in the same folder is written, given its owner and mode, flushed and
// renamed over the old one, then the folder is flushed, so a crash or a
// power cut leaves the old file or the complete new one with its owner and
// mode. False when any step up to the rename fails (the old file then stays
// as it was). `path` itself is replaced: resolve a link first to write
// through it. Other hard links to the old file keep the old content, since
// the name is given a new file.
bool WriteFileAtomically(const std::string& path, const std::string& bytes,
                         FileOwnership ownership = FileOwnership::Default);

// Stands in for fsync in WriteFileAtomically (tests): `flusher` is called
// in its place for each flush, once, and answers as fsync does (0, or -1
// with errno set). Empty goes back to fsync; returns the previous flusher,
// empty when there was none.
using Flusher = std::function<int(int fd)>;
Flusher SetFlusher(Flusher flusher);

// Opens `path` as open(2) does, close-on-exec, but never at descriptor 0, 1
// or 2: where the host closed one of those, whatever it or another library
// later reads or writes there (a line to standard error) would reach the
// file. -1 with errno set when it cannot be opened.
int OpenDescriptor(const char* path, int flags, mode_t mode = 0);

// Moves `fd` to the lowest free number at `lowest` or above, close-on-exec,
// and closes it where it was; `fd` itself when it is there already. -1 with
// errno set (and `fd` closed) when it cannot be moved. Keeps descriptors of
// the library's own off numbers a host may have closed.
int MoveAbove(int fd, int lowest = 3);

// Gives an open regular file the owner, group and permission bits of
// `model`. An owner the process may not give away stays, and the group is
// then given alone where the process may; results are not examined. Only the
// nine permission bits are copied: set-id and sticky bits mean something
// else on the new file.
void CopyOwnershipTo(int fd, const struct stat& model);

// The file a chain of symbolic links at `path` ends at (`path` itself when
// it is no link, also when nothing is there); nullopt for a loop or a link
// that cannot be read.
std::optional<std::string> ResolveSymbolicLinks(const std::string& path);

// Renames the file at `path` to its name with ".unreadable" appended (then
// "-2", "-3", ... when that is taken), cutting the original name so the new
// one still fits; its content is kept for whoever wants it back. False when
// it cannot be moved.
bool MoveAside(const std::string& path);

// An exclusive advisory lock (flock) on a lock file, created when missing,
// held for the object's lifetime. It serialises cooperating processes and
// threads alike.
class FileLock {
public:
    explicit FileLock(const std::string& lockPath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Locked() const { return m_nFd >= 0; }

private:
    int m_nFd = -1;
};

}  // namespace platform
