#include "ui/helper_channel.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "ui/helper_support.h"

namespace tavrin_ui {

namespace proto = platform::display_protocol;

namespace {

// The library closed its end (or the socket failed): nobody is left to
// show anything to, so the helper ends at once, without a word.
[[noreturn]] void LibraryGone() { _exit(0); }

}  // namespace

Channel::Channel(int fd) : m_Fd(fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // Nothing the toolkit might start inherits it.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void Channel::Start(Handler handler) {
    m_Handler = std::move(handler);
    m_bStarted = true;
    if (!Full()) m_nRead = g_unix_fd_add(m_Fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnReadable, this);
}

gboolean Channel::OnReadable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Channel*>(data);
    self->ReadAvailable();
    self->HandleBuffered();
    return G_SOURCE_CONTINUE;
}

gboolean Channel::OnBuffered(gpointer data) {
    auto* self = static_cast<Channel*>(data);
    self->m_nIdle = 0;
    self->HandleBuffered();
    return G_SOURCE_REMOVE;
}

void Channel::HandleLater() {
    if (m_Reader.Buffered() > 0 && m_nIdle == 0) m_nIdle = g_idle_add(OnBuffered, this);
}

void Channel::ReadAvailable() {
    // A bounded share per turn, so a flood of messages never starves the
    // windows; the watch fires again for the rest.
    char buffer[64 * 1024];
    for (int turn = 0; turn < 16; ++turn) {
        const ssize_t n = read(m_Fd, buffer, sizeof buffer);
        if (n > 0) {
            m_Reader.Append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        LibraryGone();  // end of file or a read error
    }
}

void Channel::HandleBuffered() {
    if (m_bHandling || !m_Handler) return;
    m_bHandling = true;
    Message message;
    std::string why;
    for (;;) {
        if (Full()) {
            // The library reads nothing: its requests wait (unread) until
            // it has taken enough, so their answers cannot pile up further.
            if (m_nRead != 0) g_source_remove(m_nRead);
            m_nRead = 0;
            break;
        }
        const proto::MessageReader::Result result = m_Reader.Next(message, why);
        if (result == proto::MessageReader::Result::NeedMore) break;
        if (result == proto::MessageReader::Result::Dropped) {
            Say("dropped " + why);
            continue;
        }
        if (result == proto::MessageReader::Result::Broken) {
            Say("gave up the connection to the library: " + why);
            Exit(1);
        }
        m_Handler(message);
    }
    m_bHandling = false;
}

namespace {

// What the person did in a window, as against an answer the library waits
// for: it may be dropped while too much waits, since the library can only
// act on the window's state as it then is (an edit sends its whole text).
bool IsAction(proto::MessageType type) {
    switch (type) {
        case proto::MessageType::Clicked:
        case proto::MessageType::CloseRequested:
        case proto::MessageType::KeyEquivalent:
        case proto::MessageType::TextEdited:
            return true;
        default:
            return false;
    }
}

}  // namespace

void Channel::Send(const Message& message) {
    if (Full() && IsAction(message.type)) {
        if (!m_bDropping)
            Say(std::string("dropped a ") + proto::MessageTypeName(uint16_t(message.type)) + " for window " +
                std::to_string(message.id) + ", and the person's actions after it until the library reads: " +
                std::to_string(m_nQueued >> 20) + " MiB wait for it");
        m_bDropping = true;
        return;
    }
    std::string bytes = proto::Encode(message);
    m_nQueued += bytes.size();
    m_Queue.push_back(std::move(bytes));
    // With the watch on, the socket was full a moment ago: the watch writes
    // when it can take more.
    if (m_nWrite != 0) return;
    const Written written = WriteQueued();
    if (written == Written::Gone) LibraryGone();
    if (written == Written::Full)
        m_nWrite = g_unix_fd_add(m_Fd, GIOCondition(G_IO_OUT | G_IO_HUP | G_IO_ERR), OnWritable, this);
    Drained();
}

gboolean Channel::OnWritable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Channel*>(data);
    const Written written = self->WriteQueued();
    if (written == Written::Gone) LibraryGone();
    self->Drained();
    if (written == Written::Full) return G_SOURCE_CONTINUE;
    self->m_nWrite = 0;
    return G_SOURCE_REMOVE;
}

Channel::Written Channel::WriteQueued() {
    while (!m_Queue.empty()) {
        const std::string& front = m_Queue.front();
        const ssize_t n = send(m_Fd, front.data() + m_nFrontSent, front.size() - m_nFrontSent, MSG_NOSIGNAL);
        if (n > 0) {
            m_nFrontSent += std::size_t(n);
            m_nQueued -= std::size_t(n);
            if (m_nFrontSent == front.size()) {
                m_Queue.pop_front();
                m_nFrontSent = 0;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Written::Full;
        return Written::Gone;
    }
    return Written::All;
}

void Channel::Drained() {
    if (Full()) return;
    m_bDropping = false;
    if (m_bStarted && m_nRead == 0) {
        m_nRead = g_unix_fd_add(m_Fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnReadable, this);
        HandleLater();  // what was read before the pause
    }
}

void Channel::Exit(int status) {
    auto progress = std::chrono::steady_clock::now();
    while (!m_Queue.empty()) {
        const std::size_t before = m_nQueued;
        if (WriteQueued() != Written::Full) break;
        const auto now = std::chrono::steady_clock::now();
        if (m_nQueued != before) progress = now;
        const auto left = std::chrono::milliseconds(kExitWaitMs) -
                          std::chrono::duration_cast<std::chrono::milliseconds>(now - progress);
        if (left.count() <= 0) break;
        pollfd writable{m_Fd, POLLOUT, 0};
        poll(&writable, 1, int(left.count()));  // an interruption just tries again
    }
    _exit(status);
}

}  // namespace tavrin_ui
