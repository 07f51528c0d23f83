// Built only into the scripted test bundle: routes the bundle's alerts and
// file panels to a function of the host test.
#include "scripted_ui.h"

#include "platform/alert.h"
#include "platform/file_panel.h"

extern "C" __attribute__((visibility("default"))) void TavrinScriptUI(ScriptedAnswerProc answer, void* context) {
    // A null answer removes both responders, so the bundle goes back to its headless defaults.
    if (answer == nullptr) {
        platform::SetAlertResponder(nullptr);
        platform::SetFilePanelResponder(nullptr);
        return;
    }
    // The responders keep copies of `answer` and `context`, so they stay usable after this
    // function returns.
    platform::SetAlertResponder([answer, context](const platform::Alert& alert) {
        const ScriptedQuestion question{
            ScriptedAlert, alert.header.c_str(), alert.message.c_str(), alert.defaultButton.c_str(), nullptr, nullptr,
            nullptr};
        // Only whether the answer is null matters for an alert; the returned text itself is never
        // read.
        return answer(context, &question) != nullptr ? platform::AlertResponse::Default
                                                     : platform::AlertResponse::NoAnswer;
    });
    platform::SetFilePanelResponder([answer, context](const platform::FilePanel& panel) {
        // A panel question leaves the three alert fields null, just as an alert question leaves
        // the three panel fields null.
        const ScriptedQuestion question{
            panel.kind == platform::FilePanelKind::Save ? ScriptedSavePanel : ScriptedOpenPanel,
            nullptr,
            nullptr,
            nullptr,
            panel.directory.c_str(),
            panel.suggestedName.c_str(),
            panel.fileType.c_str()};
        const char* path = answer(context, &question);
        // A null path means cancel, which becomes a default-built answer.
        return path != nullptr ? platform::FilePanelAnswer{true, path} : platform::FilePanelAnswer{};
    });
}
