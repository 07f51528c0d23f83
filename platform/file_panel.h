// Save and open panels. Each panel goes to the installed responder, which
// stands for the user choosing a file; without one it goes to the active
// display (display.h). When no display can show it, it writes one line to
// standard error and answers cancel. Tests and hosts
// install a responder of their own.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class FilePanelKind { Save, Open };

struct FilePanel {
    FilePanelKind kind;
    std::string directory;      // the folder the panel starts in
    std::string suggestedName;  // save: the proposed file name; open: empty
    std::string fileType;       // the one allowed extension, without the dot
};

struct FilePanelAnswer {
    bool ok = false;   // false: cancelled
    std::string path;  // the chosen file when ok (an open panel gives one file)
};

// Shows the panel and waits for its answer.
FilePanelAnswer RunFilePanel(const FilePanel& panel);

using FilePanelResponder = std::function<FilePanelAnswer(const FilePanel&)>;

// Installs a responder; an empty one restores the headless default.
// Returns the previous responder (empty for the default).
FilePanelResponder SetFilePanelResponder(FilePanelResponder responder);

// Installs a responder for the lifetime of a scope.
class ScopedFilePanelResponder {
public:
    explicit ScopedFilePanelResponder(FilePanelResponder responder)
        : m_Previous(SetFilePanelResponder(std::move(responder))) {}
    ~ScopedFilePanelResponder() { SetFilePanelResponder(std::move(m_Previous)); }
    ScopedFilePanelResponder(const ScopedFilePanelResponder&) = delete;
    ScopedFilePanelResponder& operator=(const ScopedFilePanelResponder&) = delete;

private:
    FilePanelResponder m_Previous;
};

}  // namespace platform
