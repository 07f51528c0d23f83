// The alerts and file panels the library asks for. Each is shown and left to
// the main loop (never a nested one), so several may be up at once and each
// is answered on its own, under the library's request id. A new one is
// placed off any open one, so it never hides an earlier one exactly.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/alert.h"
#include "platform/file_panel.h"
#include "ui/helper_channel.h"

namespace tavrin_ui {

class Dialogs {
public:
    explicit Dialogs(Channel& channel) : m_Channel(channel) {}
    Dialogs(const Dialogs&) = delete;
    Dialogs& operator=(const Dialogs&) = delete;

    // Answered with AlertAnswer once one of its buttons is used or it is
    // dismissed (Escape, the title bar), or as unanswered when it cannot fit
    // on the screen or another program destroys its window.
    void RunAlert(uint32_t id, const platform::Alert& alert);
    // Answered with PanelAnswer once a file is chosen or the panel cancelled
    // (also when it cannot fit on the screen or another program destroys its
    // window).
    void RunFilePanel(uint32_t id, const platform::FilePanel& panel);

private:
    struct Alert;
    struct Panel;

    // Places a dialog about to be shown in the first free place, wholly on
    // the screen and no larger than it, and frees that place when the dialog
    // goes. False, with the reason, for a dialog that cannot fit.
    bool Place(GtkWidget* dialog, std::string& why);
    static void OnAlertResponse(GtkDialog* dialog, gint response, gpointer alert);
    static void OnPanelResponse(GtkDialog* dialog, gint response, gpointer panel);
    static void OnReplaceResponse(GtkDialog* question, gint response, gpointer panel);
    void AskReplace(Panel& panel, const std::string& path);
    void AnswerPanel(Panel& panel, bool chosen, const std::string& path);
    // Sends the alert's answer and takes the alert down.
    void AnswerAlert(const Alert& alert, GtkWidget* dialog, platform::AlertResponse answer);

    Channel& m_Channel;
    std::set<int> m_Places;  // taken by the dialogs up now
};

}  // namespace tavrin_ui
