// The desktop display as the library sees it: a client of the display helper
// (Contents/Linux/TavrinProUI), a process of the bundle's own that owns the
// connection to the desktop and shows windows, alerts and panels. The host's
// process never loads a toolkit or an X library because of the bundle.
//
// The helper is started on the first request that needs the desktop
// (HelperProcess, platform/helper_process.h), holding one end of a socket
// pair as descriptor 3. It ends when the socket closes, so it never outlives
// the host or the bundle; one that closed its socket and stays is killed
// after a short look, or after its grace where nobody waits.
//
// A connection is starting, ready or ended; a request sees it as it is (a
// helper that ended while nobody read is noticed first) and waits for at most
// one start. Each helper's life is recorded (started, ready, last request,
// ended) and judged once, when it ends: it failed unless it got ready and
// lived well (shortLifeMs past its Ready and past its last request) before
// it closed. A failure holds starts back, doubling for each in a row (the
// first of a helper that had got ready is replaced at once); a helper that
// lived well starts the count again. So nothing restarts without end, and a
// passing failure recovers. A window shown while starts are held back waits
// off screen on this display; the next helper (started by the next request
// once the back-off is over) shows it as soon as it is ready, unless it was
// closed meanwhile.
//
// Threads: no thread of the library's own. Sends never wait: what the socket
// cannot take now is queued and written when it can. A thread that waits
// for an answer (an alert, a panel, a round trip, the start) sleeps on the
// socket; several may wait at once, one of them reading for all and probing
// a helper that has gone quiet. Only a person's answer is waited for without
// a deadline, and only while the helper answers its probes.
//
// Which thread runs a window's actions: whichever thread reads the user's
// actions, each window gets them on one thread only. A window in a modal
// session (modal_session.h) gets them in ModalStep, on its session's thread,
// so what stops the session runs there and the session answers what the
// person clicked. Every other window gets them on the thread that runs the
// host's default GLib main context (a watch on the socket, attached when the
// host has GLib loaded) or in ProcessPendingEvents. No two threads ever run
// one window's actions at once; actions for a window that is gone are dropped.
//
// Processes: the display belongs to the process that made it (or that took
// it over). A child the host forks without exec, with or without the fork
// handlers, never acts on the parent's helper: on the fork (fork handlers)
// or on its first call (noticed by its process id, the shutdown at exit
// included) it lets go of its copies of the descriptors, forgets the
// parent's watches without a GLib call and leaves the parent's state behind
// unread where a thread of the parent held the lock. It starts its own
// helper if it asks for the desktop.
//
// Locks: no dlopen, dladdr or posix_spawn under the display's lock, since an
// unload runs the exit hook, which takes that lock, under the loader's.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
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
    int shortLifeMs = 5000;             // a helper that ends this soon after its Ready or a request failed too
    std::size_t maxQueued = 16u << 20;  // bytes waiting for a helper that reads nothing: hung past this
};

class RemoteDisplay final : public Display {
public:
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
    // before; false when there is no helper or it did not answer in time.
    bool Sync();
    // The width each named widget of the shown `window` needs for its whole
    // text at the desktop's font; empty when it is not shown.
    std::vector<std::pair<std::string, int>> NaturalWidths(const Window& window);
    // The running helper's process id, or -1.
    pid_t HelperPid();
    // Whether a helper is running and ready.
    bool Connected();
    // Ends the connection for good, from any thread: the watches on the
    // host's loop are removed and the socket is shut, so every waiter gets
    // its headless answer at once and later requests are headless. For the
    // end of the process or the unload of the library.
    void Shutdown();

private:
    struct Connection;
    struct Shown;
    struct Arrived;
    struct Pending;
    struct Ending;
    struct WatchToken;
    class Call;
    enum class EndKind;
    using Clock = std::chrono::steady_clock;
    using Message = display_protocol::Message;
    using Lock = std::unique_lock<std::mutex>;
    using ConnectionPtr = std::shared_ptr<Connection>;

    // The ready connection for a request that began at `began`, starting a
    // helper when there is none and none is held back; null when there is
    // no desktop now.
    ConnectionPtr Connect(Lock& lock, Clock::time_point began);
    ConnectionPtr Start(Lock& lock, Clock::time_point began);
    // Notices an end nobody has read yet, when no other thread is reading.
    void Refresh(Lock& lock);
    // Waits until `done` holds, the connection ends or `until` passes,
    // reading for everyone while no other thread does.
    template <class Done>
    void WaitUntil(Lock& lock, const ConnectionPtr& connection, Done done, Clock::time_point until);
    // The reader's turn: takes the reader's role, probes a quiet helper,
    // waits for the socket at most until `until` (now: not at all), flushes
    // what waits to be sent and hands out what arrived. Another thread
    // reading: false.
    bool ReadTurn(Lock& lock, ConnectionPtr connection, Clock::time_point until);
    // The turn's read: waits for the socket without the lock at most until
    // `until` and takes what arrived.
    Arrived Receive(Lock& lock, const Connection& connection, Clock::time_point until);
    // The turn's hand-out: what arrived goes to the requests and windows it
    // answers.
    void HandOut(Lock& lock, const ConnectionPtr& connection, const std::string& bytes);
    void Handle(Lock& lock, const ConnectionPtr& connection, Message& message);
    // Probes a quiet helper while someone waits; ends a hung one. The time
    // by which to look again.
    Clock::time_point Probe(Lock& lock, ConnectionPtr connection);
    // Queues the message and writes what the socket takes now; false when
    // the connection ended.
    bool Send(Lock& lock, ConnectionPtr connection, const Message& message, bool request);
    void Flush(Lock& lock, ConnectionPtr connection);
    // Ends the connection: no thread sees it usable afterwards. Never lets
    // go of the lock; the helper is reaped later (Reap). The functions that
    // may end a connection take their own reference to it, so passing
    // m_pConnection, which End resets, is safe.
    void End(Lock& lock, ConnectionPtr connection, EndKind kind, const std::string& why = std::string());
    // Reaps ended helpers, killing those past their grace; waits for them
    // (without the lock) only when `wait` holds.
    void Reap(Lock& lock, bool wait);
    bool Ask(Message& request, display_protocol::MessageType answerType, Message& answer, int timeoutMs);
    display_protocol::WindowModel Model(const Window& window, Shown& shown, bool whole, int forced);
    bool OnHelper(const Shown& shown) const;
    // Sends the window's changes; `forced` names a control sent whatever it
    // holds (one the user just used), or is -1.
    void Resync(Lock& lock, uint32_t windowId, int forced);
    // Hands queued actions to their windows: those of `only`'s window, or
    // those of every window not in a modal session (see the top).
    void Deliver(const Window* only);
    bool Deliverable(const Message& action, const Window* only) const;
    // Sends the whole window to the helper of `connection`.
    bool SendShow(Lock& lock, const ConnectionPtr& connection, Window& window, Shown& shown);
    // Shows the windows held while starts were held back.
    void ShowHeld(Lock& lock, const ConnectionPtr& connection);
    void Say(std::string line);
    // The wait after `failures` failures in a row (none for 0).
    int Backoff(int failures) const;
    // The back-off's judgement of a helper's life (see the top).
    bool Proven(const Connection& connection, Clock::time_point now) const;
    bool Failed(const Connection& connection, EndKind kind) const;
    // Counts a failure and holds starts back; the wait in milliseconds.
    int HoldBack(bool wasReady);
    uint32_t NextId();

    // The host's GLib main loop.
    void Attach(Lock& lock, const ConnectionPtr& connection);
    void Detach(Lock& lock);
    void WatchEnding(Lock& lock, Ending& ending);
    unsigned AddWatch(int fd, int condition, int kind, uint64_t serial, pid_t pid);
    unsigned AddTimer(int milliseconds, pid_t pid);
    static int OnFd(int fd, int condition, void* token);
    static int OnTimer(void* token);
    static int OnFdTurn(int fd, void* token);
    static int OnTimerTurn(void* token);
    static void FreeToken(void* token);

    // The child of a fork keeps nothing of the parent's helper.
    static void BeforeFork();
    static void AfterForkInParent();
    static void AfterForkInChild();
    // The lock, once this process owns the display: the first call in a
    // child made without the fork handlers takes the parent's state over.
    std::mutex& LockInThisProcess();
    // `whole`: the parent's state was left consistent (no thread of the
    // parent held the lock); otherwise none of it is read.
    void ForgetParentsHelper(bool whole);

    const std::string m_HelperPath;
    const Timing m_Timing;
    // The process that owns the connection, its endings and watches; minus
    // a process's id while one of its threads takes the parent's over.
    std::atomic<pid_t> m_Owner;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    ConnectionPtr m_pConnection;  // starting or ready; null when there is none
    uint64_t m_nSerial = 0;
    bool m_bReading = false;
    bool m_bShutDown = false;
    int m_nFailures = 0;  // helpers or starts that failed in a row
    Clock::time_point m_NextStart{};
    Rect m_Screen{0, 0, 1920, 1080};
    uint32_t m_nNextId = 0;
    std::map<uint32_t, std::shared_ptr<Pending>> m_Pending;
    std::map<const Window*, std::unique_ptr<Shown>> m_Windows;
    std::map<uint32_t, Window*> m_ById;
    std::deque<Message> m_Actions;
    std::vector<std::shared_ptr<Ending>> m_Ending;
    std::vector<std::string> m_Said;  // lines said once the lock is let go
    // The host's GLib, when it has one: a watch on the socket (and one for
    // writing while bytes wait), and one on m_WakeFd, through which a reader
    // on another thread hands over actions.
    unsigned m_nSocketWatch = 0;
    unsigned m_nWriteWatch = 0;
    unsigned m_nWakeWatch = 0;
    int m_WakeFd = -1;
};

}  // namespace platform
