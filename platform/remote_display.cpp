#include "platform/remote_display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/alert.h"
#include "platform/file_io.h"
#include "platform/file_panel.h"
#include "platform/helper_process.h"
#include "platform/modal_session.h"

namespace platform {

using display_protocol::MessageReader;
using display_protocol::MessageType;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr Clock::time_point kNever = Clock::time_point::max();

// How long a request that ends a helper looks for that helper's own end
// before it kills it: a helper that closed its socket as it exited is
// reaped with its status, one that stays is not waited for its grace.
constexpr int kEndLookMs = 250;

// The few GLib calls the client makes, found in the host's process: a host
// that runs a GLib main loop has GLib loaded already. The library links no
// GLib of its own.
struct HostGlib {
    using FdFunction = int (*)(int fd, int condition, void* data);
    using TimerFunction = int (*)(void* data);
    using Notify = void (*)(void* data);
    unsigned (*unixFdAddFull)(int priority, int fd, int condition, FdFunction function, void* data, Notify notify);
    unsigned (*timeoutAddFull)(int priority, unsigned interval, TimerFunction function, void* data, Notify notify);
    int (*sourceRemove)(unsigned id);
};

constexpr int kGlibIn = 1, kGlibOut = 4, kGlibErr = 8, kGlibHup = 16;

// Once the host's loop may hold a watch that calls this library, the library
// stays mapped: an unload would leave the loop calling code that is gone.
// Pinned as soon as the host's GLib is found, before any watch, and outside
// the display's lock.
void PinThisLibrary() {
    static std::atomic<bool> s_bPinned{false};
    if (s_bPinned.exchange(true)) return;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PinThisLibrary), &info) != 0 && info.dli_fname != nullptr)
        dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);  // kept open for good
}

std::atomic<const HostGlib*> s_pHostGlib{nullptr};

// GLib as found so far; never looks, so it may be called under the
// display's lock.
const HostGlib* FoundHostGlib() { return s_pHostGlib.load(); }

// Looked for again at every start until found, while the start has let go
// of the display's lock (dlopen takes the loader's lock, under which an
// unload runs the exit hook, which takes the display's): a host may load
// GLib after its first window. Once found, GLib stays loaded (the handle is kept), so the
// watches never outlive the code that runs them.
const HostGlib* FindHostGlib() {
    std::atomic<const HostGlib*>& s_pFound = s_pHostGlib;
    if (const HostGlib* found = s_pFound.load()) return found;
    void* glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (glib == nullptr) return nullptr;
    auto* candidate = new HostGlib{
        reinterpret_cast<decltype(HostGlib::unixFdAddFull)>(dlsym(glib, "g_unix_fd_add_full")),
        reinterpret_cast<decltype(HostGlib::timeoutAddFull)>(dlsym(glib, "g_timeout_add_full")),
        reinterpret_cast<decltype(HostGlib::sourceRemove)>(dlsym(glib, "g_source_remove"))};
    const HostGlib* expected = nullptr;
    if (candidate->unixFdAddFull == nullptr || candidate->timeoutAddFull == nullptr ||
        candidate->sourceRemove == nullptr || !s_pFound.compare_exchange_strong(expected, candidate)) {
        delete candidate;
        dlclose(glib);
        return expected;
    }
    PinThisLibrary();
    return candidate;
}

void RemoveSource(unsigned& id) {
    if (id == 0) return;
    if (const HostGlib* glib = FoundHostGlib()) glib->sourceRemove(id);
    id = 0;
}

// Runs `action` when the scope is left, however it is left.
template <class Action>
class AtScopeExit {
public:
    explicit AtScopeExit(Action action) : m_Action(std::move(action)) {}
    ~AtScopeExit() { m_Action(); }
    AtScopeExit(const AtScopeExit&) = delete;
    AtScopeExit& operator=(const AtScopeExit&) = delete;

private:
    Action m_Action;
};

// Set while the host's loop runs one of the library's watches: that thread
// never sleeps in the library.
thread_local bool t_bInHostLoop = false;

class InHostLoop {
public:
    InHostLoop() : m_bWas(t_bInHostLoop) { t_bInHostLoop = true; }
    ~InHostLoop() { t_bInHostLoop = m_bWas; }
    InHostLoop(const InHostLoop&) = delete;
    InHostLoop& operator=(const InHostLoop&) = delete;

private:
    bool m_bWas;
};

std::string Seconds(int ms) {
    char text[32];
    if (ms % 1000 == 0)
        std::snprintf(text, sizeof text, "%d s", ms / 1000);
    else
        std::snprintf(text, sizeof text, "%g s", ms / 1000.0);
    return text;
}

bool SameControl(const Control& a, const Control& b) {
    return a.kind == b.kind && a.outlet == b.outlet && a.className == b.className && a.frame == b.frame &&
           a.hidden == b.hidden && a.enabled == b.enabled && a.state == b.state && a.text == b.text &&
           a.image == b.image && a.action == b.action && a.editable == b.editable && a.alpha == b.alpha &&
           a.selectionStart == b.selectionStart && a.selectionEnd == b.selectionEnd;
}

// Texts as a window shows them: valid UTF-8, other bytes read as Latin-1.
Control AsShown(const Control& control) {
    Control shown = control;
    shown.text = DisplayText(control.text);
    return shown;
}

// Every display of the process, for the fork handlers.
std::mutex s_InstancesLock;
std::vector<RemoteDisplay*>& Instances() {
    static auto* s_pInstances = new std::vector<RemoteDisplay*>;
    return *s_pInstances;
}

}  // namespace

bool DesktopNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

enum class ConnectionState { Starting, Ready, Ended };

// How a connection ends.
enum class RemoteDisplay::EndKind {
    Closed,    // the helper closed the socket or went away: its status says why
    Failed,    // the library gave it up (a broken stream, another version, a start too slow): killed
    Hung,      // it stopped answering or reading: killed
    ShutDown,  // the process or the library ends: killed, without a word
};

struct RemoteDisplay::Connection {
    uint64_t serial = 0;
    ConnectionState state = ConnectionState::Starting;
    int fd = -1;                             // the library's end of the socket, non-blocking
    std::unique_ptr<HelperProcess> process;  // null while it is being started
    std::shared_ptr<Ending> ending;          // ended while it was being started: its end, for the helper
    Clock::time_point startDeadline;
    std::string failure;  // what the helper said before it ended
    MessageReader reader;
    std::string out;  // bytes not yet taken by the socket, from outAt on
    std::size_t outAt = 0;
    Clock::time_point lastHeard;
    // The helper's life as the back-off judges it (Proven, Failed); the
    // epoch for what has not happened yet.
    Clock::time_point started, ready, lastRequest, ended;
    uint32_t probeId = 0;           // the unanswered probe, 0 for none
    Clock::time_point probeSent;

    ~Connection() {
        if (fd >= 0) close(fd);
    }
};

struct RemoteDisplay::Shown {
    uint32_t id = 0;
    uint64_t serial = 0;  // the connection it was shown on; 0: held for the next helper
    bool onScreen = false;
    bool delivering = false;  // a thread runs one of its actions now
    bool saidCut = false;     // its "too large" line was said
    std::vector<Control> sent;  // the controls as the helper has them
};

// What one wait on the socket brought.
struct RemoteDisplay::Arrived {
    std::string bytes;
    bool closed = false;    // the helper closed its end, or the socket failed
    bool writable = false;  // the socket takes bytes again
};

// A request waiting for its answer; one that ends with its connection
// stays unanswered.
struct RemoteDisplay::Pending {
    uint64_t serial = 0;
    MessageType expected = MessageType::Synced;
    bool done = false;
    bool answered = false;
    Message answer;
};

// An ended helper not yet reaped, and the line to say once it is.
struct RemoteDisplay::Ending {
    std::unique_ptr<HelperProcess> process;
    Clock::time_point killAt;  // killed once this passed, unless killed already
    bool silent = false;
    bool waitedOn = false;  // a thread waits for it without the lock
    std::string line;       // the line's start
    std::string why;        // empty: the exit status says why
    std::string suffix;
    unsigned exitWatch = 0;  // on the host's loop, when its thread ended it
    unsigned graceTimer = 0;
};

// What a watch on the host's loop is for.
struct RemoteDisplay::WatchToken {
    enum Kind { Socket, Writable, Wake, HelperExit, Grace };
    RemoteDisplay* display;
    Kind kind;
    uint64_t serial;  // Socket, Writable: the connection
    pid_t pid;        // HelperExit, Grace: the ended helper
};

// One call into the display: holds the lock; at its end, reaps what ended
// (waiting briefly, except on the host's loop thread) and says the lines
// gathered meanwhile, with the lock let go.
class RemoteDisplay::Call {
public:
    explicit Call(RemoteDisplay& display) : lock(display.LockInThisProcess()), m_Display(display) {}
    ~Call() {
        m_Display.Reap(lock, !t_bInHostLoop);
        std::vector<std::string> lines;
        lines.swap(m_Display.m_Said);
        lock.unlock();
        for (const std::string& line : lines) std::fprintf(stderr, "[Corvane] %s\n", line.c_str());
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Lock lock;

private:
    RemoteDisplay& m_Display;
};

RemoteDisplay::RemoteDisplay(std::string helperPath, Timing timing)
    : m_HelperPath(std::move(helperPath)), m_Timing(timing), m_Owner(getpid()) {
    static const int s_nForkHandlers = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    (void)s_nForkHandlers;
    std::lock_guard<std::mutex> hold(s_InstancesLock);
    Instances().push_back(this);
}

RemoteDisplay::~RemoteDisplay() {
    Shutdown();
    {
        std::lock_guard<std::mutex> hold(s_InstancesLock);
        auto& instances = Instances();
        instances.erase(std::remove(instances.begin(), instances.end(), this), instances.end());
    }
    if (m_WakeFd >= 0) close(m_WakeFd);
}

void RemoteDisplay::Shutdown() {
    Call call(*this);
    m_bShutDown = true;
    if (ConnectionPtr connection = m_pConnection) End(call.lock, connection, EndKind::ShutDown);
    Detach(call.lock);
    RemoveSource(m_nWakeWatch);
    for (const auto& ending : m_Ending) {
        RemoveSource(ending->exitWatch);
        RemoveSource(ending->graceTimer);
    }
}

std::mutex& RemoteDisplay::LockInThisProcess() {
    const pid_t self = getpid();
    pid_t owner = m_Owner.load(std::memory_order_acquire);
    while (owner != self) {
        if (owner == -self) {
            // Another thread of this process takes the parent's state over.
            sched_yield();
            owner = m_Owner.load(std::memory_order_acquire);
        } else if (m_Owner.compare_exchange_weak(owner, -self, std::memory_order_acq_rel)) {
            // The first call in a child whose fork ran no fork handlers. The
            // parent's state is whole unless one of its threads held the
            // lock when the child was made (that thread does not exist here);
            // either way the lock is free afterwards.
            ForgetParentsHelper(/*whole=*/m_Lock.try_lock());
            m_Owner.store(self, std::memory_order_release);
            break;
        }
    }
    return m_Lock;
}

void RemoteDisplay::Say(std::string line) { m_Said.push_back(std::move(line)); }

int RemoteDisplay::Backoff(int failures) const {
    if (failures <= 0) return 0;
    long long wait = m_Timing.firstBackoffMs;
    for (int i = 1; i < failures && wait < m_Timing.maxBackoffMs; ++i) wait *= 2;
    return int(std::min<long long>(wait, m_Timing.maxBackoffMs));
}

// A helper has proved itself once it has lived shortLifeMs past its Ready
// and past its last request.
bool RemoteDisplay::Proven(const Connection& connection, Clock::time_point now) const {
    const Clock::time_point since = std::max(connection.ready, connection.lastRequest);
    return connection.ready != Clock::time_point{} && now - since >= milliseconds(m_Timing.shortLifeMs);
}

// Whether an ended helper failed: it never got ready, the library gave it
// up (a broken stream, no answers), or it ended before it proved itself,
// whether it had had a request or not.
bool RemoteDisplay::Failed(const Connection& connection, EndKind kind) const {
    return kind != EndKind::Closed || !Proven(connection, connection.ended);
}

int RemoteDisplay::HoldBack(bool wasReady) {
    ++m_nFailures;
    // The first failure in a row of a helper that had got ready is replaced
    // at once (a person may have ended it); every other waits, doubling.
    const int wait = Backoff(wasReady ? m_nFailures - 1 : m_nFailures);
    m_NextStart = std::max(m_NextStart, Clock::now() + milliseconds(wait));
    return wait;
}

bool RemoteDisplay::OnHelper(const Shown& shown) const {
    return m_pConnection != nullptr && m_pConnection->state == ConnectionState::Ready &&
           shown.serial == m_pConnection->serial;
}

RemoteDisplay::ConnectionPtr RemoteDisplay::Connect(Lock& lock, Clock::time_point began) {
    Refresh(lock);
    // A helper found ended is reaped now, not once this request is over,
    // which may be long after (an alert waits for its person).
    Reap(lock, /*wait=*/false);
    if (ConnectionPtr connection = m_pConnection) {
        if (connection->state == ConnectionState::Starting) {
            // Another thread starts the helper: this request takes that
            // start's outcome, so it never waits for a second one.
            WaitUntil(
                lock, connection, [&] { return connection->state != ConnectionState::Starting; },
                connection->startDeadline);
        }
        return connection->state == ConnectionState::Ready ? connection : nullptr;
    }
    if (m_bShutDown || !DesktopNamed() || Clock::now() < m_NextStart) return nullptr;
    return Start(lock, began);
}

RemoteDisplay::ConnectionPtr RemoteDisplay::Start(Lock& lock, Clock::time_point began) {
    const auto failed = [&](const std::string& why) -> ConnectionPtr {
        const int wait = HoldBack(/*wasReady=*/false);
        Say("No desktop display, windows stay headless: " + why + "; the next start waits " + Seconds(wait));
        return nullptr;
    };

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return failed(std::string("no socket for the display helper: ") + std::strerror(errno));
    // Both ends stay off 0 to 2, which the host may have closed: nothing it
    // prints there may reach the socket. The helper's end becomes its
    // descriptor 3, so it must be above 3 here: dup2 onto itself would keep
    // its close-on-exec flag.
    const int library = MoveAbove(pair[0]);
    const int helperEnd = MoveAbove(pair[1], 4);
    if (library < 0 || helperEnd < 0) {
        const int error = errno;
        if (library >= 0) close(library);
        if (helperEnd >= 0) close(helperEnd);
        return failed(std::string("no socket for the display helper: ") + std::strerror(error));
    }
    fcntl(library, F_SETFL, fcntl(library, F_GETFL) | O_NONBLOCK);

    // Published as starting before the helper is spawned, so other requests
    // wait for this one start; the spawn runs without the lock.
    auto connection = std::make_shared<Connection>();
    connection->serial = ++m_nSerial;
    connection->fd = library;
    connection->startDeadline = began + milliseconds(m_Timing.startMs);
    connection->started = connection->lastHeard = Clock::now();
    m_pConnection = connection;
    int error = 0;
    lock.unlock();
    FindHostGlib();  // for the watches once the helper is ready
    std::unique_ptr<HelperProcess> process = HelperProcess::Start(m_HelperPath, helperEnd, error);
    lock.lock();
    // Closed under the lock: a reader that finds the socket's end then finds
    // the connection as this start leaves it.
    close(helperEnd);
    if (process == nullptr) {
        if (connection->state == ConnectionState::Ended) return nullptr;  // shut down meanwhile
        connection->state = ConnectionState::Ended;
        if (m_pConnection == connection) m_pConnection.reset();
        m_Changed.notify_all();
        return failed("cannot start " + m_HelperPath + ": " + std::strerror(error));
    }
    connection->process = std::move(process);
    if (connection->state == ConnectionState::Ended) {
        // Ended while the helper was spawned (a shutdown): it goes at once.
        std::shared_ptr<Ending> ending = std::move(connection->ending);
        if (ending == nullptr) {
            ending = std::make_shared<Ending>();
            ending->silent = true;
        }
        ending->process = std::move(connection->process);
        ending->process->Kill();
        ending->killAt = Clock::now() + milliseconds(m_Timing.endGraceMs);
        m_Ending.push_back(ending);
        if (t_bInHostLoop) WatchEnding(lock, *ending);
        return nullptr;
    }
    WaitUntil(
        lock, connection, [&] { return connection->state != ConnectionState::Starting; },
        connection->startDeadline);
    if (connection->state == ConnectionState::Starting)
        End(lock, connection, EndKind::Failed,
            "the display helper did not open the display within " + Seconds(m_Timing.startMs));
    return connection->state == ConnectionState::Ready ? connection : nullptr;
}

void RemoteDisplay::Refresh(Lock& lock) {
    ConnectionPtr connection = m_pConnection;
    if (connection == nullptr || connection->state != ConnectionState::Ready) return;
    if (ReadTurn(lock, connection, Clock::now())) return;
    // Another thread reads. When the socket already says the helper is
    // gone, that reader is about to end the connection: wait for it, or
    // take over its turn, rather than use a connection that is over.
    pollfd gone{connection->fd, 0, 0};
    if (poll(&gone, 1, 0) > 0 && (gone.revents & (POLLHUP | POLLERR)) != 0)
        WaitUntil(
            lock, connection, [] { return false; }, Clock::now() + milliseconds(m_Timing.endGraceMs));
}

template <class Done>
void RemoteDisplay::WaitUntil(Lock& lock, const ConnectionPtr& connection, Done done, Clock::time_point until) {
    while (!done() && connection->state != ConnectionState::Ended) {
        if (Clock::now() >= until) return;
        if (ReadTurn(lock, connection, until)) continue;
        if (until == kNever)
            m_Changed.wait(lock);
        else
            m_Changed.wait_until(lock, until);
    }
}

bool RemoteDisplay::ReadTurn(Lock& lock, ConnectionPtr connection, Clock::time_point until) {
    // Take the role, or leave the turn to the thread that has it. It is
    // given back, with the lock held and every waiter woken, however the
    // turn ends: an exception (no memory) included.
    if (m_bReading || connection->state == ConnectionState::Ended) return false;
    m_bReading = true;
    const AtScopeExit giveBack([&] {
        if (!lock.owns_lock()) lock.lock();
        m_bReading = false;
        m_Changed.notify_all();
    });
    // Probe: a thread that waits probes a helper that has gone quiet.
    if (Clock::now() < until && connection->state == ConnectionState::Ready)
        until = std::min(until, Probe(lock, connection));
    if (connection->state == ConnectionState::Ended) return true;
    // Read: wait for the socket without the lock.
    const Arrived arrived = Receive(lock, *connection, until);
    if (connection->state == ConnectionState::Ended) return true;
    // Flush what waited for the socket to take it.
    if (arrived.writable) Flush(lock, connection);
    // Hand out what arrived, then notice the end.
    HandOut(lock, connection, arrived.bytes);
    if (arrived.closed) End(lock, connection, EndKind::Closed);
    return true;
}

RemoteDisplay::Arrived RemoteDisplay::Receive(Lock& lock, const Connection& connection, Clock::time_point until) {
    Arrived arrived;
    pollfd watch{connection.fd, short(POLLIN | (connection.outAt < connection.out.size() ? POLLOUT : 0)), 0};
    lock.unlock();
    // A signal ends the wait early; the caller looks at its deadline again.
    if (poll(&watch, 1, MillisecondsUntil(until)) > 0) {
        arrived.writable = (watch.revents & POLLOUT) != 0;
        // Received straight into the heap: a host thread's stack may be small.
        constexpr std::size_t kChunk = 16384;
        while (watch.revents & (POLLIN | POLLHUP | POLLERR)) {
            const std::size_t had = arrived.bytes.size();
            arrived.bytes.resize(had + kChunk);
            const ssize_t got = recv(connection.fd, &arrived.bytes[had], kChunk, MSG_DONTWAIT);
            const int error = errno;
            arrived.bytes.resize(had + std::size_t(std::max<ssize_t>(got, 0)));
            if (got > 0) {
                if (arrived.bytes.size() >= 2 * display_protocol::kMaxMessage) break;  // the rest next turn
                continue;
            }
            if (got < 0 && error == EINTR) continue;
            arrived.closed = !(got < 0 && (error == EAGAIN || error == EWOULDBLOCK));  // end of file, or an error
            break;
        }
    }
    lock.lock();
    return arrived;
}

void RemoteDisplay::HandOut(Lock& lock, const ConnectionPtr& connection, const std::string& bytes) {
    connection->reader.Append(bytes.data(), bytes.size());
    Message message;
    std::string why;
    while (connection->state != ConnectionState::Ended) {
        const MessageReader::Result result = connection->reader.Next(message, why);
        if (result == MessageReader::Result::NeedMore) break;
        connection->lastHeard = Clock::now();
        if (result == MessageReader::Result::Message) {
            Handle(lock, connection, message);
        } else if (result == MessageReader::Result::Broken) {
            End(lock, connection, EndKind::Failed, "the display helper sent " + why);
        } else if (message.version != display_protocol::kProtocolVersion &&
                   connection->state == ConnectionState::Starting) {
            End(lock, connection, EndKind::Failed,
                "the display helper speaks protocol version " + std::to_string(message.version) +
                    ", this library version " + std::to_string(display_protocol::kProtocolVersion));
        } else {
            Say("Display helper: dropped " + why);
        }
    }
}

RemoteDisplay::Clock::time_point RemoteDisplay::Probe(Lock& lock, ConnectionPtr connection) {
    const auto now = Clock::now();
    if (connection->probeId != 0) {
        const auto hungAt = connection->probeSent + milliseconds(m_Timing.hungAfterMs);
        if (now < hungAt) return hungAt;
        End(lock, connection, EndKind::Hung,
            "the display helper stopped answering for " + Seconds(m_Timing.hungAfterMs));
        return now;
    }
    const auto probeAt = connection->lastHeard + milliseconds(m_Timing.probeAfterMs);
    if (now < probeAt) return probeAt;
    Message probe;
    probe.type = MessageType::Sync;
    probe.id = connection->probeId = NextId();
    connection->probeSent = now;
    Send(lock, connection, probe, /*request=*/false);
    return now + milliseconds(m_Timing.hungAfterMs);
}

uint32_t RemoteDisplay::NextId() {
    if (++m_nNextId == 0) ++m_nNextId;
    return m_nNextId;
}

void RemoteDisplay::Handle(Lock& lock, const ConnectionPtr& connection, Message& message) {
    switch (message.type) {
        case MessageType::Ready:
            if (connection->state != ConnectionState::Starting) break;
            connection->state = ConnectionState::Ready;
            connection->ready = Clock::now();
            m_Screen = message.screen;
            Attach(lock, connection);
            ShowHeld(lock, connection);
            m_Changed.notify_all();
            return;
        case MessageType::Refused:
            if (connection->state != ConnectionState::Starting) break;
            connection->failure = message.text.empty() ? "the display could not be opened" : message.text;
            return;
        case MessageType::Synced:
            if (message.id == connection->probeId) {
                connection->probeId = 0;
                return;
            }
            [[fallthrough]];
        case MessageType::AlertAnswer:
        case MessageType::PanelAnswer:
        case MessageType::Widths: {
            auto found = m_Pending.find(message.id);
            if (found == m_Pending.end() || found->second->done || found->second->serial != connection->serial) break;
            Pending& pending = *found->second;
            pending.done = true;
            m_Changed.notify_all();
            if (message.type != pending.expected) {
                // An answer of another kind is no answer.
                Say(std::string("Display helper: dropped a ") + display_protocol::MessageTypeName(uint16_t(message.type)) +
                    " answering a request that expects a " +
                    display_protocol::MessageTypeName(uint16_t(pending.expected)));
                return;
            }
            pending.answered = true;
            pending.answer = std::move(message);
            return;
        }
        case MessageType::Clicked:
        case MessageType::CloseRequested:
        case MessageType::KeyEquivalent:
        case MessageType::TextEdited:
            // An action for a window that is gone is dropped.
            if (m_ById.count(message.id) == 0) return;
            m_Actions.push_back(std::move(message));
            if (m_WakeFd >= 0) {
                const uint64_t one = 1;
                [[maybe_unused]] const ssize_t written = write(m_WakeFd, &one, sizeof one);
            }
            return;
        default:
            break;
    }
    const char* name = display_protocol::MessageTypeName(uint16_t(message.type));
    Say(std::string("Display helper: dropped an unexpected ") + (name != nullptr ? name : "message"));
}

bool RemoteDisplay::Send(Lock& lock, ConnectionPtr connection, const Message& message, bool request) {
    if (connection->state == ConnectionState::Ended) return false;
    bool cut = false;
    const std::string bytes = display_protocol::Encode(message, &cut);
    if (cut) {
        const bool window = message.type == MessageType::ShowWindow || message.type == MessageType::RefreshWindow;
        // Said once for a window, however often it is refreshed.
        auto byId = window ? m_ById.find(message.id) : m_ById.end();
        Shown* shown = byId != m_ById.end() ? m_Windows[byId->second].get() : nullptr;
        if (shown == nullptr || !shown->saidCut)
            Say((window ? "The window \"" + DisplayText(message.window.title) + "\""
                        : std::string("A ") + display_protocol::MessageTypeName(uint16_t(message.type)) + " message") +
                " was too large for the desktop display; its longest texts were cut");
        if (shown != nullptr) shown->saidCut = true;
    }
    if (request) {
        const auto now = Clock::now();
        if (Proven(*connection, now)) m_nFailures = 0;
        connection->lastRequest = now;
    }
    const std::size_t waiting = connection->out.size() - connection->outAt;
    if (waiting + bytes.size() > m_Timing.maxQueued) {
        End(lock, connection, EndKind::Hung,
            "the display helper read nothing while " + std::to_string((waiting + bytes.size()) >> 20) +
                " MiB waited for it");
        return false;
    }
    connection->out.append(bytes);
    Flush(lock, connection);
    return connection->state != ConnectionState::Ended;
}

void RemoteDisplay::Flush(Lock& lock, ConnectionPtr connection) {
    while (connection->outAt < connection->out.size()) {
        const ssize_t sent = send(connection->fd, connection->out.data() + connection->outAt,
                                  connection->out.size() - connection->outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            connection->outAt += std::size_t(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The rest goes when the helper reads: written by a waiting
            // reader, the next call, or the host's loop.
            if (m_nWriteWatch == 0 && m_nSocketWatch != 0 && connection == m_pConnection)
                m_nWriteWatch = AddWatch(connection->fd, kGlibOut, WatchToken::Writable, connection->serial, -1);
            return;
        } else {
            End(lock, connection, EndKind::Closed);  // the helper is gone; its status says why
            return;
        }
    }
    connection->out.clear();
    connection->outAt = 0;
}

void RemoteDisplay::End(Lock& lock, ConnectionPtr connection, EndKind kind, const std::string& why) {
    if (connection->state == ConnectionState::Ended) return;
    const bool wasReady = connection->state == ConnectionState::Ready;
    connection->state = ConnectionState::Ended;
    shutdown(connection->fd, SHUT_RDWR);
    connection->out.clear();
    connection->outAt = 0;
    if (m_pConnection == connection) {
        m_pConnection.reset();
        Detach(lock);
        m_Actions.clear();
    }
    // Every waiter wakes to find its connection ended and gives its
    // headless answer; windows stay in the model.
    m_Changed.notify_all();

    const auto now = connection->ended = Clock::now();
    auto ending = std::make_shared<Ending>();
    ending->process = std::move(connection->process);
    ending->killAt = now + milliseconds(m_Timing.endGraceMs);
    ending->why = why.empty() ? connection->failure : why;
    if (kind != EndKind::Closed && ending->process != nullptr) ending->process->Kill();
    if (kind == EndKind::ShutDown || m_bShutDown) {
        ending->silent = true;
    } else {
        int wait = 0;
        if (Failed(*connection, kind))
            wait = HoldBack(wasReady);
        else
            m_nFailures = 0;  // it lived well: the count starts again
        ending->line = wasReady ? "The desktop display ended, windows stay headless: "
                                : "No desktop display, windows stay headless: ";
        if (wait > 0) ending->suffix = "; the next start waits " + Seconds(wait);
    }
    if (ending->process == nullptr) {
        connection->ending = ending;  // its helper is still being spawned; Start ends it
        return;
    }
    m_Ending.push_back(ending);
    if (t_bInHostLoop) WatchEnding(lock, *ending);
}

void RemoteDisplay::Reap(Lock& lock, bool wait) {
    // Each is waited for at most twice per call: a short look for its own
    // end, then, once killed, for its reap. So a helper that stays after its
    // socket closed holds no request for its grace, and one that even a kill
    // does not end never holds it for long.
    std::vector<Ending*> waitedFor;
    for (std::size_t i = 0; i < m_Ending.size();) {
        std::shared_ptr<Ending> ending = m_Ending[i];
        std::string how;
        if (ending->waitedOn) {
            ++i;
            continue;
        }
        HelperProcess& process = *ending->process;
        if (!process.TryReap(how)) {
            const auto now = Clock::now();
            const auto waits = std::count(waitedFor.begin(), waitedFor.end(), ending.get());
            // Past its grace, or still there after this call's look: killed.
            if ((now >= ending->killAt || waits > 0) && !process.Killed() && !process.Exited()) {
                process.Kill();
                ending->killAt = now + milliseconds(m_Timing.endGraceMs);
                if (ending->why.empty()) ending->why = "the display helper did not end and was killed";
            }
            if (!wait || waits >= 2) {
                ++i;
                continue;
            }
            waitedFor.push_back(ending.get());
            ending->waitedOn = true;
            const auto until =
                process.Killed() ? ending->killAt : std::min(ending->killAt, now + milliseconds(kEndLookMs));
            lock.unlock();
            process.WaitForExit(until);
            lock.lock();
            ending->waitedOn = false;
            i = 0;  // the list may have changed meanwhile
            continue;
        }
        if (!ending->silent) Say(ending->line + (ending->why.empty() ? how : ending->why) + ending->suffix);
        RemoveSource(ending->exitWatch);
        RemoveSource(ending->graceTimer);
        m_Ending.erase(std::find(m_Ending.begin(), m_Ending.end(), ending));
        i = 0;
    }
}

bool RemoteDisplay::Ask(Message& request, MessageType answerType, Message& answer, int timeoutMs) {
    Call call(*this);
    const auto began = Clock::now();
    ConnectionPtr connection = Connect(call.lock, began);
    if (connection == nullptr) return false;
    request.id = NextId();
    auto pending = std::make_shared<Pending>();
    pending->serial = connection->serial;
    pending->expected = answerType;
    m_Pending[request.id] = pending;
    if (Send(call.lock, connection, request, /*request=*/true))
        WaitUntil(
            call.lock, connection, [&] { return pending->done; },
            timeoutMs < 0 ? kNever : began + milliseconds(timeoutMs));
    m_Pending.erase(request.id);
    if (!pending->answered) return false;
    answer = std::move(pending->answer);
    return true;
}

display_protocol::WindowModel RemoteDisplay::Model(const Window& window, Shown& shown, bool whole, int forced) {
    display_protocol::WindowModel model;
    model.title = DisplayText(window.title);
    model.level = window.level;
    model.keepAbove = window.level > 0 || window.hostParent != nullptr;
    model.frame = window.frame;
    model.contentFrame = window.contentFrame;
    model.defaultButton = window.defaultButton;
    model.controlCount = uint32_t(window.controls.size());
    shown.sent.resize(window.controls.size());
    for (std::size_t i = 0; i < window.controls.size(); ++i) {
        const Control now = AsShown(window.controls[i]);
        if (whole || int(i) == forced || !SameControl(now, shown.sent[i])) {
            model.controls.push_back({uint32_t(i), now});
            shown.sent[i] = now;
        }
    }
    return model;
}

bool RemoteDisplay::ShowWindow(Window& window) {
    Call call(*this);
    ConnectionPtr connection = Connect(call.lock, Clock::now());
    // While starts are held back the window waits for the next helper,
    // which shows it as soon as it is ready (ShowHeld).
    const bool held = connection == nullptr && !m_bShutDown && DesktopNamed() && Clock::now() < m_NextStart;
    if (connection == nullptr && !held) return false;
    std::unique_ptr<Shown>& shown = m_Windows[&window];
    if (shown == nullptr) {
        shown = std::make_unique<Shown>();
        shown->id = NextId();
        m_ById[shown->id] = &window;
    }
    shown->onScreen = true;
    if (held) {
        shown->serial = 0;
        return true;
    }
    return SendShow(call.lock, connection, window, *shown);
}

bool RemoteDisplay::SendShow(Lock& lock, const ConnectionPtr& connection, Window& window, Shown& shown) {
    shown.serial = connection->serial;
    Message message;
    message.type = MessageType::ShowWindow;
    message.id = shown.id;
    message.window = Model(window, shown, /*whole=*/true, -1);
    return Send(lock, connection, message, /*request=*/true);
}

void RemoteDisplay::ShowHeld(Lock& lock, const ConnectionPtr& connection) {
    for (auto& [window, shown] : m_Windows)
        if (shown->onScreen && shown->serial == 0 && connection->state == ConnectionState::Ready)
            SendShow(lock, connection, *m_ById[shown->id], *shown);
}

void RemoteDisplay::CloseWindow(Window& window) {
    Call call(*this);
    auto found = m_Windows.find(&window);
    if (found == m_Windows.end() || !found->second->onScreen) return;
    found->second->onScreen = false;  // a window held for the next helper stays closed
    if (!OnHelper(*found->second)) return;
    Message message;
    message.type = MessageType::CloseWindow;
    message.id = found->second->id;
    Send(call.lock, m_pConnection, message, /*request=*/true);
}

void RemoteDisplay::RefreshWindow(Window& window) {
    Call call(*this);
    auto found = m_Windows.find(&window);
    if (found != m_Windows.end()) Resync(call.lock, found->second->id, -1);
}

void RemoteDisplay::Resync(Lock& lock, uint32_t windowId, int forced) {
    auto byId = m_ById.find(windowId);
    if (byId == m_ById.end()) return;
    Window& window = *byId->second;
    Shown& shown = *m_Windows[&window];
    // A hidden window was taken off the screen by its Close already.
    if (!shown.onScreen || !OnHelper(shown) || !window.IsVisible()) return;
    Message message;
    message.type = MessageType::RefreshWindow;
    message.id = windowId;
    message.window = Model(window, shown, /*whole=*/false, forced);
    Send(lock, m_pConnection, message, /*request=*/true);
}

void RemoteDisplay::ForgetWindow(Window& window) {
    Call call(*this);
    auto found = m_Windows.find(&window);
    if (found == m_Windows.end()) return;
    const uint32_t id = found->second->id;
    const bool onHelper = OnHelper(*found->second);
    m_ById.erase(id);
    m_Windows.erase(found);
    if (!onHelper) return;
    Message message;
    message.type = MessageType::ForgetWindow;
    message.id = id;
    Send(call.lock, m_pConnection, message, /*request=*/true);
}

bool RemoteDisplay::Deliverable(const Message& action, const Window* only) const {
    auto byId = m_ById.find(action.id);
    if (byId == m_ById.end()) return true;  // taken and dropped: the window is gone
    const Window* window = byId->second;
    auto shown = m_Windows.find(window);
    // One thread at a time runs a window's actions: the others leave them.
    if (shown != m_Windows.end() && shown->second->delivering) return false;
    // A window in a modal session gets them in its session's steps only.
    return only != nullptr ? window == only : !InModalSession(*window);
}

void RemoteDisplay::Deliver(const Window* only) {
    Call call(*this);
    Lock& lock = call.lock;
    for (;;) {
        if (only != nullptr && m_Windows.count(only) == 0) return;
        auto next = std::find_if(m_Actions.begin(), m_Actions.end(),
                                 [&](const Message& action) { return Deliverable(action, only); });
        if (next == m_Actions.end()) return;
        Message action = std::move(*next);
        m_Actions.erase(next);
        auto byId = m_ById.find(action.id);
        if (byId == m_ById.end()) continue;  // the window is gone
        Window& window = *byId->second;
        Shown& shown = *m_Windows[&window];
        const bool known = action.index < window.controls.size();
        if (action.type == MessageType::TextEdited) {
            // The user's typing changes the model; the helper shows it already.
            if (known && window.controls[action.index].editable) {
                window.controls[action.index].text = action.text;
                if (action.index < shown.sent.size()) shown.sent[action.index].text = DisplayText(action.text);
            }
            continue;
        }
        // The controller runs without the lock: it may show, refresh, close
        // or destroy windows, or put up an alert. Meanwhile no other thread
        // runs this window's actions.
        shown.delivering = true;
        {
            const AtScopeExit done([&] {
                if (!lock.owns_lock()) lock.lock();
                auto again = m_ById.find(action.id);  // the controller may have destroyed it
                if (again != m_ById.end()) m_Windows[again->second]->delivering = false;
            });
            lock.unlock();
            int forced = -1;
            if (action.type == MessageType::Clicked && known) {
                window.Click(window.controls[action.index]);
                forced = int(action.index);  // the helper shows the model's state of it
            } else if (action.type == MessageType::CloseRequested && window.target != nullptr) {
                window.target->PerformClose();
            } else if (action.type == MessageType::KeyEquivalent && window.target != nullptr) {
                KeyEvent key;
                key.modifierFlags = action.modifiers;
                key.charactersIgnoringModifiers = action.text;
                window.target->PerformKeyEquivalent(key);
            }
            lock.lock();
            Resync(lock, action.id, forced);
        }
    }
}

bool RemoteDisplay::OnScreen(const Window& window) {
    Call call(*this);
    Refresh(call.lock);
    auto found = m_Windows.find(&window);
    return found != m_Windows.end() && found->second->onScreen && OnHelper(*found->second);
}

Rect RemoteDisplay::ScreenFrame() {
    // Windows are placed on the helper's screen, so asking for it starts it.
    Call call(*this);
    Connect(call.lock, Clock::now());
    return m_Screen;
}

bool RemoteDisplay::ModalStep(Window& window) {
    Deliver(&window);
    {
        Call call(*this);
        Refresh(call.lock);
        const auto actionFor = [&] {
            auto found = m_Windows.find(&window);
            if (found == m_Windows.end()) return true;
            for (const Message& action : m_Actions)
                if (action.id == found->second->id) return true;
            return false;
        };
        // Sleeps on the socket for a little while: a modal loop never spins,
        // and a helper that stopped answering is found out meanwhile.
        if (ConnectionPtr connection = m_pConnection)
            WaitUntil(call.lock, connection, actionFor, Clock::now() + milliseconds(50));
    }
    Deliver(&window);
    return OnScreen(window);
}

void RemoteDisplay::ProcessPendingEvents() {
    {
        Call call(*this);
        if (ConnectionPtr connection = m_pConnection) ReadTurn(call.lock, connection, Clock::now());
    }
    Deliver(nullptr);
}

bool RemoteDisplay::RunAlert(const Alert& alert, AlertResponse& answer) {
    Message request, reply;
    request.type = MessageType::RunAlert;
    request.alert = alert;
    if (!Ask(request, MessageType::AlertAnswer, reply, -1)) return false;
    if (reply.answer == int32_t(AlertResponse::NoAnswer)) return false;
    answer = AlertResponse(reply.answer);
    return true;
}

bool RemoteDisplay::RunFilePanel(const FilePanel& panel, FilePanelAnswer& answer) {
    Message request, reply;
    request.type = MessageType::RunFilePanel;
    request.panel = panel;
    if (!Ask(request, MessageType::PanelAnswer, reply, -1)) return false;
    answer = FilePanelAnswer{};
    if (reply.answer == 1 && !reply.text.empty()) {
        answer.ok = true;
        answer.path = reply.text;
    }
    return true;
}

bool RemoteDisplay::Sync() {
    Message request, reply;
    request.type = MessageType::Sync;
    return Ask(request, MessageType::Synced, reply, m_Timing.hungAfterMs);
}

std::vector<std::pair<std::string, int>> RemoteDisplay::NaturalWidths(const Window& window) {
    Message request, reply;
    request.type = MessageType::MeasureWindow;
    {
        Call call(*this);
        auto found = m_Windows.find(&window);
        if (found == m_Windows.end()) return {};
        request.index = found->second->id;
    }
    if (!Ask(request, MessageType::Widths, reply, m_Timing.hungAfterMs)) return {};
    return {reply.widths.begin(), reply.widths.end()};
}

pid_t RemoteDisplay::HelperPid() {
    Call call(*this);
    return m_pConnection != nullptr && m_pConnection->process != nullptr ? m_pConnection->process->Pid() : -1;
}

bool RemoteDisplay::Connected() {
    Call call(*this);
    return m_pConnection != nullptr && m_pConnection->state == ConnectionState::Ready;
}

// The host's loop.

unsigned RemoteDisplay::AddWatch(int fd, int condition, int kind, uint64_t serial, pid_t pid) {
    const HostGlib* glib = FoundHostGlib();
    if (glib == nullptr || m_bShutDown) return 0;
    return glib->unixFdAddFull(0, fd, condition, OnFd, new WatchToken{this, WatchToken::Kind(kind), serial, pid},
                               FreeToken);
}

unsigned RemoteDisplay::AddTimer(int milliseconds, pid_t pid) {
    const HostGlib* glib = FoundHostGlib();
    if (glib == nullptr || m_bShutDown) return 0;
    return glib->timeoutAddFull(0, unsigned(milliseconds), OnTimer, new WatchToken{this, WatchToken::Grace, 0, pid},
                                FreeToken);
}

void RemoteDisplay::Attach(Lock&, const ConnectionPtr& connection) {
    if (FoundHostGlib() == nullptr) return;
    if (m_WakeFd < 0) m_WakeFd = MoveAbove(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    m_nSocketWatch =
        AddWatch(connection->fd, kGlibIn | kGlibHup | kGlibErr, WatchToken::Socket, connection->serial, -1);
    if (m_WakeFd >= 0 && m_nWakeWatch == 0) m_nWakeWatch = AddWatch(m_WakeFd, kGlibIn, WatchToken::Wake, 0, -1);
}

void RemoteDisplay::Detach(Lock&) {
    RemoveSource(m_nSocketWatch);
    RemoveSource(m_nWriteWatch);
}

void RemoteDisplay::WatchEnding(Lock&, Ending& ending) {
    // The loop's thread does not wait for the helper to end: the loop
    // reaps it once its pidfd says it ended, and kills it after its grace.
    const HelperProcess& process = *ending.process;
    if (process.Pidfd() >= 0)
        ending.exitWatch = AddWatch(process.Pidfd(), kGlibIn, WatchToken::HelperExit, 0, process.Pid());
    ending.graceTimer = AddTimer(MillisecondsUntil(ending.killAt) + 1, process.Pid());
}

// The host's loop calls these through its own frames, which no exception of
// the library may cross (memory running out while a message is decoded or
// a controller runs): the watch stays and the loop turns on.
int RemoteDisplay::OnFd(int fd, int, void* data) {
    try {
        return OnFdTurn(fd, data);
    } catch (...) {
        return 1;
    }
}

int RemoteDisplay::OnTimer(void* data) {
    try {
        return OnTimerTurn(data);
    } catch (...) {
        return 1;
    }
}

int RemoteDisplay::OnFdTurn(int fd, void* data) {
    const WatchToken& token = *static_cast<WatchToken*>(data);
    RemoteDisplay& self = *token.display;
    InHostLoop inLoop;
    switch (token.kind) {
        case WatchToken::Wake: {
            uint64_t count;
            while (read(fd, &count, sizeof count) > 0) {
            }
            self.Deliver(nullptr);
            return 1;
        }
        case WatchToken::Socket: {
            {
                Call call(self);
                ConnectionPtr connection = self.m_pConnection;
                // A watch of an ended connection, removed while it was due.
                if (connection == nullptr || connection->serial != token.serial) return 0;
                // Another thread may be reading already; it hands the actions
                // over through the wake descriptor.
                self.ReadTurn(call.lock, connection, Clock::now());
            }
            self.Deliver(nullptr);
            return 1;
        }
        case WatchToken::Writable: {
            Call call(self);
            ConnectionPtr connection = self.m_pConnection;
            if (connection == nullptr || connection->serial != token.serial) return 0;
            self.Flush(call.lock, connection);
            if (connection->outAt < connection->out.size()) return 1;
            self.m_nWriteWatch = 0;
            return 0;
        }
        case WatchToken::HelperExit:
        case WatchToken::Grace:
            break;
    }
    Call call(self);
    self.Reap(call.lock, false);
    // Still there: the kernel has yet to make it reapable; look again.
    for (const auto& ending : self.m_Ending)
        if (ending->process->Pid() == token.pid) return 1;
    return 0;
}

int RemoteDisplay::OnTimerTurn(void* data) {
    const WatchToken& token = *static_cast<WatchToken*>(data);
    InHostLoop inLoop;
    Call call(*token.display);
    for (const auto& ending : token.display->m_Ending)
        if (ending->process->Pid() == token.pid) ending->graceTimer = 0;
    return 0;  // Call's end kills what is past its grace, and reaps it
}

void RemoteDisplay::FreeToken(void* data) { delete static_cast<WatchToken*>(data); }

// Fork.

void RemoteDisplay::BeforeFork() {
    s_InstancesLock.lock();
    // A display still holding the state of a parent whose fork ran no fork
    // handlers takes it over first: its lock may be held for good.
    for (RemoteDisplay* display : Instances()) display->LockInThisProcess().lock();
}

void RemoteDisplay::AfterForkInParent() {
    for (RemoteDisplay* display : Instances()) display->m_Lock.unlock();
    s_InstancesLock.unlock();
}

void RemoteDisplay::AfterForkInChild() {
    for (RemoteDisplay* display : Instances()) {
        // The lock is held by this thread (BeforeFork): the parent's state
        // is whole, and the lock is free afterwards.
        display->ForgetParentsHelper(/*whole=*/true);
        display->m_Owner.store(getpid(), std::memory_order_release);
    }
    s_InstancesLock.unlock();
}

void RemoteDisplay::ForgetParentsHelper(bool whole) {
    // The parent's helper is left alone: no GLib call for its watches (the
    // child's copy of the loop's lock may be held for good), no signal, no
    // shutdown of the socket they share. Only the child's copies of the
    // descriptors go, so the helper still ends with the parent and the
    // child never reads the parent's answers; where a watch of the child's
    // copy of the loop may still poll a number, an inert descriptor takes it
    // instead. Where a thread of the parent held the lock (`whole` false)
    // the parent's state may be half changed: none of it is read or
    // destroyed, it is left behind as it is.
    const bool watched = m_nSocketWatch != 0;
    if (whole) {
        if (const ConnectionPtr& connection = m_pConnection) {
            if (watched)
                MakeInert(connection->fd);
            else
                close(connection->fd);
            connection->fd = -1;
            if (connection->process != nullptr) connection->process->Forget(false);
            connection->state = ConnectionState::Ended;
        }
        for (const auto& ending : m_Ending) ending->process->Forget(ending->exitWatch != 0);
        m_pConnection.reset();
        m_Ending.clear();
        m_Pending.clear();
        m_Actions.clear();
        m_Said.clear();
    } else {
        new (&m_pConnection) ConnectionPtr();
        new (&m_Ending) std::vector<std::shared_ptr<Ending>>();
        new (&m_Pending) std::map<uint32_t, std::shared_ptr<Pending>>();
        new (&m_Actions) std::deque<Message>();
        new (&m_Said) std::vector<std::string>();
        // The windows stay in the host's model; the child shows them anew
        // when they are asked for again.
        new (&m_Windows) std::map<const Window*, std::unique_ptr<Shown>>();
        new (&m_ById) std::map<uint32_t, Window*>();
    }
    if (m_WakeFd >= 0) {
        if (m_nWakeWatch != 0)
            MakeInert(m_WakeFd);
        else
            close(m_WakeFd);
    }
    m_WakeFd = -1;
    m_nSocketWatch = m_nWriteWatch = m_nWakeWatch = 0;
    m_bReading = false;
    m_nFailures = 0;
    m_NextStart = {};
    // Threads that waited or held the lock in the parent do not exist here.
    if (whole)
        m_Lock.unlock();  // held by this thread
    else
        new (&m_Lock) std::mutex();
    new (&m_Changed) std::condition_variable();
}

}  // namespace platform
