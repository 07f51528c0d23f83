// The desktop display: shows the window model, the alerts and the file panels
// as GTK 3 windows. Built as its own module (TavrinProUI.so) that the effect
// library loads with dlopen only when a desktop is there, so the library
// itself never links a toolkit.
//
// The module reads the model through its plain data and inline members and
// sends the user's input back only through WindowActionTarget's virtual
// calls: it links nothing of the library that owns the model.
//
// Threads: where the host initialised GTK itself, the module is its guest
// and serves on the thread that runs the default main context; alerts and
// panels asked for on any other thread are handed to that thread, and
// answered headless when it does not take them up (it may be waiting for
// the very thread that asks). Otherwise the module opens GTK on the
// process's main thread and serves that thread only. A request it cannot
// serve, or any request after the connection to the display was lost, is
// declined and the caller falls back to the headless display.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <setjmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/alert.h"
#include "platform/display.h"
#include "platform/display_module.h"
#include "platform/file_panel.h"
#include "platform/window_model.h"

namespace {

using platform::AlertResponse;
using platform::Control;
using platform::ControlKind;
using platform::Rect;
using platform::Window;

// Set once the connection to the X server is gone; from then on the module
// makes no GTK, GDK or Xlib call and every request is declined. Written from
// Xlib's I/O error path, only on a display the module opened itself.
std::atomic<bool> s_bLost{false};

// After the loss GTK and GDK must never run again, yet their sources stay in
// the default main context that the host goes on running, and each would
// reach the dead connection (Xlib then fails every request, on which the
// toolkit crashes or spins). So the toolkit's sources are destroyed at the
// loss and, through a guard that runs first, whenever the loop runs after.
// Only GLib is called for it.
bool IsToolkitSource(GSource* source) {
    const char* name = g_source_get_name(source);
    if (name == nullptr) return false;
    for (const char* prefix : {"[gtk", "GDK", "Gdk", "GFileMonitorSource", "GUnixMountMonitor"})
        if (g_str_has_prefix(name, prefix)) return true;
    return false;
}

guint s_nSweptUpTo = 0;  // the source ids up to it were looked at

void SweepToolkitSources() {
    // Source ids are handed out in order: a fresh one bounds the search.
    GSource* probe = g_idle_source_new();
    const guint next = g_source_attach(probe, nullptr);
    g_source_destroy(probe);
    g_source_unref(probe);
    for (guint id = s_nSweptUpTo + 1; id < next; ++id)
        if (GSource* source = g_main_context_find_source_by_id(nullptr, id))
            if (IsToolkitSource(source)) g_source_destroy(source);
    s_nSweptUpTo = next - 1;
}

gboolean SweepBeforeEachTurn(GSource*, gint* timeout) {
    *timeout = -1;
    SweepToolkitSources();
    return FALSE;
}

gboolean NeverDispatched(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

void Lose() {
    if (s_bLost.exchange(true)) return;
    // The loss is noticed while GDK reads events, and GDK then still hands
    // the toolkit the event it read: from now on events go nowhere. (This
    // only sets a function pointer; nothing reaches the connection.)
    gdk_event_handler_set([](GdkEvent*, gpointer) {}, nullptr, nullptr);
    SweepToolkitSources();
    static GSourceFuncs s_Guard = {SweepBeforeEachTurn, nullptr, NeverDispatched, nullptr, nullptr, nullptr};
    GSource* guard = g_source_new(&s_Guard, sizeof(GSource));
    g_source_set_priority(guard, G_PRIORITY_HIGH - 100);
    g_source_set_name(guard, "TavrinProUI sweeper");
    g_source_attach(guard, nullptr);
    g_source_unref(guard);
}

// The turn of the default main context that this thread runs now through
// Turn(), if any, and the dispatch depth it started at.
struct TurnMark {
    sigjmp_buf resume;
    int depth;
};
thread_local TurnMark* t_pTurn = nullptr;

// The loss is often found inside an Xlib call that GDK made while it
// handled an event; GDK would go on with the replies it never got and
// crash. When that happens within a turn of ours, the rest of the turn is
// abandoned: nothing of it runs again, since every later request finds the
// display lost. A loss found while GDK only looks for events (the turn's
// prepare or check, which GLib must finish itself) is left to return.
void AbandonTurnInDispatch() {
    if (t_pTurn != nullptr && g_main_depth() > t_pTurn->depth) siglongjmp(t_pTurn->resume, 1);
}

int OnIOError(::Display*) {
    Lose();
    AbandonTurnInDispatch();
    return 0;
}

// Returning keeps the host process alive (instead of the toolkit's exit);
// Xlib marks the connection dead, and nothing here calls it again.
void OnIOErrorExit(::Display*, void*) {
    Lose();
    AbandonTurnInDispatch();
}

// One turn of the default main context (waiting for input when `mayBlock`).
// The handlers above cut it short when the connection is lost during it.
// They are installed only where the module opened the display itself, so a
// GTK host's turns are never cut short.
void Turn(bool mayBlock) {
    if (s_bLost) return;
    TurnMark mark;
    mark.depth = g_main_depth();
    TurnMark* const outer = t_pTurn;
    if (sigsetjmp(mark.resume, 0) == 0) {
        t_pTurn = &mark;
        g_main_context_iteration(nullptr, mayBlock ? TRUE : FALSE);
    }
    t_pTurn = outer;
}

bool IsMainThread() { return syscall(SYS_gettid) == getpid(); }

// How long a request handed to the thread that runs the default main
// context waits to be taken up before it is answered headless.
constexpr std::chrono::seconds kHandOverWait{3};

// Holds the default main context for one request on a thread that may use
// GTK: the process's main thread while no other thread runs the context, or
// (for a guest) the thread that runs it now. Any other thread would wait
// in the loop for a context it can never own.
class Serving {
public:
    explicit Serving(bool guest)
        : m_bHeld(!s_bLost && (IsMainThread() || (guest && g_main_context_is_owner(nullptr))) &&
                  g_main_context_acquire(nullptr)) {}
    ~Serving() {
        if (m_bHeld) g_main_context_release(nullptr);
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;
    explicit operator bool() const { return m_bHeld; }

private:
    bool m_bHeld;
};

// Set while a handed request runs, which is never handed on again.
thread_local bool t_bRunningHanded = false;

// A request handed to the thread that runs the default main context. The
// asking thread waits for it to be taken up for a while, and once it is, for
// as long as the person takes to answer.
struct HandedRequest {
    enum class State { Waiting, Running, Done, Abandoned };
    std::mutex lock;
    std::condition_variable changed;
    State state = State::Waiting;
    std::function<bool()> run;
    bool answered = false;

    static gboolean Run(gpointer data) {
        HandedRequest& request = **static_cast<std::shared_ptr<HandedRequest>*>(data);
        {
            std::lock_guard<std::mutex> hold(request.lock);
            if (request.state != State::Waiting) return G_SOURCE_REMOVE;
            request.state = State::Running;
        }
        t_bRunningHanded = true;
        const bool answered = request.run();
        t_bRunningHanded = false;
        {
            std::lock_guard<std::mutex> hold(request.lock);
            request.answered = answered;
            request.state = State::Done;
        }
        request.changed.notify_all();
        return G_SOURCE_REMOVE;
    }
};

// Runs `run` on the thread that runs the default main context; false when
// no thread took it up in time. An idle source is attached rather than
// g_main_context_invoke used: that would run `run` right here whenever the
// context happens to be free, on a thread that must not use GTK.
bool HandToOwner(std::function<bool()> run) {
    if (t_bRunningHanded || s_bLost) return false;
    auto request = std::make_shared<HandedRequest>();
    request->run = std::move(run);
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, HandedRequest::Run, new std::shared_ptr<HandedRequest>(request),
                          [](gpointer data) { delete static_cast<std::shared_ptr<HandedRequest>*>(data); });
    g_source_attach(source, nullptr);
    std::unique_lock<std::mutex> hold(request->lock);
    const bool taken =
        request->changed.wait_for(hold, kHandOverWait, [&] { return request->state != HandedRequest::State::Waiting; });
    if (!taken) request->state = HandedRequest::State::Abandoned;
    if (taken) request->changed.wait(hold, [&] { return request->state == HandedRequest::State::Done; });
    hold.unlock();
    if (!taken) g_source_destroy(source);
    g_source_unref(source);
    return taken && request->answered;
}

int ToGtkY(double top, double height) { return static_cast<int>(height - top + 0.5); }

class GtkDisplay final : public platform::Display {
public:
    explicit GtkDisplay(bool guest) : m_bGuest(guest) {}

    const char* Name() const override { return "GTK"; }

    bool ShowWindow(Window& window) override {
        Serving serving(m_bGuest);
        if (!serving) return false;
        Shown& shown = Realise(window);
        Sync(window, shown);
        FocusDefault(window, shown);
        gtk_widget_show(shown.window);
        gtk_window_present(GTK_WINDOW(shown.window));
        Flush();
        return true;
    }

    void CloseWindow(Window& window) override {
        Serving serving(m_bGuest);
        if (!serving) return;
        auto it = m_Windows.find(&window);
        if (it == m_Windows.end()) return;
        gtk_widget_hide(it->second.window);
        Flush();
    }

    void RefreshWindow(Window& window) override {
        Serving serving(m_bGuest);
        if (!serving) return;
        auto it = m_Windows.find(&window);
        if (it != m_Windows.end()) Sync(window, it->second);
    }

    void ForgetWindow(Window& window) override {
        auto it = m_Windows.find(&window);
        if (it == m_Windows.end()) return;
        GtkWidget* widget = it->second.window;
        m_Windows.erase(it);
        Serving serving(m_bGuest);
        if (serving) gtk_widget_destroy(widget);
    }

    bool HostWindowLevel(OpaqueWindowPtr*, int&) override { return false; }

    Rect ScreenFrame() override {
        Serving serving(m_bGuest);
        if (!serving) return Rect{0, 0, 1920, 1080};
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
        if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
        if (monitor == nullptr) return Rect{0, 0, 1920, 1080};
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        return Rect{double(area.x), 0, double(area.width), double(area.height)};
    }

    bool ModalStep(Window& window) override {
        Serving serving(m_bGuest);
        if (!serving) return false;
        auto it = m_Windows.find(&window);
        if (it == m_Windows.end()) return false;
        // Wait a little for input so a modal loop does not spin.
        const guint wake = g_timeout_add(
            50, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
        Turn(/*mayBlock=*/true);
        if (!s_bLost && g_main_context_find_source_by_id(nullptr, wake) != nullptr) g_source_remove(wake);
        Pump();
        return !s_bLost;
    }

    void ProcessPendingEvents() override {
        Serving serving(m_bGuest);
        if (serving) Pump();
    }

    bool RunAlert(const platform::Alert& alert, AlertResponse& answer) override {
        Serving serving(m_bGuest);
        if (!serving) return m_bGuest && HandToOwner([&] { return RunAlert(alert, answer); });
        GtkMessageType type = GTK_MESSAGE_INFO;
        if (alert.style == platform::AlertStyle::Warning) type = GTK_MESSAGE_WARNING;
        if (alert.style == platform::AlertStyle::Critical) type = GTK_MESSAGE_ERROR;
        GtkWidget* dialog =
            gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", alert.header.c_str());
        if (!alert.message.empty())
            gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), alert.header.c_str());
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        ShowAlertIcon(dialog, alert.style);
        // The buttons read right to left as the alert's order: default on the right.
        if (!alert.otherButton.empty())
            gtk_dialog_add_button(GTK_DIALOG(dialog), alert.otherButton.c_str(), kResponseOther);
        if (!alert.alternateButton.empty())
            gtk_dialog_add_button(GTK_DIALOG(dialog), alert.alternateButton.c_str(), kResponseAlternate);
        const std::string& defaultTitle = alert.defaultButton.empty() ? std::string("OK") : alert.defaultButton;
        gtk_dialog_add_button(GTK_DIALOG(dialog), defaultTitle.c_str(), kResponseDefault);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), kResponseDefault);

        // An alert is answered by one of its buttons; closing it otherwise
        // (Escape, the title bar) asks again.
        const int response = RunDialog(dialog, /*anyResponseEnds=*/false);
        if (s_bLost) return false;  // the display went away: nobody answered
        gtk_widget_destroy(dialog);
        Flush();
        switch (response) {
            case kResponseDefault:
                answer = AlertResponse::Default;
                return true;
            case kResponseAlternate:
                answer = AlertResponse::Alternate;
                return true;
            case kResponseOther:
                answer = AlertResponse::Other;
                return true;
            default:
                return false;  // the display went away: nobody answered
        }
    }

    bool RunFilePanel(const platform::FilePanel& panel, platform::FilePanelAnswer& answer) override {
        Serving serving(m_bGuest);
        if (!serving) return m_bGuest && HandToOwner([&] { return RunFilePanel(panel, answer); });
        const bool save = panel.kind == platform::FilePanelKind::Save;
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            save ? "Save" : "Open", nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
            "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        if (!panel.directory.empty()) gtk_file_chooser_set_current_folder(chooser, panel.directory.c_str());
        if (save) {
            // The overwrite question is asked below, for the name with its type.
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
            if (!panel.suggestedName.empty()) gtk_file_chooser_set_current_name(chooser, panel.suggestedName.c_str());
        }
        if (!panel.fileType.empty()) {
            GtkFileFilter* filter = gtk_file_filter_new();
            const std::string pattern = "*." + panel.fileType;
            gtk_file_filter_add_pattern(filter, pattern.c_str());
            gtk_file_filter_set_name(filter, pattern.c_str());
            gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
        }

        // Runs after the chooser's own checks and before RunDialog takes the answer.
        PanelCheck check{this, &panel};
        g_signal_connect(dialog, "response", G_CALLBACK(OnPanelResponse), &check);

        const int response = RunDialog(dialog, /*anyResponseEnds=*/true);
        if (s_bLost) return false;  // the display went away: cancelled, and nothing more asked of it
        std::string path;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
                path = name;
                g_free(name);
            }
        }
        gtk_widget_destroy(dialog);
        Flush();

        answer = platform::FilePanelAnswer{};
        if (path.empty()) return true;  // cancelled
        if (save) path = SavedFile(path, panel.fileType);
        answer.ok = true;
        answer.path = path;
        return true;
    }

private:
    enum { kResponseDefault = 1, kResponseAlternate = 2, kResponseOther = 3 };

    struct Shown {
        GtkWidget* window = nullptr;
        GtkWidget* fixed = nullptr;
        std::map<const Control*, GtkWidget*> widgets;      // the widget placed for each control
        std::map<const Control*, GtkTextBuffer*> buffers;  // text views
        std::map<const Control*, gulong> handlers;         // "clicked" / "toggled" handlers
    };

    struct ClickRoute {
        GtkDisplay* display;
        Window* window;
        Control* control;
    };

    // Message dialogs no longer draw an icon for their type: a warning or a
    // critical alert gets its icon beside the texts, as other desktops show it.
    static void ShowAlertIcon(GtkWidget* dialog, platform::AlertStyle style) {
        if (style == platform::AlertStyle::Informational) return;
        const char* name = style == platform::AlertStyle::Warning ? "dialog-warning" : "dialog-error";
        GtkWidget* texts = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        GtkWidget* row = gtk_widget_get_parent(texts);
        if (!GTK_IS_BOX(row)) return;
        GtkWidget* icon = gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_DIALOG);
        gtk_widget_set_valign(icon, GTK_ALIGN_START);
        gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(row), icon, 0);
    }

    void Flush() {
        if (s_bLost) return;
        if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    }

    void Pump() {
        for (int i = 0; i < 1000 && !s_bLost && g_main_context_pending(nullptr); ++i)
            Turn(/*mayBlock=*/false);
    }

    // Runs a dialog modally on its own loop, which also notices a lost
    // display (a nested gtk_dialog_run would wait for ever then).
    int RunDialog(GtkWidget* dialog, bool anyResponseEnds) {
        struct State {
            int response = GTK_RESPONSE_NONE;
            bool anyResponseEnds;
        } state{GTK_RESPONSE_NONE, anyResponseEnds};
        const gulong handler =
            g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                                 auto* s = static_cast<State*>(data);
                                 if (s->anyResponseEnds || response > 0) s->response = response;
                             }),
                             &state);
        // Keep the dialog alive when it is closed from the title bar.
        g_signal_connect(dialog, "delete-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return TRUE; }), nullptr);
        gtk_widget_show_all(dialog);
        gtk_window_present(GTK_WINDOW(dialog));
        while (state.response == GTK_RESPONSE_NONE && !s_bLost) {
            const guint wake = g_timeout_add(
                100, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
            Turn(/*mayBlock=*/true);
            if (!s_bLost && g_main_context_find_source_by_id(nullptr, wake) != nullptr) g_source_remove(wake);
        }
        if (!s_bLost) g_signal_handler_disconnect(dialog, handler);
        return state.response;
    }

    Shown& Realise(Window& window) {
        auto found = m_Windows.find(&window);
        if (found != m_Windows.end()) return found->second;
        Shown& shown = m_Windows[&window];
        shown.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_resizable(GTK_WINDOW(shown.window), FALSE);
        shown.fixed = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(shown.window), shown.fixed);
        gtk_widget_show(shown.fixed);

        // Closing from the title bar goes to the controller, which closes as
        // its cancel action does; the toolkit never destroys the window.
        g_signal_connect(shown.window, "delete-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                             auto* route = static_cast<ClickRoute*>(data);
                             if (route->window->target != nullptr) route->window->target->PerformClose();
                             route->display->Resync(*route->window);
                             return TRUE;
                         }),
                         Route(window, nullptr));
        g_signal_connect(shown.window, "key-press-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                             auto* route = static_cast<ClickRoute*>(data);
                             return route->display->OnKey(*route->window, event);
                         }),
                         Route(window, nullptr));

        for (Control& control : window.controls) {
            GtkWidget* widget = nullptr;
            switch (control.kind) {
                case ControlKind::Label:
                    widget = gtk_label_new(nullptr);
                    gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
                    gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_END);
                    if (!control.className.empty()) {
                        gtk_label_set_selectable(GTK_LABEL(widget), TRUE);
                        // Taking the focus selects the whole text, so the window
                        // would open with it highlighted: it opens unselected.
                        g_signal_connect_after(widget, "grab-focus", G_CALLBACK(+[](GtkWidget* label, gpointer) {
                                                   gtk_label_select_region(GTK_LABEL(label), 0, 0);
                                               }),
                                               nullptr);
                    }
                    break;
                case ControlKind::Button:
                    widget = gtk_button_new_with_label("");
                    gtk_widget_set_can_default(widget, TRUE);
                    shown.handlers[&control] =
                        g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), Route(window, &control));
                    break;
                case ControlKind::CheckBox:
                    widget = gtk_check_button_new_with_label("");
                    shown.handlers[&control] =
                        g_signal_connect(widget, "toggled", G_CALLBACK(OnClicked), Route(window, &control));
                    break;
                case ControlKind::ImageButton:
                    widget = gtk_button_new();
                    gtk_button_set_relief(GTK_BUTTON(widget), GTK_RELIEF_NONE);
                    if (!control.image.empty()) {
                        GError* error = nullptr;
                        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(
                            control.image.c_str(), int(control.frame.width), int(control.frame.height), TRUE, &error);
                        if (pixbuf != nullptr) {
                            gtk_button_set_image(GTK_BUTTON(widget), gtk_image_new_from_pixbuf(pixbuf));
                            gtk_button_set_always_show_image(GTK_BUTTON(widget), TRUE);
                            g_object_unref(pixbuf);
                        } else {
                            g_clear_error(&error);
                        }
                    }
                    shown.handlers[&control] =
                        g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), Route(window, &control));
                    break;
                case ControlKind::TextView: {
                    GtkWidget* text = gtk_text_view_new();
                    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD_CHAR);
                    gtk_text_view_set_monospace(GTK_TEXT_VIEW(text), TRUE);
                    shown.buffers[&control] = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
                    widget = gtk_scrolled_window_new(nullptr, nullptr);
                    gtk_container_add(GTK_CONTAINER(widget), text);
                    gtk_widget_show(text);
                    break;
                }
            }
            gtk_widget_set_name(widget, control.outlet.c_str());
            gtk_fixed_put(GTK_FIXED(shown.fixed), widget, 0, 0);
            shown.widgets[&control] = widget;
        }
        return shown;
    }

    static bool HasType(const std::string& path, const std::string& fileType) {
        const std::string suffix = "." + fileType;
        return fileType.empty() ||
               (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0);
    }

    // The file a save panel's choice stands for: it carries the one allowed
    // type, as a typed name without it would otherwise lose it.
    static std::string SavedFile(const std::string& path, const std::string& fileType) {
        return HasType(path, fileType) ? path : path + "." + fileType;
    }

    struct PanelCheck {
        GtkDisplay* display;
        const platform::FilePanel* panel;
    };

    // A choice the panel cannot take is refused inside it, so the panel
    // stays open: an open panel takes files of its one type only, and a
    // save panel replaces an existing file only after the user said yes.
    static void OnPanelResponse(GtkDialog* dialog, gint response, gpointer data) {
        if (response != GTK_RESPONSE_ACCEPT) return;
        const auto* check = static_cast<PanelCheck*>(data);
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (name == nullptr) return;
        std::string path = name;
        g_free(name);
        bool refuse = false;
        if (check->panel->kind == platform::FilePanelKind::Open) {
            refuse = !HasType(path, check->panel->fileType);
        } else {
            path = SavedFile(path, check->panel->fileType);
            if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
                refuse = !check->display->ConfirmReplace(GTK_WINDOW(dialog), path);
        }
        if (!refuse) return;
        if (check->panel->kind == platform::FilePanelKind::Open) gtk_widget_error_bell(GTK_WIDGET(dialog));
        g_signal_stop_emission_by_name(dialog, "response");
    }

    bool ConfirmReplace(GtkWindow* panel, const std::string& path) {
        gchar* name = g_filename_display_basename(path.c_str());
        gchar* folderPath = g_path_get_dirname(path.c_str());
        gchar* folder = g_filename_display_name(folderPath);
        GtkWidget* question =
            gtk_message_dialog_new(panel, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                   "A file named \u201c%s\u201d already exists. Do you want to replace it?", name);
        gtk_message_dialog_format_secondary_text(
            GTK_MESSAGE_DIALOG(question),
            "The file already exists in \u201c%s\u201d. Replacing it will overwrite its contents.", folder);
        g_free(name);
        g_free(folderPath);
        g_free(folder);
        gtk_window_set_title(GTK_WINDOW(question), "Replace File");
        gtk_window_set_keep_above(GTK_WINDOW(question), TRUE);
        gtk_dialog_add_button(GTK_DIALOG(question), "_Cancel", GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(question), "_Replace", GTK_RESPONSE_ACCEPT);
        gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
        const bool replace = RunDialog(question, /*anyResponseEnds=*/true) == GTK_RESPONSE_ACCEPT;
        if (!s_bLost) gtk_widget_destroy(question);
        return replace && !s_bLost;
    }

    // Routes live as long as the display: windows come and go rarely.
    ClickRoute* Route(Window& window, Control* control) {
        m_Routes.push_back(new ClickRoute{this, &window, control});
        return m_Routes.back();
    }

    static void OnClicked(GtkWidget*, gpointer data) {
        auto* route = static_cast<ClickRoute*>(data);
        GtkDisplay* self = route->display;
        if (self->m_bSyncing) return;  // our own state change, not the user's
        route->window->Click(*route->control);
        self->Resync(*route->window);
    }

    bool OnKey(Window& window, GdkEventKey* event) {
        if (window.target == nullptr) return false;
        const guint plain = event->state & gtk_accelerator_get_default_mod_mask();
        if (plain == 0 && event->keyval == GDK_KEY_Escape) {
            // Escape closes as the title bar's close button does: as Cancel
            // where the window has one.
            window.target->PerformClose();
            Resync(window);
            return true;
        }
        platform::KeyEvent key;
        if (event->state & GDK_CONTROL_MASK) key.modifierFlags |= platform::kModifierControl;
        if (event->state & GDK_SHIFT_MASK) key.modifierFlags |= platform::kModifierShift;
        if (event->state & GDK_MOD1_MASK) key.modifierFlags |= platform::kModifierOption;
        const guint32 c = gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval));
        if (c == 0 || key.modifierFlags == 0) return false;
        char utf8[8] = {};
        g_unichar_to_utf8(c, utf8);
        key.charactersIgnoringModifiers = utf8;
        const bool taken = window.target->PerformKeyEquivalent(key);
        if (taken) Resync(window);
        return taken;
    }

    // The window's default button while it is shown.
    static Control* DefaultButton(Window& window) {
        for (Control& control : window.controls)
            if (!window.defaultButton.empty() && control.outlet == window.defaultButton && !control.hidden)
                return &control;
        return nullptr;
    }

    // A window with nothing to type into opens with the focus on its default
    // button. The toolkit's own first choice may be any button (the logo),
    // which Return would then press in place of the default; from a label, a
    // check box or read-only text Return reaches the default.
    void FocusDefault(Window& window, Shown& shown) {
        for (const Control& control : window.controls)
            if (control.editable && !control.hidden) return;
        if (Control* button = DefaultButton(window))
            gtk_window_set_focus(GTK_WINDOW(shown.window), shown.widgets[button]);
    }

    // After the controller handled an action the model may have changed (or
    // the window may be gone).
    void Resync(Window& window) {
        auto it = m_Windows.find(&window);
        if (it == m_Windows.end() || s_bLost) return;
        Sync(window, it->second);
        if (!window.IsVisible()) gtk_widget_hide(it->second.window);
    }

    void Sync(Window& window, Shown& shown) {
        m_bSyncing = true;
        gtk_window_set_title(GTK_WINDOW(shown.window), window.title.c_str());
        // The window shows the bottom of its content view, which may be
        // taller: after rows are hidden the emptied band at its top lies
        // outside the smaller window.
        const int width = int(window.frame.width + 0.5);
        const int height = int(window.frame.height + 0.5);
        gtk_widget_set_size_request(shown.fixed, width, height);
        gtk_window_resize(GTK_WINDOW(shown.window), width, height);
        // A window that belongs to a host window, or floats, stays above.
        gtk_window_set_keep_above(GTK_WINDOW(shown.window), window.level > 0 || window.hostParent != nullptr);
        const Rect screen = ScreenFrame();
        gtk_window_move(GTK_WINDOW(shown.window), int(window.frame.x + 0.5), ToGtkY(window.frame.Top(), screen.height));

        for (Control& control : window.controls) {
            GtkWidget* widget = shown.widgets[&control];
            if (widget == nullptr) continue;
            const int w = int(control.frame.width + 0.5), h = int(control.frame.height + 0.5);
            gtk_widget_set_size_request(widget, w, h);
            gtk_fixed_move(GTK_FIXED(shown.fixed), widget, int(control.frame.x + 0.5),
                           ToGtkY(control.frame.Top(), height));
            gtk_widget_set_sensitive(widget, control.enabled);
            gtk_widget_set_opacity(widget, control.alpha);
            switch (control.kind) {
                case ControlKind::Label:
                    gtk_label_set_text(GTK_LABEL(widget), control.text.c_str());
                    break;
                case ControlKind::Button:
                    gtk_button_set_label(GTK_BUTTON(widget), control.text.c_str());
                    break;
                case ControlKind::CheckBox:
                    gtk_button_set_label(GTK_BUTTON(widget), control.text.c_str());
                    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), control.state != platform::kStateOff);
                    break;
                case ControlKind::ImageButton:
                    break;
                case ControlKind::TextView: {
                    GtkTextBuffer* buffer = shown.buffers[&control];
                    GtkTextIter start, end;
                    gtk_text_buffer_get_bounds(buffer, &start, &end);
                    gchar* current = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
                    if (control.text != current) gtk_text_buffer_set_text(buffer, control.text.c_str(), -1);
                    g_free(current);
                    GtkTextView* text = GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(widget)));
                    gtk_text_view_set_editable(text, control.editable);
                    gtk_text_view_set_cursor_visible(text, control.editable);  // no caret in read-only text
                    break;
                }
            }
            if (control.hidden)
                gtk_widget_hide(widget);
            else
                gtk_widget_show(widget);
        }
        Control* defaultButton = DefaultButton(window);
        gtk_window_set_default(GTK_WINDOW(shown.window), defaultButton ? shown.widgets[defaultButton] : nullptr);
        m_bSyncing = false;
    }

    const bool m_bGuest;  // the host's own GTK, served on the thread that runs its main context
    bool m_bSyncing = false;
    std::map<Window*, Shown> m_Windows;
    std::vector<ClickRoute*> m_Routes;
};

void Say(char* why, size_t size, const char* text) {
    if (why != nullptr && size > 0) std::snprintf(why, size, "%s", text);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::Display* TavrinProUIOpenDisplay(int version, char* why,
                                                                                            size_t whySize) {
    if (version != TAVRIN_UI_MODULE_VERSION) {
        Say(why, whySize, "the display module is of another version");
        return nullptr;
    }
    // Called under the loader's lock until it answers a display or a reason.
    static GtkDisplay* s_pDisplay = nullptr;
    if (s_pDisplay != nullptr) return s_pDisplay;
    // The host initialised GTK itself: use it as it stands, handlers and all.
    // (The display manager's type exists once GDK was used; asking for the
    // default display before that would set GDK up on this thread.)
    if (g_type_from_name("GdkDisplayManager") != 0 && gdk_display_get_default() != nullptr)
        return s_pDisplay = new GtkDisplay(/*guest=*/true);
    // Otherwise GTK is opened here, on the process's main thread only and
    // while no other thread runs the default main context; anywhere else
    // the answer is "not here" (an empty reason): ask again later.
    if (!IsMainThread() || !g_main_context_acquire(nullptr)) {
        Say(why, whySize, "");
        return nullptr;
    }
    // The X11 backend only: its connection loss can be survived (below).
    if (std::getenv("DISPLAY") != nullptr && std::getenv("DISPLAY")[0] != '\0') gdk_set_allowed_backends("x11,*");
    const bool opened = gtk_init_check(nullptr, nullptr);
    GdkDisplay* display = opened ? gdk_display_get_default() : nullptr;
    g_main_context_release(nullptr);
    if (display == nullptr) {
        Say(why, whySize, opened ? "GTK has no display" : "GTK could not open the display");
        return nullptr;
    }
    if (GDK_IS_X11_DISPLAY(display)) {
        // The toolkit's own handler ends the process when the X server goes
        // away; a plug-in that opened the display must not take its host
        // down with it. (Its protocol error handler stays: its error traps
        // depend on it.)
        ::Display* x = GDK_DISPLAY_XDISPLAY(display);
        XSetIOErrorHandler(OnIOError);
        XSetIOErrorExitHandler(x, OnIOErrorExit, nullptr);
    }
    return s_pDisplay = new GtkDisplay(/*guest=*/false);
}
