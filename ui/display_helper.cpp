// The display helper, Contents/Linux/TavrinProUI: a process of the bundle's
// own that owns the connection to the desktop and shows the effect
// library's windows, alerts and file panels. The library starts it with one
// end of a socket pair and speaks display_protocol.h over it; the helper
// ends when that socket closes, so it never outlives its host. Its standard
// error is the host's (/dev/null where the host had closed it): every line
// it writes starts with "TavrinProUI: ".
#include <X11/Xlib.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display_protocol.h"
#include "ui/helper_channel.h"
#include "ui/helper_dialogs.h"
#include "ui/helper_support.h"
#include "ui/helper_windows.h"

namespace {

namespace proto = platform::display_protocol;
using tavrin_ui::Say;

constexpr int kUsage = 64;

// The channel to the library, for the handlers that end the helper.
tavrin_ui::Channel* s_pChannel = nullptr;

// The display went away: nothing can be shown any more, and Xlib must not
// be called again. Status 2 tells the library so, once what waits for it
// was handed over; no word is said here.
[[noreturn]] void DisplayGone() {
    if (s_pChannel != nullptr) s_pChannel->Exit(2);
    _exit(2);
}

int OnDisplayLost(::Display*) { DisplayGone(); }

void OnDisplayClosed(GdkDisplay*, gboolean, gpointer) { DisplayGone(); }

// Fonts, icons, themes and GTK's modules are files the helper opens, and it
// inherits the host's soft limit on descriptors, which may be low: under a
// limit of 8 fontconfig cannot read its configuration and every text is
// laid out without fonts. The soft limit is raised toward the hard one, as
// programs that open many files do; to FD_SETSIZE at most, as a library
// that still waits with select() cannot take higher descriptors.
void RaiseDescriptorLimit() {
    constexpr rlim_t kWanted = FD_SETSIZE;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kWanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(limit.rlim_max, kWanted);
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Opens /dev/null on each of descriptors 0, 1 and 2 that the host left
// closed, before anything else opens a file: otherwise the display's
// connection or a file would take its number, and what is written to
// standard output or error would go into it.
void OpenStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int null = open("/dev/null", O_RDWR);  // the lowest free number: fd
        if (null > fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

// GLib's and GTK's own messages go to the host's standard error with the
// helper's prefix too.
GLogWriterOutput WriteLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    if (g_log_writer_default_would_drop(level, nullptr)) return G_LOG_WRITER_HANDLED;
    const char* domain = nullptr;
    const char* text = nullptr;
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0)
            domain = static_cast<const char*>(fields[i].value);
        if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
            text = static_cast<const char*>(fields[i].value);
    }
    const char* kind = (level & G_LOG_LEVEL_ERROR)      ? "ERROR"
                       : (level & G_LOG_LEVEL_CRITICAL) ? "CRITICAL"
                       : (level & G_LOG_LEVEL_WARNING)  ? "WARNING"
                       : (level & G_LOG_LEVEL_MESSAGE)  ? "Message"
                                                        : "INFO";
    std::string line = std::string(domain != nullptr ? domain : "") + (domain != nullptr ? "-" : "") + kind + ": " +
                       (text != nullptr ? text : "");
    for (char& c : line)
        if (c == '\n') c = ' ';
    Say(line);
    return G_LOG_WRITER_HANDLED;
}

bool HasSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    return runtime != nullptr && runtime[0] != '\0' && stat((std::string(runtime) + "/bus").c_str(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

// The socket descriptor named by `--socket N`, or -1.
int SocketArgument(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--socket") != 0) return -1;
    const char* text = argv[2];
    if (*text < '0' || *text > '9') return -1;
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(text, &end, 10);
    // Not a standard stream: those are the host's (or relayed).
    if (*end != '\0' || errno != 0 || fd > INT_MAX || fd <= STDERR_FILENO) return -1;
    struct stat status {};
    if (fstat(int(fd), &status) != 0 || !S_ISSOCK(status.st_mode)) return -1;
    return int(fd);
}

class Helper {
public:
    explicit Helper(int fd) : m_Channel(fd), m_Windows(m_Channel), m_Dialogs(m_Channel) { s_pChannel = &m_Channel; }
    ~Helper() { s_pChannel = nullptr; }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Opens the display; when it cannot, tells the library why and ends.
    void Open() {
        const char* x = std::getenv("DISPLAY");
        // The X11 backend first: its connection loss is caught below.
        if (x != nullptr && x[0] != '\0') gdk_set_allowed_backends("x11,*");
        GdkDisplay* display = gtk_init_check(nullptr, nullptr) ? gdk_display_get_default() : nullptr;
        if (display == nullptr) {
            proto::Message refused;
            refused.type = proto::MessageType::Refused;
            refused.text = std::string("GTK could not open the display") +
                           (x != nullptr && x[0] != '\0' ? std::string(" ") + x : std::string());
            m_Channel.Send(refused);
            m_Channel.Exit(1);
        }
        // GTK's own handler would exit with a message; the library learns
        // of the loss from the helper's status.
        if (GDK_IS_X11_DISPLAY(display)) {
            XSetIOErrorHandler(OnDisplayLost);
            // An X error is no reason to end: another program may destroy a
            // window of the helper's while it is drawn, and GTK would exit on
            // the error that drawing raises. A trap never popped keeps them
            // all from GTK's handler.
            gdk_x11_display_error_trap_push(display);
        }
        g_signal_connect(display, "closed", G_CALLBACK(OnDisplayClosed), nullptr);
    }

    void Serve() {
        m_Channel.Start([this](const proto::Message& message) { Handle(message); });
        proto::Message ready;
        ready.type = proto::MessageType::Ready;
        ready.screen = tavrin_ui::WorkArea();
        m_Channel.Send(ready);
        gtk_main();
    }

private:
    void Handle(const proto::Message& message) {
        std::string why;
        bool taken = true;
        proto::Message answer;
        answer.id = message.id;
        switch (message.type) {
            case proto::MessageType::ShowWindow:
                taken = m_Windows.Show(message.id, message.window, why);
                break;
            case proto::MessageType::RefreshWindow:
                taken = m_Windows.Refresh(message.id, message.window, why);
                break;
            case proto::MessageType::CloseWindow:
                taken = m_Windows.Close(message.id, why);
                break;
            case proto::MessageType::ForgetWindow:
                taken = m_Windows.Forget(message.id, why);
                break;
            case proto::MessageType::RunAlert:
                m_Dialogs.RunAlert(message.id, message.alert);
                break;
            case proto::MessageType::RunFilePanel:
                m_Dialogs.RunFilePanel(message.id, message.panel);
                break;
            case proto::MessageType::Sync:
                gdk_display_sync(gdk_display_get_default());
                answer.type = proto::MessageType::Synced;
                m_Channel.Send(answer);
                break;
            case proto::MessageType::MeasureWindow:
                answer.type = proto::MessageType::Widths;
                answer.widths = m_Windows.Measure(message.index);
                m_Channel.Send(answer);
                break;
            default:
                taken = false;
                why = std::string("a ") + proto::MessageTypeName(uint16_t(message.type)) +
                      " message, which only the helper sends";
                break;
        }
        if (!taken) Say("dropped " + why);
    }

    tavrin_ui::Channel m_Channel;
    tavrin_ui::Windows m_Windows;
    tavrin_ui::Dialogs m_Dialogs;
};

}  // namespace

int main(int argc, char** argv) {
    RaiseDescriptorLimit();
    OpenStandardDescriptors();
    const int fd = SocketArgument(argc, argv);
    if (fd < 0) {
        Say("usage: TavrinProUI --socket N (N: a connected stream socket descriptor)");
        return kUsage;
    }
    signal(SIGPIPE, SIG_IGN);
    tavrin_ui::RelayOutput();
    g_log_set_writer_func(WriteLog, nullptr, nullptr);
    g_set_printerr_handler([](const gchar* text) {
        std::string line = text;
        while (!line.empty() && line.back() == '\n') line.pop_back();
        Say(line);
    });
    // Without a session bus GTK's settings cannot be stored, and each try
    // would warn on the host's standard error: they are kept in memory.
    if (!HasSessionBus()) setenv("GSETTINGS_BACKEND", "memory", 0);
    Helper helper(fd);
    helper.Open();
    helper.Serve();
    return 0;
}
