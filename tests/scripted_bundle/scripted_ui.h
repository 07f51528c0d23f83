// The one extra export of the scripted test bundle: a host test answers the
// bundle's alerts and file panels through it. The test process and the
// bundle are separate images, each with its own copy of the platform layer,
// so the test cannot install the bundle's responders directly.
#pragma once

extern "C" {

enum ScriptedQuestionKind { ScriptedAlert = 0, ScriptedSavePanel = 1, ScriptedOpenPanel = 2 };

struct ScriptedQuestion {
    int kind;                   // ScriptedQuestionKind
    const char* title;          // alert: its header
    const char* message;        // alert
    const char* defaultButton;  // alert
    const char* directory;      // panel: starting folder
    const char* suggestedName;  // panel
    const char* fileType;       // panel: the allowed extension
};

// A panel's answer is the chosen path, null for cancel; an alert's is
// non-null for its default button, null for no answer. The text must stay
// valid until the next question.
typedef const char* (*ScriptedAnswerProc)(void* context, const ScriptedQuestion* question);

// Installs `answer` for every alert and panel; null restores the headless
// defaults.
typedef void (*ScriptUIProc)(ScriptedAnswerProc answer, void* context);

}  // extern "C"

inline constexpr const char* kScriptUIExport = "TavrinScriptUI";
