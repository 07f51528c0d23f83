// The windows the library shows through the helper: each window model
// received, under the library's id for it, as a GTK window of fixed
// layout. The user's clicks, close requests, key equivalents and edits go
// back to the library as messages; the helper changes nothing itself beyond
// what GTK shows, and shows the model's state once the library answers.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/display_protocol.h"
#include "ui/helper_channel.h"

namespace tavrin_ui {

class Windows {
public:
    using WindowModel = platform::display_protocol::WindowModel;

    explicit Windows(Channel& channel);
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    // Creates the window (or takes the new model into the one shown under
    // that id), shows it and brings it to the front. The model lists every
    // control. False with the reason when the message cannot be taken.
    bool Show(uint32_t id, const WindowModel& model, std::string& why);
    // Takes a window's changed fields and controls.
    bool Refresh(uint32_t id, const WindowModel& model, std::string& why);
    // Hides the window; it stays for a later Show.
    bool Close(uint32_t id, std::string& why);
    // Destroys the window.
    bool Forget(uint32_t id, std::string& why);
    // Each named control's natural width (its whole content at the display's
    // font); empty for a window not known.
    std::vector<std::pair<std::string, int32_t>> Measure(uint32_t id);

private:
    struct Shown;
    struct Route;

    Shown* Find(uint32_t id, const char* what, std::string& why);
    std::unique_ptr<Shown> Create(uint32_t id, const WindowModel& model);
    void Apply(Shown& shown, const std::vector<uint32_t>& changed);
    void LoadImage(Shown& shown, uint32_t index);
    void FocusDefault(Shown& shown);
    Route* NewRoute(Shown& shown, uint32_t index);

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer route);
    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer route);
    static void OnClicked(GtkWidget*, gpointer route);
    static void OnTextChanged(GtkTextBuffer* buffer, gpointer route);
    static void OnLabelFocus(GtkWidget* label, gpointer);

    Channel& m_Channel;
    std::map<uint32_t, std::unique_ptr<Shown>> m_Windows;
};

}  // namespace tavrin_ui
