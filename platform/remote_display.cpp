#include "platform/remote_display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/alert.h"
#include "platform/file_panel.h"

extern char** environ;

namespace platform {

using display_protocol::MessageReader;
using display_protocol::MessageType;

namespace {

void Say(const std::string& line) { std::fprintf(stderr, "[Corvane] %s\n", line.c_str()); }

// The few GLib calls the client makes, found in the host's process: a host
// that runs a GLib main loop has GLib loaded already. The library links no
// GLib of its own.
struct HostGlib {
    using UnixFdAdd = unsigned (*)(int fd, int condition, int (*function)(int, int, void*), void* data);
    using SourceRemove = int (*)(unsigned id);
    UnixFdAdd unixFdAdd = nullptr;
    SourceRemove sourceRemove = nullptr;

    static const HostGlib* Find() {
        static HostGlib s_Glib;
        // Looked for again on every start until found: a host may load
        // GLib after its first window.
        std::lock_guard<std::mutex> hold(Lock());
        if (s_Glib.unixFdAdd != nullptr) return &s_Glib;
        if (void* glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
            // Kept open: the watches must not outlive the code they call.
            s_Glib.unixFdAdd = reinterpret_cast<UnixFdAdd>(dlsym(glib, "g_unix_fd_add"));
            s_Glib.sourceRemove = reinterpret_cast<SourceRemove>(dlsym(glib, "g_source_remove"));
            if (s_Glib.unixFdAdd == nullptr || s_Glib.sourceRemove == nullptr) s_Glib = HostGlib{};
        }
        return s_Glib.unixFdAdd != nullptr ? &s_Glib : nullptr;
    }
    static std::mutex& Lock() {
        static std::mutex s_Lock;
        return s_Lock;
    }
};

constexpr int kGlibIn = 1, kGlibErr = 8, kGlibHup = 16;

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

std::string EndedHow(int status) {
    if (WIFSIGNALED(status)) return "the display helper was ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return "the display went away";
    if (WIFEXITED(status)) return "the display helper ended with status " + std::to_string(WEXITSTATUS(status));
    return "the display helper ended";
}

// Waits for the helper by its process id only (the host's other children
// and its SIGCHLD disposition are left alone). It has closed its socket, so
// it is on its way out; one that is not gone within a second is killed.
std::string Reap(pid_t pid, bool kill) {
    if (kill) ::kill(pid, SIGKILL);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return EndedHow(status);
        if (done < 0 && errno != EINTR) return "the display helper ended";  // reaped by the host already
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return "the display helper did not end and was killed";
}

}  // namespace

bool DesktopNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

struct RemoteDisplay::Connection {
    int fd = -1;
    pid_t pid = -1;
    uint64_t generation = 0;
    bool ready = false;
    bool lost = false;
    std::string refusal;  // what the helper said before it ended
    MessageReader reader;
    std::mutex sending;

    ~Connection() {
        if (fd >= 0) close(fd);
    }
};

struct RemoteDisplay::Shown {
    uint32_t id = 0;
    uint64_t generation = 0;  // the connection it was shown on
    bool onScreen = false;
    std::vector<Control> sent;  // the controls as the helper has them
};

// A request waiting for its answer; one that ends with its connection
// stays unanswered.
struct RemoteDisplay::Pending {
    uint64_t generation = 0;
    bool answered = false;
    Message answer;
};

RemoteDisplay::RemoteDisplay(std::string helperPath, Timing timing)
    : m_HelperPath(std::move(helperPath)), m_Timing(timing) {}

RemoteDisplay::~RemoteDisplay() { Shutdown(); }

void RemoteDisplay::Shutdown() {
    Lock lock(m_Lock);
    m_bShutDown = true;
    m_bGivenUp = true;
    DetachFromHostLoop(lock);
    if (std::shared_ptr<Connection> connection = m_pConnection) {
        connection->lost = true;
        shutdown(connection->fd, SHUT_RDWR);
        const pid_t pid = connection->pid;
        m_pConnection.reset();
        lock.unlock();
        Reap(pid, /*kill=*/false);
        lock.lock();
    }
    if (m_WakeFd >= 0) close(m_WakeFd);
}

bool RemoteDisplay::Live(const std::shared_ptr<Connection>& connection) const {
    return connection != nullptr && connection == m_pConnection && !connection->lost;
}

bool RemoteDisplay::OnHelper(const Shown& shown) const {
    return Live(m_pConnection) && shown.generation == m_pConnection->generation;
}

std::shared_ptr<RemoteDisplay::Connection> RemoteDisplay::Connect(Lock& lock) {
    if (Live(m_pConnection) && m_pConnection->ready) return m_pConnection;
    if (m_bGivenUp) return nullptr;
    if (m_bStarting) {
        // Another thread starts the helper (it spawned it before letting go
        // of the lock): wait for that start, and take its outcome, so a
        // failed start is not tried again at once.
        std::shared_ptr<Connection> connection = m_pConnection;
        WaitUntil(
            lock, connection, [&] { return connection->ready || !m_bStarting; }, -1);
        return Live(connection) && connection->ready ? connection : nullptr;
    }
    return Start(lock) ? m_pConnection : nullptr;
}

bool RemoteDisplay::Start(Lock& lock) {
    if (!DesktopNamed()) return false;  // no desktop: headless without a word
    m_bStarting = true;
    const auto failed = [&](const std::string& why) {
        m_bStarting = false;
        m_Changed.notify_all();
        Say("No desktop display, windows stay headless: " + why);
        if (++m_nFailedStarts >= kMaxFailedStarts) {
            m_bGivenUp = true;
            Say("The display helper failed to start " + std::to_string(m_nFailedStarts) +
                " times in a row; it is not started again");
        }
        return false;
    };

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return failed(std::string("no socket for the display helper: ") + std::strerror(errno));
    // The helper's end goes to descriptor 3; dup2 onto itself would keep its
    // close-on-exec flag, so it must not already be 3.
    if (pair[1] == 3) {
        const int moved = fcntl(pair[1], F_DUPFD_CLOEXEC, 4);
        close(pair[1]);
        pair[1] = moved;
        if (moved < 0) {
            close(pair[0]);
            return failed(std::string("no socket for the display helper: ") + std::strerror(errno));
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    // The helper starts with every signal at its default and none blocked,
    // whatever the asking thread has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* const argv[] = {const_cast<char*>(m_HelperPath.c_str()), const_cast<char*>("--socket"),
                          const_cast<char*>("3"), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, m_HelperPath.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        return failed("cannot start " + m_HelperPath + ": " + std::strerror(spawned));
    }

    auto connection = std::make_shared<Connection>();
    connection->fd = pair[0];
    connection->pid = pid;
    connection->generation = ++m_nGeneration;
    m_pConnection = connection;
    m_Changed.notify_all();
    WaitUntil(
        lock, connection, [&] { return connection->ready; }, m_Timing.startMs);
    if (Live(connection) && connection->ready) {
        m_bStarting = false;
        m_nFailedStarts = 0;
        m_Changed.notify_all();
        AttachToHostLoop(connection);
        return true;
    }
    if (Live(connection))
        Lose(lock, connection,
             "the display helper did not open the display within " + std::to_string(m_Timing.startMs / 1000) + " s",
             /*kill=*/true);
    return failed(connection->refusal.empty() ? "the display helper ended before it was ready" : connection->refusal);
}

template <class Done>
void RemoteDisplay::WaitUntil(Lock& lock, const std::shared_ptr<Connection>& connection, Done done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!done() && Live(connection)) {
        int left = -1;
        if (timeoutMs >= 0) {
            const auto now = Clock::now();
            if (now >= deadline) return;
            left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        }
        if (!m_bReading) {
            // This thread reads for everyone until its own wait is over.
            m_bReading = true;
            lock.unlock();
            ReadOnce(connection, left);
            lock.lock();
            m_bReading = false;
            m_Changed.notify_all();
        } else if (left < 0) {
            m_Changed.wait(lock);
        } else {
            m_Changed.wait_until(lock, deadline);
        }
    }
}

void RemoteDisplay::ReadOnce(const std::shared_ptr<Connection>& connection, int timeoutMs) {
    pollfd watch{connection->fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&watch, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    char buffer[16384];
    std::string why;
    bool ended = false;
    std::string bytes;
    if (ready > 0) {
        for (;;) {
            const ssize_t got = recv(connection->fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                bytes.append(buffer, std::size_t(got));
                if (bytes.size() >= display_protocol::kMaxMessage) break;
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            ended = true;  // closed, or a read error: the helper is gone
            break;
        }
    }
    Lock lock(m_Lock);
    if (!Live(connection)) return;
    connection->reader.Append(bytes.data(), bytes.size());
    Message message;
    for (;;) {
        const MessageReader::Result result = connection->reader.Next(message, why);
        if (result == MessageReader::Result::NeedMore) break;
        if (result == MessageReader::Result::Dropped) {
            Say("Display helper: dropped " + why);
            continue;
        }
        if (result == MessageReader::Result::Broken) {
            Lose(lock, connection, "the display helper sent " + why, /*kill=*/true);
            return;
        }
        Handle(connection, message);
        if (!Live(connection)) return;
    }
    if (ended) Lose(lock, connection, "", /*kill=*/false);
}

void RemoteDisplay::Handle(const std::shared_ptr<Connection>& connection, Message& message) {
    switch (message.type) {
        case MessageType::Ready:
            if (connection->ready) break;
            connection->ready = true;
            m_Screen = message.screen;
            return;
        case MessageType::Refused:
            connection->refusal = message.text.empty() ? "the display could not be opened" : message.text;
            return;
        case MessageType::AlertAnswer:
        case MessageType::PanelAnswer:
        case MessageType::Synced:
        case MessageType::Widths: {
            auto found = m_Pending.find(message.id);
            if (found == m_Pending.end() || found->second->answered ||
                found->second->generation != connection->generation)
                break;
            found->second->answered = true;
            found->second->answer = std::move(message);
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

void RemoteDisplay::Lose(Lock& lock, const std::shared_ptr<Connection>& connection, const std::string& why,
                         bool kill) {
    if (!Live(connection)) return;
    connection->lost = true;
    shutdown(connection->fd, SHUT_RDWR);
    DetachFromHostLoop(lock);
    // The socket closes once the threads still holding the connection
    // (waiters, a sender) have let go of it.
    m_pConnection.reset();
    // Every waiter wakes to find its connection gone and gives its headless
    // answer; windows stay in the model.
    m_Actions.clear();
    m_Changed.notify_all();
    const pid_t pid = connection->pid;
    const bool wasReady = connection->ready;
    lock.unlock();
    const std::string ended = Reap(pid, kill);
    lock.lock();
    if (!wasReady) {
        if (connection->refusal.empty()) connection->refusal = why.empty() ? ended : why;
        return;  // the start reports it
    }
    Say("The desktop display ended, windows stay headless: " + (why.empty() ? ended : why));
}

void RemoteDisplay::Send(const std::shared_ptr<Connection>& connection, const Message& message) {
    const std::string bytes = display_protocol::Encode(message);
    std::lock_guard<std::mutex> hold(connection->sending);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(connection->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the helper is gone; the reader notices and says so
        }
    }
}

bool RemoteDisplay::Ask(Message& request, MessageType answerType, Message& answer) {
    Lock lock(m_Lock);
    std::shared_ptr<Connection> connection = Connect(lock);
    if (connection == nullptr) return false;
    request.id = ++m_nNextId;
    auto pending = std::make_shared<Pending>();
    pending->generation = connection->generation;
    m_Pending[request.id] = pending;
    lock.unlock();
    Send(connection, request);
    lock.lock();
    WaitUntil(
        lock, connection, [&] { return pending->answered; }, -1);
    m_Pending.erase(request.id);
    if (!pending->answered || pending->answer.type != answerType) return false;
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
    Lock lock(m_Lock);
    std::shared_ptr<Connection> connection = Connect(lock);
    if (connection == nullptr) return false;
    std::unique_ptr<Shown>& shown = m_Windows[&window];
    if (shown == nullptr) {
        shown = std::make_unique<Shown>();
        shown->id = ++m_nNextId;
        m_ById[shown->id] = &window;
    }
    shown->generation = connection->generation;
    shown->onScreen = true;
    Message message;
    message.type = MessageType::ShowWindow;
    message.id = shown->id;
    message.window = Model(window, *shown, /*whole=*/true, -1);
    lock.unlock();
    Send(connection, message);
    return true;
}

void RemoteDisplay::CloseWindow(Window& window) {
    Lock lock(m_Lock);
    auto found = m_Windows.find(&window);
    if (found == m_Windows.end() || !found->second->onScreen || !OnHelper(*found->second)) return;
    found->second->onScreen = false;
    std::shared_ptr<Connection> connection = m_pConnection;
    Message message;
    message.type = MessageType::CloseWindow;
    message.id = found->second->id;
    lock.unlock();
    Send(connection, message);
}

void RemoteDisplay::RefreshWindow(Window& window) {
    Lock lock(m_Lock);
    auto found = m_Windows.find(&window);
    if (found != m_Windows.end()) Resync(lock, found->second->id, -1);
}

void RemoteDisplay::Resync(Lock& lock, uint32_t windowId, int forced) {
    auto byId = m_ById.find(windowId);
    if (byId == m_ById.end()) return;
    Window& window = *byId->second;
    Shown& shown = *m_Windows[&window];
    // A hidden window was taken off the screen by its Close already.
    if (!shown.onScreen || !OnHelper(shown) || !window.IsVisible()) return;
    std::shared_ptr<Connection> connection = m_pConnection;
    Message message;
    message.type = MessageType::RefreshWindow;
    message.id = windowId;
    message.window = Model(window, shown, /*whole=*/false, forced);
    lock.unlock();
    Send(connection, message);
    lock.lock();
}

void RemoteDisplay::Deliver(const Window* only) {
    Lock lock(m_Lock);
    for (;;) {
        uint32_t onlyId = 0;
        if (only != nullptr) {
            auto found = m_Windows.find(only);
            if (found == m_Windows.end()) return;
            onlyId = found->second->id;
        }
        auto next = std::find_if(m_Actions.begin(), m_Actions.end(),
                                 [&](const Message& action) { return only == nullptr || action.id == onlyId; });
        if (next == m_Actions.end()) return;
        Message action = std::move(*next);
        m_Actions.erase(next);
        auto byId = m_ById.find(action.id);
        if (byId == m_ById.end()) continue;  // the window is gone
        Window& window = *byId->second;
        const bool known = action.index < window.controls.size();
        if (action.type == MessageType::TextEdited) {
            // The user's typing changes the model; the helper shows it already.
            if (known && window.controls[action.index].editable) {
                window.controls[action.index].text = action.text;
                std::vector<Control>& sent = m_Windows[&window]->sent;
                if (action.index < sent.size()) sent[action.index].text = DisplayText(action.text);
            }
            continue;
        }
        // The controller runs without the lock: it may show, refresh, close
        // or destroy windows, or put up an alert.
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

void RemoteDisplay::AttachToHostLoop(const std::shared_ptr<Connection>& connection) {
    const HostGlib* glib = HostGlib::Find();
    if (glib == nullptr) return;
    if (m_WakeFd < 0) m_WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_nSocketWatch = glib->unixFdAdd(connection->fd, kGlibIn | kGlibHup | kGlibErr, OnSocketReady, this);
    if (m_WakeFd >= 0) m_nWakeWatch = glib->unixFdAdd(m_WakeFd, kGlibIn, OnWake, this);
}

void RemoteDisplay::DetachFromHostLoop(Lock&) {
    const HostGlib* glib = m_nSocketWatch != 0 || m_nWakeWatch != 0 ? HostGlib::Find() : nullptr;
    if (glib == nullptr) return;
    if (m_nSocketWatch != 0) glib->sourceRemove(m_nSocketWatch);
    if (m_nWakeWatch != 0) glib->sourceRemove(m_nWakeWatch);
    m_nSocketWatch = m_nWakeWatch = 0;
}

int RemoteDisplay::OnSocketReady(int, int, void* data) {
    auto* self = static_cast<RemoteDisplay*>(data);
    Lock lock(self->m_Lock);
    std::shared_ptr<Connection> connection = self->m_pConnection;
    // Another thread may be reading already; it hands the actions over
    // through the wake descriptor.
    if (self->Live(connection) && !self->m_bReading) {
        self->m_bReading = true;
        lock.unlock();
        self->ReadOnce(connection, 0);
        lock.lock();
        self->m_bReading = false;
        self->m_Changed.notify_all();
    }
    lock.unlock();
    self->Deliver(nullptr);
    return 1;  // the watch is removed when the connection ends
}

int RemoteDisplay::OnWake(int fd, int, void* data) {
    uint64_t count;
    while (read(fd, &count, sizeof count) > 0) {
    }
    static_cast<RemoteDisplay*>(data)->Deliver(nullptr);
    return 1;
}

void RemoteDisplay::ForgetWindow(Window& window) {
    Lock lock(m_Lock);
    auto found = m_Windows.find(&window);
    if (found == m_Windows.end()) return;
    const uint32_t id = found->second->id;
    const bool onHelper = OnHelper(*found->second);
    m_ById.erase(id);
    m_Windows.erase(found);
    if (!onHelper) return;
    std::shared_ptr<Connection> connection = m_pConnection;
    Message message;
    message.type = MessageType::ForgetWindow;
    message.id = id;
    lock.unlock();
    Send(connection, message);
}

bool RemoteDisplay::OnScreen(const Window& window) {
    Lock lock(m_Lock);
    auto found = m_Windows.find(&window);
    return found != m_Windows.end() && found->second->onScreen && OnHelper(*found->second);
}

Rect RemoteDisplay::ScreenFrame() {
    // Windows are placed on the helper's screen, so asking for it starts it.
    Lock lock(m_Lock);
    Connect(lock);
    return m_Screen;
}

bool RemoteDisplay::ModalStep(Window& window) {
    Deliver(&window);
    Lock lock(m_Lock);
    std::shared_ptr<Connection> connection = m_pConnection;
    const auto actionFor = [&] {
        auto found = m_Windows.find(&window);
        if (found == m_Windows.end()) return true;
        for (const Message& action : m_Actions)
            if (action.id == found->second->id) return true;
        return false;
    };
    // Sleeps on the socket for a little while: a modal loop never spins.
    WaitUntil(lock, connection, actionFor, 50);
    lock.unlock();
    Deliver(&window);
    return OnScreen(window);
}

void RemoteDisplay::ProcessPendingEvents() {
    Lock lock(m_Lock);
    std::shared_ptr<Connection> connection = m_pConnection;
    if (Live(connection) && !m_bReading) {
        m_bReading = true;
        lock.unlock();
        ReadOnce(connection, 0);
        lock.lock();
        m_bReading = false;
        m_Changed.notify_all();
    }
    lock.unlock();
    Deliver(nullptr);
}

bool RemoteDisplay::RunAlert(const Alert& alert, AlertResponse& answer) {
    Message request, reply;
    request.type = MessageType::RunAlert;
    request.alert = alert;
    if (!Ask(request, MessageType::AlertAnswer, reply)) return false;
    if (reply.answer == int32_t(AlertResponse::NoAnswer)) return false;
    answer = AlertResponse(reply.answer);
    return true;
}

bool RemoteDisplay::RunFilePanel(const FilePanel& panel, FilePanelAnswer& answer) {
    Message request, reply;
    request.type = MessageType::RunFilePanel;
    request.panel = panel;
    if (!Ask(request, MessageType::PanelAnswer, reply)) return false;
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
    return Ask(request, MessageType::Synced, reply);
}

std::vector<std::pair<std::string, int>> RemoteDisplay::NaturalWidths(const Window& window) {
    Message request, reply;
    request.type = MessageType::MeasureWindow;
    {
        Lock lock(m_Lock);
        auto found = m_Windows.find(&window);
        if (found == m_Windows.end()) return {};
        request.index = found->second->id;
    }
    if (!Ask(request, MessageType::Widths, reply)) return {};
    return {reply.widths.begin(), reply.widths.end()};
}

pid_t RemoteDisplay::HelperPid() {
    Lock lock(m_Lock);
    return Live(m_pConnection) ? m_pConnection->pid : -1;
}

bool RemoteDisplay::GivenUp() {
    Lock lock(m_Lock);
    return m_bGivenUp;
}

bool RemoteDisplay::Connected() {
    Lock lock(m_Lock);
    return Live(m_pConnection) && m_pConnection->ready;
}

}  // namespace platform
