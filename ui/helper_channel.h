// The display helper's end of the socket to the effect library: frames what
// arrives into messages for a handler, on the GLib main loop, and sends the
// helper's messages. The helper ends at once when the library's end closes.
#pragma once

#include <glib.h>

#include <functional>

#include "platform/display_protocol.h"

namespace tavrin_ui {

class Channel {
public:
    using Message = platform::display_protocol::Message;
    using Handler = std::function<void(const Message&)>;

    // `fd` is a connected stream socket; it is made non-blocking.
    explicit Channel(int fd);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Starts watching the socket on the default main context; each whole
    // message goes to `handler`, in order.
    void Start(Handler handler);

    // Sends the message whole, waiting while the socket is full (reading
    // meanwhile, so two full sockets never wait on each other). Ends the
    // helper when the library's end is gone.
    void Send(const Message& message);

private:
    static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);
    static gboolean OnBuffered(gpointer self);
    // Takes in what the socket holds now, up to a turn's share.
    void ReadAvailable();
    // Hands every whole message buffered so far to the handler.
    void HandleBuffered();

    int m_Fd;
    Handler m_Handler;
    platform::display_protocol::MessageReader m_Reader;
    bool m_bHandling = false;
    guint m_nIdle = 0;
};

}  // namespace tavrin_ui
