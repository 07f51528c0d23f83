// The display helper's end of the socket to the effect library: frames what
// arrives into messages for a handler, on the GLib main loop, and sends the
// helper's messages. The helper ends at once when the library's end closes.
//
// Nothing the helper sends ever waits for the library: a message the socket
// cannot take at once waits in a queue, in order, written from the main
// loop whenever the socket is writable, so the windows keep answering while
// the library reads nothing (a host without a GLib loop, no request
// waiting). The queue is bounded by what the library asks for:
//   - once kMaxQueued bytes wait, the person's actions (Clicked,
//     CloseRequested, KeyEquivalent, TextEdited) are dropped, with one line
//     for the first of them, until the queue is below the cap again; a
//     later edit sends the whole text again, so the library catches up;
//   - answers (Ready, Refused, Synced, Widths, AlertAnswer, PanelAnswer)
//     are always queued, never dropped: the library is waiting for them;
//   - while kMaxQueued bytes wait, the library's requests are not taken
//     either: they stay unread until the library has read, so a library
//     that asks without ever reading cannot make the queue grow without
//     end (it sees its own sends back up instead).
#pragma once

#include <glib.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "platform/display_protocol.h"

namespace tavrin_ui {

class Channel {
public:
    using Message = platform::display_protocol::Message;
    using Handler = std::function<void(const Message&)>;

    // Bytes waiting for the library past which its requests wait and the
    // person's actions are dropped.
    static constexpr std::size_t kMaxQueued = std::size_t(16) << 20;
    // At the helper's end, how long it goes on writing what waits while
    // the library takes nothing of it.
    static constexpr int kExitWaitMs = 2000;

    // `fd` is a connected stream socket; it is made non-blocking.
    explicit Channel(int fd);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Starts watching the socket on the default main context; each whole
    // message goes to `handler`, in order.
    void Start(Handler handler);

    // Queues the message after everything queued before it and writes what
    // the socket takes now; never waits. Ends the helper when the library's
    // end is gone.
    void Send(const Message& message);

    // Ends the helper with `status` once what waits for the library is
    // written, as long as the library keeps taking it: it gives up after
    // kExitWaitMs in which nothing could be written, or when the library's
    // end is gone.
    [[noreturn]] void Exit(int status);

private:
    enum class Written { All, Full, Gone };

    static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);
    static gboolean OnWritable(gint fd, GIOCondition condition, gpointer self);
    static gboolean OnBuffered(gpointer self);
    // Takes in what the socket holds now, up to a turn's share.
    void ReadAvailable();
    // Hands every whole message buffered so far to the handler, until the
    // queue is full.
    void HandleBuffered();
    // Writes the queue's front until it is empty or the socket is full.
    Written WriteQueued();
    // After bytes left the queue: once it is below the cap, the person's
    // actions go out again and the library's requests are taken again.
    void Drained();
    bool Full() const { return m_nQueued >= kMaxQueued; }
    void HandleLater();

    int m_Fd;
    Handler m_Handler;
    platform::display_protocol::MessageReader m_Reader;
    bool m_bHandling = false;
    guint m_nIdle = 0;
    guint m_nRead = 0;   // the watch for the library's messages; 0 while they wait
    guint m_nWrite = 0;  // the watch for a writable socket; 0 while nothing waits
    bool m_bStarted = false;
    bool m_bDropping = false;         // the person's actions are being dropped
    std::deque<std::string> m_Queue;  // encoded messages, oldest first
    std::size_t m_nFrontSent = 0;     // bytes of the front already written
    std::size_t m_nQueued = 0;        // bytes in the queue not yet written
};

}  // namespace tavrin_ui
