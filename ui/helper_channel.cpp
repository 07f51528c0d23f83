#include "ui/helper_channel.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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
    g_unix_fd_add(m_Fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnReadable, this);
    // Bytes read while sending, before the start, are handled too.
    if (m_Reader.Buffered() > 0 && m_nIdle == 0) m_nIdle = g_idle_add(OnBuffered, this);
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
        const proto::MessageReader::Result result = m_Reader.Next(message, why);
        if (result == proto::MessageReader::Result::NeedMore) break;
        if (result == proto::MessageReader::Result::Dropped) {
            Say("dropped " + why);
            continue;
        }
        if (result == proto::MessageReader::Result::Broken) {
            Say("gave up the connection to the library: " + why);
            _exit(1);
        }
        m_Handler(message);
    }
    m_bHandling = false;
}

void Channel::Send(const Message& message) {
    const std::string bytes = proto::Encode(message);
    std::size_t sent = 0;
    bool readMore = false;
    while (sent < bytes.size()) {
        const ssize_t n = send(m_Fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) LibraryGone();
        pollfd wait{m_Fd, POLLIN | POLLOUT, 0};
        if (poll(&wait, 1, -1) < 0 && errno != EINTR) LibraryGone();
        if (wait.revents & (POLLIN | POLLHUP | POLLERR)) {
            ReadAvailable();
            readMore = true;
        }
    }
    // What arrived meanwhile is handled from the loop, not inside whatever
    // called Send.
    if (readMore && m_Reader.Buffered() > 0 && m_nIdle == 0) m_nIdle = g_idle_add(OnBuffered, this);
}

}  // namespace tavrin_ui
