#include "ui/helper_dialogs.h"

#include <algorithm>
#include <string>

#include "platform/display_protocol.h"
#include "ui/helper_support.h"

namespace tavrin_ui {

namespace proto = platform::display_protocol;

namespace {

enum { kResponseDefault = 1, kResponseAlternate = 2, kResponseOther = 3 };

// How far each open dialog moves the next one right and down.
constexpr int kPlaceStep = 32;

void Flush() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

// Keeps a dialog when the title bar's close button or Escape asks to close
// it: GtkDialog has turned that into a response already, which decides.
gboolean KeepOpen(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// Message dialogs no longer draw an icon for their type: a warning or a
// critical alert gets its icon beside the texts, as other desktops show it.
void ShowAlertIcon(GtkWidget* dialog, platform::AlertStyle style) {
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

// An alert whose texts would make it taller or wider than the screen shows
// them in a scrolled view that takes the room the rest of the alert leaves,
// so its buttons stay on the screen. Other alerts are laid out as they are.
void ScrollLongTexts(GtkWidget* dialog, const GdkRectangle& area) {
    GtkRequisition natural{};
    gtk_widget_get_preferred_size(dialog, nullptr, &natural);
    if (natural.width <= RoomWidth(area) && natural.height <= RoomHeight(area)) return;
    GtkWidget* texts = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GtkWidget* row = gtk_widget_get_parent(texts);
    if (!GTK_IS_BOX(row)) return;
    GtkRequisition textsNatural{};
    gtk_widget_get_preferred_size(texts, nullptr, &textsNatural);
    int position = 0;
    gtk_container_child_get(GTK_CONTAINER(row), texts, "position", &position, nullptr);

    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(scroller);
    gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(scrolled, TRUE);
    gtk_scrolled_window_set_propagate_natural_height(scrolled, TRUE);
    gtk_scrolled_window_set_max_content_width(
        scrolled, std::max(1, RoomWidth(area) - (natural.width - textsNatural.width)));
    gtk_scrolled_window_set_max_content_height(
        scrolled, std::max(1, RoomHeight(area) - (natural.height - textsNatural.height)));
    GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    g_object_ref(texts);
    gtk_container_remove(GTK_CONTAINER(row), texts);
    gtk_container_add(GTK_CONTAINER(viewport), texts);
    g_object_unref(texts);
    gtk_container_add(GTK_CONTAINER(scroller), viewport);
    gtk_box_pack_start(GTK_BOX(row), scroller, TRUE, TRUE, 0);
    gtk_box_reorder_child(GTK_BOX(row), scroller, position);
    gtk_widget_show_all(scroller);
}

// A valid UTF-8 text as part of one line of standard error: its first 80
// characters, line breaks as spaces.
std::string OneLine(const std::string& text) {
    gchar* start = g_utf8_substring(text.c_str(), 0, 80);
    std::string line = start;
    g_free(start);
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

bool HasType(const std::string& path, const std::string& fileType) {
    const std::string suffix = "." + fileType;
    return fileType.empty() ||
           (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// The file a save panel's choice stands for: it carries the one allowed
// type, as a typed name without it would otherwise lose it.
std::string SavedFile(const std::string& path, const std::string& fileType) {
    return HasType(path, fileType) ? path : path + "." + fileType;
}

}  // namespace

struct Dialogs::Alert {
    Dialogs* owner;
    uint32_t id;
    platform::AlertResponse dismissed;  // the answer of Escape and the title bar's close button
};

// An open file panel; it lives as long as its dialog.
struct Dialogs::Panel {
    Dialogs* owner = nullptr;
    uint32_t id = 0;
    platform::FilePanel request{platform::FilePanelKind::Open, {}, {}, {}};
    GtkWidget* dialog = nullptr;
    GtkWidget* question = nullptr;  // the overwrite question while it is up
    std::string replacing;          // the file it asks about
    bool answered = false;
};

bool Dialogs::Place(GtkWidget* dialog, std::string& why) {
    const GdkRectangle area = WorkAreaRectangle();
    GtkRequisition minimum{}, natural{};
    gtk_widget_get_preferred_size(dialog, &minimum, &natural);
    if (minimum.width > RoomWidth(area) || minimum.height > RoomHeight(area)) {
        why = "it needs at least " + SizeText(minimum.width, minimum.height) + " and the screen's work area is " +
              SizeText(area.width, area.height);
        return false;
    }
    int width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW(dialog), &width, &height);
    width = std::max(width, natural.width);
    height = std::max(height, natural.height);
    if (width > RoomWidth(area) || height > RoomHeight(area)) {
        width = std::min(width, RoomWidth(area));
        height = std::min(height, RoomHeight(area));
        gtk_window_set_default_size(GTK_WINDOW(dialog), width, height);
    }
    int place = 0;
    while (m_Places.count(place) != 0) ++place;
    m_Places.insert(place);
    struct Taken {
        Dialogs* owner;
        int place;
    };
    g_signal_connect_data(
        dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            const auto* taken = static_cast<Taken*>(data);
            taken->owner->m_Places.erase(taken->place);
        }),
        new Taken{this, place}, [](gpointer data, GClosure*) { delete static_cast<Taken*>(data); }, GConnectFlags(0));
    // Centred on the screen, then moved by its place, and never off the screen.
    const GdkPoint at = KeepInside(area, area.x + std::max(0, (area.width - width) / 2) + kPlaceStep * place,
                                   area.y + std::max(0, (area.height - height) / 2) + kPlaceStep * place, width,
                                   height);
    gtk_window_move(GTK_WINDOW(dialog), at.x, at.y);
    return true;
}

void Dialogs::RunAlert(uint32_t id, const platform::Alert& alert) {
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (alert.style == platform::AlertStyle::Warning) type = GTK_MESSAGE_WARNING;
    if (alert.style == platform::AlertStyle::Critical) type = GTK_MESSAGE_ERROR;
    const std::string header = ValidText(alert.header);
    // Not modal: other alerts, panels and windows stay usable meanwhile.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GtkDialogFlags(0), type, GTK_BUTTONS_NONE, "%s", header.c_str());
    if (!alert.message.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", ValidText(alert.message).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), header.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    ShowAlertIcon(dialog, alert.style);
    // The buttons read right to left as the alert's order: default on the right.
    if (!alert.otherButton.empty())
        gtk_dialog_add_button(GTK_DIALOG(dialog), ValidText(alert.otherButton).c_str(), kResponseOther);
    if (!alert.alternateButton.empty())
        gtk_dialog_add_button(GTK_DIALOG(dialog), ValidText(alert.alternateButton).c_str(), kResponseAlternate);
    const std::string defaultTitle = alert.defaultButton.empty() ? "OK" : ValidText(alert.defaultButton);
    gtk_dialog_add_button(GTK_DIALOG(dialog), defaultTitle.c_str(), kResponseDefault);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kResponseDefault);
    // Escape and the title bar's close button dismiss the alert as its
    // second button (its Cancel) does; an alert of one button has no other
    // answer than that one. GtkDialog turns both into a response of its
    // own, which decides; the window itself is never just destroyed.
    g_signal_connect(dialog, "delete-event", G_CALLBACK(KeepOpen), nullptr);
    const platform::AlertResponse dismissed =
        alert.alternateButton.empty() ? platform::AlertResponse::Default : platform::AlertResponse::Alternate;
    auto* answer = new Alert{this, id, dismissed};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(OnAlertResponse), answer,
        [](gpointer data, GClosure*) { delete static_cast<Alert*>(data); }, GConnectFlags(0));
    // Another program may destroy its window: then nobody can answer it.
    g_signal_connect(dialog, "destroy-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                         const auto* asked = static_cast<Alert*>(data);
                         asked->owner->AnswerAlert(*asked, widget, platform::AlertResponse::NoAnswer);
                         return TRUE;
                     }),
                     answer);
    gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
    ScrollLongTexts(dialog, WorkAreaRectangle());
    // Nobody could answer an alert that does not fit on the screen.
    std::string why;
    if (!Place(dialog, why)) {
        Say("the alert \"" + OneLine(header) + "\" cannot be shown on the screen (" + why +
            "): it goes back unanswered");
        AnswerAlert(*answer, dialog, platform::AlertResponse::NoAnswer);
        return;
    }
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    Flush();
}

void Dialogs::OnAlertResponse(GtkDialog* dialog, gint response, gpointer data) {
    const auto* alert = static_cast<Alert*>(data);
    switch (response) {
        case kResponseDefault:
            alert->owner->AnswerAlert(*alert, GTK_WIDGET(dialog), platform::AlertResponse::Default);
            return;
        case kResponseAlternate:
            alert->owner->AnswerAlert(*alert, GTK_WIDGET(dialog), platform::AlertResponse::Alternate);
            return;
        case kResponseOther:
            alert->owner->AnswerAlert(*alert, GTK_WIDGET(dialog), platform::AlertResponse::Other);
            return;
        case GTK_RESPONSE_DELETE_EVENT:  // Escape or the title bar's close button
            alert->owner->AnswerAlert(*alert, GTK_WIDGET(dialog), alert->dismissed);
            return;
        default:
            return;
    }
}

void Dialogs::AnswerAlert(const Alert& alert, GtkWidget* dialog, platform::AlertResponse answer) {
    proto::Message message;
    message.type = proto::MessageType::AlertAnswer;
    message.id = alert.id;
    message.answer = int32_t(answer);
    m_Channel.Send(message);
    gtk_widget_destroy(dialog);
    Flush();
}

void Dialogs::RunFilePanel(uint32_t id, const platform::FilePanel& request) {
    const bool save = request.kind == platform::FilePanelKind::Save;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        save ? "Save" : "Open", nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // A folder is a file name: its bytes stand as they are.
    if (!request.directory.empty()) gtk_file_chooser_set_current_folder(chooser, request.directory.c_str());
    if (save) {
        // The overwrite question is asked below, for the name with its type.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
        if (!request.suggestedName.empty())
            gtk_file_chooser_set_current_name(chooser, ValidText(request.suggestedName).c_str());
    }
    if (!request.fileType.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        const std::string pattern = "*." + ValidText(request.fileType);
        gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_filter_set_name(filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
    }
    auto* panel = new Panel;
    panel->owner = this;
    panel->id = id;
    panel->request = request;
    panel->dialog = dialog;
    g_object_set_data_full(G_OBJECT(dialog), "tavrin-panel", panel,
                           [](gpointer data) { delete static_cast<Panel*>(data); });
    // Runs after the chooser's own checks of the choice.
    g_signal_connect(dialog, "response", G_CALLBACK(OnPanelResponse), panel);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(KeepOpen), nullptr);
    // Another program may destroy its window: the panel is cancelled.
    g_signal_connect(dialog, "destroy-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto& destroyed = *static_cast<Panel*>(data);
                         if (!destroyed.answered) destroyed.owner->AnswerPanel(destroyed, false, {});
                         return TRUE;
                     }),
                     panel);
    gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
    // Nobody could answer a panel that does not fit on the screen.
    std::string why;
    if (!Place(dialog, why)) {
        Say(std::string("the ") + (save ? "save" : "open") + " panel cannot be shown on the screen (" + why +
            "): it is cancelled");
        AnswerPanel(*panel, false, {});
        return;
    }
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    Flush();
}

// A choice the panel cannot take is refused inside it, so the panel stays
// open: an open panel takes files of its one type only, and a save panel
// replaces an existing file only after the user said yes.
void Dialogs::OnPanelResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto& panel = *static_cast<Panel*>(data);
    if (panel.answered) return;
    if (response != GTK_RESPONSE_ACCEPT) {  // Cancel, Escape or the title bar
        panel.owner->AnswerPanel(panel, false, {});
        return;
    }
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    std::string path = name != nullptr ? name : "";
    g_free(name);
    const bool open = panel.request.kind == platform::FilePanelKind::Open;
    if (path.empty() || (open && !HasType(path, panel.request.fileType))) {
        gtk_widget_error_bell(GTK_WIDGET(dialog));
        g_signal_stop_emission_by_name(dialog, "response");
        return;
    }
    if (!open) {
        path = SavedFile(path, panel.request.fileType);
        if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
            g_signal_stop_emission_by_name(dialog, "response");
            panel.owner->AskReplace(panel, path);
            return;
        }
    }
    panel.owner->AnswerPanel(panel, true, path);
}

void Dialogs::AskReplace(Panel& panel, const std::string& path) {
    if (panel.question != nullptr) return;
    gchar* name = g_filename_display_basename(path.c_str());
    gchar* folderPath = g_path_get_dirname(path.c_str());
    gchar* folder = g_filename_display_name(folderPath);
    GtkWidget* question = gtk_message_dialog_new(
        GTK_WINDOW(panel.dialog), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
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
    panel.question = question;
    panel.replacing = path;
    // The panel waits for the answer; other dialogs of the helper do not
    // (a modal question would hold every window of the process).
    gtk_widget_set_sensitive(panel.dialog, FALSE);
    g_signal_connect(question, "response", G_CALLBACK(OnReplaceResponse), &panel);
    g_signal_connect(question, "delete-event", G_CALLBACK(KeepOpen), nullptr);
    g_signal_connect(question, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto& owner = *static_cast<Panel*>(data);
                         owner.question = nullptr;
                         if (!owner.answered) gtk_widget_set_sensitive(owner.dialog, TRUE);
                     }),
                     &panel);
    gtk_widget_show_all(question);
    gtk_window_present(GTK_WINDOW(question));
    Flush();
}

// Replace answers the panel; Cancel, Escape or the title bar go back to it.
void Dialogs::OnReplaceResponse(GtkDialog* question, gint response, gpointer data) {
    auto& panel = *static_cast<Panel*>(data);
    const std::string path = panel.replacing;
    gtk_widget_destroy(GTK_WIDGET(question));
    if (response == GTK_RESPONSE_ACCEPT) {
        panel.owner->AnswerPanel(panel, true, path);
    } else {
        gtk_window_present(GTK_WINDOW(panel.dialog));
        Flush();
    }
}

void Dialogs::AnswerPanel(Panel& panel, bool chosen, const std::string& path) {
    panel.answered = true;
    proto::Message message;
    message.type = proto::MessageType::PanelAnswer;
    message.id = panel.id;
    message.answer = chosen ? 1 : 0;
    if (chosen) message.text = path;
    m_Channel.Send(message);
    gtk_widget_destroy(panel.dialog);
    Flush();
}

}  // namespace tavrin_ui
