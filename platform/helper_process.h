// The display helper's process, from its start to its reaping. It is started
// with posix_spawn and named by a pidfd taken at the start, so it is
// signalled and reaped only while it is verifiably this process's own
// unreaped child: a host that reaps children of its own never has a stranger
// signalled.
//
// The process that started a helper owns it. In any other process (the child
// of a fork, made with or without the fork handlers) the helper is left
// alone: no signal, no reaping, no wait; only the child's copy of the
// descriptor is let go of.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

namespace platform {

class HelperProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts `path` with the arguments "--socket 3": `socket` becomes its
    // descriptor 3, /dev/null its standard input and output, the host's
    // standard error (or /dev/null where the host has none) its descriptor 2,
    // and nothing else is open in it; it starts with every signal at its
    // default and none blocked, whatever the calling thread has. `socket`
    // must be above 3 (dup2 onto itself would keep its close-on-exec flag).
    // Null, with the error number in `error`, when it could not be started.
    static std::unique_ptr<HelperProcess> Start(const std::string& path, int socket, int& error);

    // Lets go of the pidfd; never signals or reaps.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    pid_t Pid() const { return m_Pid; }
    // For a watch on the host's loop: readable once the helper ended; -1
    // where the kernel has no pidfd or the host had reaped it already.
    int Pidfd() const { return m_Pidfd; }
    bool Killed() const { return m_bKilled; }

    // Kills it, in the process that started it only.
    void Kill();
    // Reaps it if it ended: true with why it ended, false while it runs. In
    // a process other than the one that started it: true at once.
    bool TryReap(std::string& how);
    // Whether its pidfd says it has ended (it may not be reapable yet).
    bool Exited() const;
    // Sleeps until it can be reaped or `until` passed, whatever signals
    // arrive.
    void WaitForExit(Clock::time_point until) const;
    // In the child of a fork: lets go of the parent's helper. Its pidfd is
    // closed, or made inert when `inert` (a watch of the child's copy of the
    // host's loop may still poll the number).
    void Forget(bool inert);

private:
    HelperProcess(pid_t pid, int pidfd);
    bool Owned() const;

    const pid_t m_Pid;
    int m_Pidfd;
    const pid_t m_Owner;  // the process that started it
    bool m_bKilled = false;
};

// The milliseconds left until `until`, for poll: 0 once it passed, -1 for
// the end of time (no deadline).
int MillisecondsUntil(HelperProcess::Clock::time_point until);

// Puts a descriptor that never becomes readable in the place of `fd`, so
// that the number stays taken (a watch may still poll it) but nothing of the
// old file is held any more.
void MakeInert(int fd);

}  // namespace platform
