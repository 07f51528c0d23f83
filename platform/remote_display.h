// The desktop display as the library sees it: a client of the display helper
// (Contents/Linux/TavrinProUI), a process of the bundle's own that owns the
// connection to the desktop and shows windows, alerts and panels. The host's
// process never loads a toolkit or an X library because of the bundle.
//
// The helper is started on the first request that needs the desktop, with
// posix_spawn, holding one end of a socket pair as its only descriptor
// besides standard input, output (both /dev/null) and error (the host's).
// It ends when the socket closes, so it never outlives the host or the
// bundle. A start that fails, or a helper that ends before it is ready,
// counts as a failed start; after kMaxFailedStarts of them in a row the
// desktop is given up for the life of the process. A helper that ended
// after it was ready (the display went away, it was killed) is replaced by
// a new one on the next request.
//
// Threads: no thread of the library's own. A thread that waits for an answer
// (an alert, a panel, the helper's start) sleeps on the socket; several may
// wait at once, one of them reading for all. The user's actions on windows
// reach their WindowActionTarget only on the thread that runs the host's
// default GLib main context (a watch on the socket, attached when the host
// has GLib loaded), in ModalStep for the modal window and in
// ProcessPendingEvents; they are dropped for a window that is gone.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/display.h"
#include "platform/display_protocol.h"

namespace platform {

// Whether a desktop is named for windows (DISPLAY or WAYLAND_DISPLAY).
bool DesktopNamed();

// The figures the client lives by; tests shorten them.
struct RemoteDisplayTiming {
    int startMs = 10000;        // a started helper has opened the display within this
    int probeAfterMs = 2000;    // a waiter probes a helper that said nothing for this long
    int hungAfterMs = 10000;    // a probe unanswered for this long: the helper is hung
    int endGraceMs = 1000;      // a helper whose socket closed and that has not ended is killed
    int firstBackoffMs = 1000;  // no start for this long after a failed one, doubled for each in a row
    int maxBackoffMs = 300000;
    int shortLifeMs = 5000;               // a helper that ends this soon after a request failed too
    std::size_t maxQueued = 16u << 20;    // bytes waiting for a helper that reads nothing: hung past this
};

class RemoteDisplay final : public Display {
public:
    static constexpr int kMaxFailedStarts = 3;

    using Timing = RemoteDisplayTiming;

    // `helperPath`: the helper program to start.
    explicit RemoteDisplay(std::string helperPath, Timing timing = Timing());
    // Shuts the connection down (see Shutdown) and reaps the helper.
    ~RemoteDisplay() override;
    RemoteDisplay(const RemoteDisplay&) = delete;
    RemoteDisplay& operator=(const RemoteDisplay&) = delete;

    const char* Name() const override { return "desktop"; }
    bool ShowWindow(Window& window) override;
    void CloseWindow(Window& window) override;
    void RefreshWindow(Window& window) override;
    void ForgetWindow(Window& window) override;
    bool OnScreen(const Window& window) override;
    bool HostWindowLevel(OpaqueWindowPtr*, int&) override { return false; }
    Rect ScreenFrame() override;
    bool ModalStep(Window& window) override;
    void ProcessPendingEvents() override;
    bool RunAlert(const Alert& alert, AlertResponse& answer) override;
    bool RunFilePanel(const FilePanel& panel, FilePanelAnswer& answer) override;

    // A round trip through the helper: true once it handled everything sent
    // before; false when there is no helper.
    bool Sync();
    // The width each named widget of the shown `window` needs for its whole
    // text at the desktop's font; empty when it is not shown.
    std::vector<std::pair<std::string, int>> NaturalWidths(const Window& window);
    // The running helper's process id, or -1.
    pid_t HelperPid();
    // Whether a helper is running and ready.
    bool Connected();
    // Whether the desktop was given up after failed starts.
    bool GivenUp();
    // Ends the connection for good, from any thread: the watches on the
    // host's loop are removed and the socket is shut, so every waiter gets
    // its headless answer at once and later requests are headless. For the
    // end of the process or the unload of the library.
    void Shutdown();

private:
    struct Connection;
    struct Shown;
    struct Pending;
    using Message = display_protocol::Message;
    using Lock = std::unique_lock<std::mutex>;

    std::shared_ptr<Connection> Connect(Lock& lock);
    bool Start(Lock& lock);
    bool Live(const std::shared_ptr<Connection>& connection) const;
    // Whether the running helper has the window (shown, or hidden since).
    bool OnHelper(const Shown& shown) const;
    // Reads for everyone until `done` holds, the connection ends or the
    // deadline (milliseconds from now; -1 none) passes.
    template <class Done>
    void WaitUntil(Lock& lock, const std::shared_ptr<Connection>& connection, Done done, int timeoutMs);
    // Reads what the helper sent, waiting up to `timeoutMs` (0: not at all),
    // and handles it. Called holding the reader's role, without the lock.
    void ReadOnce(const std::shared_ptr<Connection>& connection, int timeoutMs);
    // Takes one message from the helper; called holding m_Lock.
    void Handle(const std::shared_ptr<Connection>& connection, Message& message);
    // The connection ended (`why`); every waiter is released.
    void Lose(Lock& lock, const std::shared_ptr<Connection>& connection, const std::string& why, bool kill);
    void Send(const std::shared_ptr<Connection>& connection, const Message& message);
    // A request that waits for its answer; false when none came.
    bool Ask(Message& request, display_protocol::MessageType answerType, Message& answer);
    display_protocol::WindowModel Model(const Window& window, Shown& shown, bool whole, int forced);
    // Sends the window's changes; `forced` names a control sent whatever it
    // holds (one the user just used), or is -1.
    void Resync(Lock& lock, uint32_t windowId, int forced);
    // Hands queued actions to their windows: those of `only`'s window, or all.
    void Deliver(const Window* only);
    void AttachToHostLoop(const std::shared_ptr<Connection>& connection);
    void DetachFromHostLoop(Lock& lock);
    static int OnSocketReady(int fd, int condition, void* self);
    static int OnWake(int fd, int condition, void* self);

    const std::string m_HelperPath;
    const Timing m_Timing;
    bool m_bShutDown = false;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::shared_ptr<Connection> m_pConnection;  // the helper starting or running; null once it ended
    uint64_t m_nGeneration = 0;
    int m_nFailedStarts = 0;
    bool m_bGivenUp = false;
    bool m_bStarting = false;
    bool m_bReading = false;
    Rect m_Screen{0, 0, 1920, 1080};
    uint32_t m_nNextId = 0;
    std::map<uint32_t, std::shared_ptr<Pending>> m_Pending;
    std::map<const Window*, std::unique_ptr<Shown>> m_Windows;
    std::map<uint32_t, Window*> m_ById;
    std::deque<Message> m_Actions;
    // The host's GLib, when it has one: a watch on the socket and one on
    // m_WakeFd, through which a reader on another thread hands over actions.
    unsigned m_nSocketWatch = 0;
    unsigned m_nWakeWatch = 0;
    int m_WakeFd = -1;
};

}  // namespace platform
