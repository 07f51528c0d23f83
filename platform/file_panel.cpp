#include "platform/file_panel.h"

#include <cstdio>

#include "platform/display.h"
#include "platform/replaceable.h"

namespace platform {

namespace {
constinit Replaceable<FilePanelResponder> s_Responder;  // none: headless default

FilePanelAnswer HeadlessAnswer(const FilePanel& panel) {
    const std::string name = panel.suggestedName.empty() ? std::string() : panel.suggestedName + ", ";
    std::fprintf(stderr, "[%s panel, no display: cancelled] %stype %s, in %s\n",
                 panel.kind == FilePanelKind::Save ? "save" : "open", name.c_str(), panel.fileType.c_str(),
                 panel.directory.c_str());
    return FilePanelAnswer{};
}
}  // namespace

FilePanelAnswer RunFilePanel(const FilePanel& panel) {
    // As for alerts, the responder runs outside the holder's lock: it waits
    // for as long as the user takes.
    const auto responder = s_Responder.Current();
    if (responder) return (*responder)(panel);
    FilePanelAnswer answer;
    return ActiveDisplay().RunFilePanel(panel, answer) ? answer : HeadlessAnswer(panel);
}

FilePanelResponder SetFilePanelResponder(FilePanelResponder responder) {
    return s_Responder.Exchange(std::move(responder));
}

}  // namespace platform
