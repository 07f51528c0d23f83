#include "ui/helper_windows.h"

#include <algorithm>

#include "ui/helper_support.h"

namespace tavrin_ui {

namespace proto = platform::display_protocol;
using platform::Control;
using platform::ControlKind;

namespace {

// Images are scaled to their control, which is never larger than this.
constexpr int kLargestImage = 4096;

void Flush() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

}  // namespace

// What a signal of a window's widget needs to report: the window, and the
// control (for the window's own signals: 0, unused).
struct Windows::Route {
    Windows* owner;
    Shown* shown;
    uint32_t index;
};

struct Windows::Shown {
    uint32_t id = 0;
    GtkWidget* window = nullptr;
    GtkWidget* scroller = nullptr;  // holds the layout: scrolls where the screen is smaller than the window
    GtkWidget* fixed = nullptr;
    WindowModel model;                // its fields; the controls are below
    std::vector<Control> controls;    // by index, as last received
    std::vector<GtkWidget*> widgets;  // the widget placed for each control
    std::vector<std::string> images;  // the image file an image button shows
    std::vector<std::unique_ptr<Route>> routes;
    bool syncing = false;  // applying the model: the widgets' signals are not the user's
    bool lost = false;     // another program destroyed its X window: shown again, it is made anew

    ~Shown() {
        if (window != nullptr) gtk_widget_destroy(window);  // before the routes go
    }
};

Windows::Windows(Channel& channel) : m_Channel(channel) {}

Windows::~Windows() = default;

Windows::Route* Windows::NewRoute(Shown& shown, uint32_t index) {
    shown.routes.push_back(std::make_unique<Route>(Route{this, &shown, index}));
    return shown.routes.back().get();
}

Windows::Shown* Windows::Find(uint32_t id, const char* what, std::string& why) {
    auto it = m_Windows.find(id);
    if (it != m_Windows.end()) return it->second.get();
    why = std::string("a ") + what + " for window " + std::to_string(id) + ", which is not shown";
    return nullptr;
}

bool Windows::Show(uint32_t id, const WindowModel& model, std::string& why) {
    // The whole model: every control exactly once.
    std::vector<bool> listed(model.controlCount, false);
    for (const proto::IndexedControl& item : model.controls) {
        if (item.index >= model.controlCount || listed[item.index]) {
            why = "a ShowWindow for window " + std::to_string(id) + " that lists a control twice";
            return false;
        }
        listed[item.index] = true;
    }
    if (model.controls.size() != model.controlCount) {
        why = "a ShowWindow for window " + std::to_string(id) + " without all of its controls";
        return false;
    }
    auto it = m_Windows.find(id);
    if (it != m_Windows.end()) {
        // The same layout is updated in place; another one, or a window whose
        // X window is gone, gets new widgets.
        bool same = !it->second->lost && it->second->controls.size() == model.controlCount;
        for (const proto::IndexedControl& item : model.controls)
            same = same && it->second->controls[item.index].kind == item.control.kind;
        if (!same) {
            m_Windows.erase(it);
            it = m_Windows.end();
        }
    }
    if (it == m_Windows.end()) it = m_Windows.emplace(id, Create(id, model)).first;
    Shown& shown = *it->second;
    shown.model = model;
    shown.model.controls.clear();
    std::vector<uint32_t> all;
    for (const proto::IndexedControl& item : model.controls) {
        shown.controls[item.index] = item.control;
        all.push_back(item.index);
    }
    Apply(shown, all);
    FocusDefault(shown);
    gtk_widget_show(shown.window);
    gtk_window_present(GTK_WINDOW(shown.window));
    Flush();
    return true;
}

bool Windows::Refresh(uint32_t id, const WindowModel& model, std::string& why) {
    Shown* shown = Find(id, "RefreshWindow", why);
    if (shown == nullptr) return false;
    if (model.controlCount != shown->controls.size()) {
        why = "a RefreshWindow for window " + std::to_string(id) + " of " + std::to_string(model.controlCount) +
              " controls; it has " + std::to_string(shown->controls.size());
        return false;
    }
    for (const proto::IndexedControl& item : model.controls)
        if (item.index >= shown->controls.size() || item.control.kind != shown->controls[item.index].kind) {
            why = "a RefreshWindow for window " + std::to_string(id) + " that changes a control's kind";
            return false;
        }
    shown->model = model;
    shown->model.controls.clear();
    std::vector<uint32_t> changed;
    for (const proto::IndexedControl& item : model.controls) {
        shown->controls[item.index] = item.control;
        changed.push_back(item.index);
    }
    Apply(*shown, changed);
    Flush();
    return true;
}

bool Windows::Close(uint32_t id, std::string& why) {
    Shown* shown = Find(id, "CloseWindow", why);
    if (shown == nullptr) return false;
    gtk_widget_hide(shown->window);
    Flush();
    return true;
}

bool Windows::Forget(uint32_t id, std::string& why) {
    if (Find(id, "ForgetWindow", why) == nullptr) return false;
    m_Windows.erase(id);
    Flush();
    return true;
}

std::vector<std::pair<std::string, int32_t>> Windows::Measure(uint32_t id) {
    std::vector<std::pair<std::string, int32_t>> widths;
    auto it = m_Windows.find(id);
    if (it == m_Windows.end()) return widths;
    const Shown& shown = *it->second;
    for (std::size_t i = 0; i < shown.controls.size(); ++i) {
        if (shown.controls[i].outlet.empty() || shown.widgets[i] == nullptr) continue;
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_width(shown.widgets[i], &minimum, &natural);
        widths.emplace_back(shown.controls[i].outlet, natural);
    }
    return widths;
}

std::unique_ptr<Windows::Shown> Windows::Create(uint32_t id, const WindowModel& model) {
    auto shown = std::make_unique<Shown>();
    shown->id = id;
    shown->controls.resize(model.controlCount);
    for (const proto::IndexedControl& item : model.controls) shown->controls[item.index] = item.control;
    shown->widgets.assign(model.controlCount, nullptr);
    shown->images.resize(model.controlCount);

    shown->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_resizable(GTK_WINDOW(shown->window), FALSE);
    // The layout takes its own size, or what the screen has room for and
    // scrolls: a window is never larger than the screen.
    shown->scroller = gtk_scrolled_window_new(nullptr, nullptr);
    GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(shown->scroller);
    gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(scrolled, TRUE);
    gtk_scrolled_window_set_propagate_natural_height(scrolled, TRUE);
    GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    shown->fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(viewport), shown->fixed);
    gtk_container_add(GTK_CONTAINER(shown->scroller), viewport);
    gtk_container_add(GTK_CONTAINER(shown->window), shown->scroller);
    gtk_widget_show_all(shown->scroller);
    // Closing from the title bar is the library's to decide (it closes as
    // the window's cancel action does); GTK never destroys the window.
    g_signal_connect(shown->window, "delete-event", G_CALLBACK(OnDelete), NewRoute(*shown, 0));
    // Another program may destroy its X window: the library hears of it as
    // a close from the title bar, and the widget is kept (without a window
    // of its own on the screen) until the library forgets or shows it again.
    g_signal_connect(shown->window, "destroy-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent* event, gpointer data) {
                         static_cast<Route*>(data)->shown->lost = true;
                         return OnDelete(widget, event, data);
                     }),
                     NewRoute(*shown, 0));
    g_signal_connect(shown->window, "key-press-event", G_CALLBACK(OnKey), NewRoute(*shown, 0));

    for (uint32_t i = 0; i < model.controlCount; ++i) {
        const Control& control = shown->controls[i];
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
                    g_signal_connect_after(widget, "grab-focus", G_CALLBACK(OnLabelFocus), nullptr);
                }
                break;
            case ControlKind::Button:
                widget = gtk_button_new_with_label("");
                gtk_widget_set_can_default(widget, TRUE);
                g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), NewRoute(*shown, i));
                break;
            case ControlKind::CheckBox:
                widget = gtk_check_button_new_with_label("");
                g_signal_connect(widget, "toggled", G_CALLBACK(OnClicked), NewRoute(*shown, i));
                break;
            case ControlKind::ImageButton:
                widget = gtk_button_new();
                gtk_button_set_relief(GTK_BUTTON(widget), GTK_RELIEF_NONE);
                g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), NewRoute(*shown, i));
                break;
            case ControlKind::TextView: {
                GtkWidget* text = gtk_text_view_new();
                gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD_CHAR);
                gtk_text_view_set_monospace(GTK_TEXT_VIEW(text), TRUE);
                g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), "changed", G_CALLBACK(OnTextChanged),
                                 NewRoute(*shown, i));
                widget = gtk_scrolled_window_new(nullptr, nullptr);
                gtk_container_add(GTK_CONTAINER(widget), text);
                gtk_widget_show(text);
                break;
            }
        }
        gtk_widget_set_name(widget, ValidText(control.outlet).c_str());
        gtk_fixed_put(GTK_FIXED(shown->fixed), widget, 0, 0);
        shown->widgets[i] = widget;
    }
    return shown;
}

void Windows::LoadImage(Shown& shown, uint32_t index) {
    const Control& control = shown.controls[index];
    if (control.image == shown.images[index]) return;
    shown.images[index] = control.image;
    GtkButton* button = GTK_BUTTON(shown.widgets[index]);
    GdkPixbuf* pixbuf = nullptr;
    if (!control.image.empty()) {
        GError* error = nullptr;
        pixbuf = gdk_pixbuf_new_from_file_at_scale(
            control.image.c_str(), std::min(Size(control.frame.width, 1), kLargestImage),
            std::min(Size(control.frame.height, 1), kLargestImage), TRUE, &error);
        g_clear_error(&error);  // a missing or unreadable image shows none
    }
    gtk_button_set_image(button, pixbuf != nullptr ? gtk_image_new_from_pixbuf(pixbuf) : nullptr);
    gtk_button_set_always_show_image(button, pixbuf != nullptr);
    if (pixbuf != nullptr) g_object_unref(pixbuf);
}

// Shows the window's fields, every control's place (it depends on the
// window's height) and the changed controls' contents.
void Windows::Apply(Shown& shown, const std::vector<uint32_t>& changed) {
    shown.syncing = true;
    const WindowModel& model = shown.model;
    GtkWindow* window = GTK_WINDOW(shown.window);
    gtk_window_set_title(window, ValidText(model.title).c_str());
    // The window shows the bottom of its content view, which may be taller:
    // after rows are hidden the emptied band at its top lies outside it.
    const int width = Size(model.frame.width, 1);
    const int height = Size(model.frame.height, 1);
    gtk_widget_set_size_request(shown.fixed, width, height);
    const GdkRectangle area = WorkAreaRectangle();
    const int shownWidth = std::min(width, RoomWidth(area));
    const int shownHeight = std::min(height, RoomHeight(area));
    gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(shown.scroller), shownWidth);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(shown.scroller), shownHeight);
    gtk_window_resize(window, shownWidth, shownHeight);
    // A window that belongs to a host window, or floats, stays above.
    gtk_window_set_keep_above(window, model.keepAbove || model.level > 0);
    // Model frames have their origin at the bottom left, y upward; a frame
    // that lies off the screen is moved onto it.
    const platform::Rect screen = WorkArea();
    const GdkPoint at = KeepInside(area, Position(model.frame.x), Position(screen.height - model.frame.Top()),
                                   shownWidth, shownHeight);
    gtk_window_move(window, at.x, at.y);

    for (std::size_t i = 0; i < shown.controls.size(); ++i) {
        const Control& control = shown.controls[i];
        GtkWidget* widget = shown.widgets[i];
        gtk_widget_set_size_request(widget, Size(control.frame.width), Size(control.frame.height));
        gtk_fixed_move(GTK_FIXED(shown.fixed), widget, Position(control.frame.x),
                       Position(model.frame.height - control.frame.Top()));
    }
    for (const uint32_t i : changed) {
        if (i >= shown.controls.size()) continue;
        const Control& control = shown.controls[i];
        GtkWidget* widget = shown.widgets[i];
        gtk_widget_set_sensitive(widget, control.enabled);
        gtk_widget_set_opacity(widget, control.alpha);
        const std::string text = ValidText(control.text);
        switch (control.kind) {
            case ControlKind::Label:
                if (text != gtk_label_get_text(GTK_LABEL(widget))) gtk_label_set_text(GTK_LABEL(widget), text.c_str());
                break;
            case ControlKind::Button:
                gtk_button_set_label(GTK_BUTTON(widget), text.c_str());
                break;
            case ControlKind::CheckBox:
                gtk_button_set_label(GTK_BUTTON(widget), text.c_str());
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), control.state != platform::kStateOff);
                break;
            case ControlKind::ImageButton:
                LoadImage(shown, i);
                break;
            case ControlKind::TextView: {
                GtkTextView* view = GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(widget)));
                GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
                GtkTextIter start, end;
                gtk_text_buffer_get_bounds(buffer, &start, &end);
                gchar* current = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
                if (text != current) gtk_text_buffer_set_text(buffer, text.c_str(), -1);
                g_free(current);
                gtk_text_view_set_editable(view, control.editable);
                gtk_text_view_set_cursor_visible(view, control.editable);  // no caret in read-only text
                break;
            }
        }
        gtk_widget_set_visible(widget, !control.hidden);
    }
    GtkWidget* defaultButton = nullptr;
    for (std::size_t i = 0; i < shown.controls.size(); ++i)
        if (!model.defaultButton.empty() && shown.controls[i].outlet == model.defaultButton &&
            !shown.controls[i].hidden) {
            defaultButton = shown.widgets[i];
            break;
        }
    gtk_window_set_default(window, defaultButton);
    shown.syncing = false;
}

// A window with nothing to type into opens with the focus on its default
// button. The toolkit's own first choice may be any button (the logo),
// which Return would then press in place of the default; from a label, a
// check box or read-only text Return reaches the default.
void Windows::FocusDefault(Shown& shown) {
    for (const Control& control : shown.controls)
        if (control.editable && !control.hidden) return;
    if (GtkWidget* button = gtk_window_get_default_widget(GTK_WINDOW(shown.window)))
        gtk_window_set_focus(GTK_WINDOW(shown.window), button);
}

gboolean Windows::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    const auto* route = static_cast<Route*>(data);
    proto::Message message;
    message.type = proto::MessageType::CloseRequested;
    message.id = route->shown->id;
    route->owner->m_Channel.Send(message);
    return TRUE;
}

gboolean Windows::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    const auto* route = static_cast<Route*>(data);
    proto::Message message;
    message.id = route->shown->id;
    const guint plain = event->state & gtk_accelerator_get_default_mod_mask();
    if (plain == 0 && event->keyval == GDK_KEY_Escape) {
        // Escape closes as the title bar's close button does: as Cancel
        // where the window has one.
        message.type = proto::MessageType::CloseRequested;
        route->owner->m_Channel.Send(message);
        return TRUE;
    }
    uint32_t modifiers = 0;
    if (event->state & GDK_CONTROL_MASK) modifiers |= platform::kModifierControl;
    if (event->state & GDK_SHIFT_MASK) modifiers |= platform::kModifierShift;
    if (event->state & GDK_MOD1_MASK) modifiers |= platform::kModifierOption;
    const guint32 c = gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval));
    if (c == 0 || modifiers == 0) return FALSE;
    char utf8[8] = {};
    g_unichar_to_utf8(c, utf8);
    message.type = proto::MessageType::KeyEquivalent;
    message.modifiers = modifiers;
    message.text = utf8;
    route->owner->m_Channel.Send(message);
    // Whether the library takes it is known only later: the key goes on to
    // the focused widget too (copying from a selectable label, say).
    return FALSE;
}

void Windows::OnClicked(GtkWidget*, gpointer data) {
    const auto* route = static_cast<Route*>(data);
    if (route->shown->syncing) return;  // the model's state shown, not the user's click
    proto::Message message;
    message.type = proto::MessageType::Clicked;
    message.id = route->shown->id;
    message.index = route->index;
    route->owner->m_Channel.Send(message);
}

void Windows::OnTextChanged(GtkTextBuffer* buffer, gpointer data) {
    const auto* route = static_cast<Route*>(data);
    Shown& shown = *route->shown;
    if (shown.syncing || route->index >= shown.controls.size()) return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    shown.controls[route->index].text = text;
    g_free(text);
    proto::Message message;
    message.type = proto::MessageType::TextEdited;
    message.id = shown.id;
    message.index = route->index;
    message.text = shown.controls[route->index].text;
    route->owner->m_Channel.Send(message);
}

void Windows::OnLabelFocus(GtkWidget* label, gpointer) { gtk_label_select_region(GTK_LABEL(label), 0, 0); }

}  // namespace tavrin_ui
