#include "platform/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_io.h"

extern char** environ;

namespace platform {

namespace {

// The process descriptors of the kernel, called directly: the C library
// declares them for C only.
int PidfdOpen(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSendSignal(int pidfd, int number) { return int(syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0)); }

std::string EndedHow(const siginfo_t& info) {
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
        return "the display helper was ended by signal " + std::to_string(info.si_status);
    if (info.si_code == CLD_EXITED && info.si_status == 2) return "the display went away";
    if (info.si_code == CLD_EXITED) return "the display helper ended with status " + std::to_string(info.si_status);
    return "the display helper ended";
}

}  // namespace

int MillisecondsUntil(HelperProcess::Clock::time_point until) {
    if (until == HelperProcess::Clock::time_point::max()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - HelperProcess::Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1 << 30));
}

void MakeInert(int fd) {
    const int inert = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inert < 0) {
        close(fd);
        return;
    }
    dup3(inert, fd, O_CLOEXEC);
    close(inert);
}

std::unique_ptr<HelperProcess> HelperProcess::Start(const std::string& path, int socket, int& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The host's standard error, or /dev/null where it has none, so the
    // helper's own connections never take descriptor 2.
    if (fcntl(2, F_GETFD) < 0)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, 2, 2);  // also clears close-on-exec
    posix_spawn_file_actions_adddup2(&actions, socket, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--socket"), const_cast<char*>("3"),
                          nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        error = spawned;
        return nullptr;
    }
    // The pidfd names this very process, so nothing is ever sent to a pid
    // that the host reaped and the system gave to another process.
    int pidfd = MoveAbove(PidfdOpen(pid));
    siginfo_t info{};
    if (pidfd >= 0 && waitid(P_PIDFD, id_t(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        close(pidfd);  // reaped by the host already: not ours any more
        pidfd = -1;
    }
    return std::unique_ptr<HelperProcess>(new HelperProcess(pid, pidfd));
}

HelperProcess::HelperProcess(pid_t pid, int pidfd) : m_Pid(pid), m_Pidfd(pidfd), m_Owner(getpid()) {}

HelperProcess::~HelperProcess() {
    if (m_Pidfd >= 0) close(m_Pidfd);
}

bool HelperProcess::Owned() const { return getpid() == m_Owner; }

void HelperProcess::Kill() {
    if (!Owned()) return;
    m_bKilled = true;
    if (m_Pidfd >= 0) {
        PidfdSendSignal(m_Pidfd, SIGKILL);
        return;
    }
    // Without a pidfd, by its pid only after a look that leaves it unreaped.
    siginfo_t info{};
    if (waitid(P_PID, id_t(m_Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) kill(m_Pid, SIGKILL);
}

bool HelperProcess::TryReap(std::string& how) {
    if (!Owned()) return true;
    siginfo_t info{};
    for (;;) {
        const int done = m_Pidfd >= 0 ? waitid(P_PIDFD, id_t(m_Pidfd), &info, WEXITED | WNOHANG)
                                      : waitid(P_PID, id_t(m_Pid), &info, WEXITED | WNOHANG);
        if (done == 0) {
            if (info.si_pid == 0) return false;
            how = EndedHow(info);
            return true;
        }
        if (errno == EINTR) continue;
        how = "the display helper ended";  // the host reaped it already
        return true;
    }
}

bool HelperProcess::Exited() const {
    pollfd exited{m_Pidfd, POLLIN, 0};
    return m_Pidfd >= 0 && poll(&exited, 1, 0) > 0;
}

void HelperProcess::WaitForExit(Clock::time_point until) const {
    if (!Owned()) return;
    // A pidfd may say the helper ended a moment before it can be reaped;
    // that moment is slept through in short steps.
    bool ended = false;
    for (;;) {
        siginfo_t info{};
        const int looked = m_Pidfd >= 0 ? waitid(P_PIDFD, id_t(m_Pidfd), &info, WEXITED | WNOHANG | WNOWAIT)
                                        : waitid(P_PID, id_t(m_Pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (looked == 0 ? info.si_pid != 0 : errno != EINTR) return;  // reapable, or not ours to wait for
        const int left = MillisecondsUntil(until);
        if (left == 0) return;
        if (m_Pidfd >= 0 && !ended) {
            pollfd exited{m_Pidfd, POLLIN, 0};
            ended = poll(&exited, 1, left) > 0;
        } else {
            usleep(useconds_t(std::min(left, 5)) * 1000);
        }
    }
}

void HelperProcess::Forget(bool inert) {
    if (m_Pidfd < 0) return;
    if (inert)
        MakeInert(m_Pidfd);
    else
        close(m_Pidfd);
    m_Pidfd = -1;
}

}  // namespace platform
