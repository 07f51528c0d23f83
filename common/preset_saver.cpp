#include "common/preset_saver.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/preset_serializer.h"
#include "platform/alert.h"
#include "platform/file_panel.h"
#include "platform/preferences.h"

namespace {

// Collection codes of the maker's other libraries, by display name. This
// product belongs to none of them.
struct CollectionCode {
    const char* name;
    const char* code;
};
constexpr std::array<CollectionCode, 0> kCollectionCodes{};

// Paths longer than this many bytes are refused rather than cut: a cut path
// names another file.
constexpr std::size_t kMaxPathLength = 254;

constexpr const char* kSaveFailedTitle = "Couldn't save preset";
constexpr const char* kSaveFailedMessage = "An unexpected error occured. Your preset was unable to be saved.";
constexpr const char* kLoadFailedTitle = "Couldn't load preset";
constexpr const char* kLoadFailedMessage = "An unexpected error occured. The preset was unable to be loaded.";
constexpr const char* kMismatchMessage = "The saved preset doesn't match the current version of the effect.";

void ShowAlert(const char* title, const char* message) {
    platform::DisplayAlert(platform::Alert{title, message, "OK", "", ""});
}

std::string EffectExtension(IEffectLibrary* library, unsigned int effect) {
    char extension[20] = {};
    CPresetSaver::GetEffectExtension(library->GetName(), effect, extension);
    return extension;
}

// The file the user chose, when it can be handed on whole as a C path.
std::optional<std::string> ChosenPath(const platform::FilePanelAnswer& answer) {
    if (!answer.ok || answer.path.empty() || answer.path.size() > kMaxPathLength ||
        answer.path.find('\0') != std::string::npos)
        return std::nullopt;
    return answer.path;
}

// Exact, case-sensitive comparison of a record's name with a name (null
// reads as empty); allocates nothing, so it cannot throw.
bool SameName(const char (&field)[kPresetNameSize], const char* name) {
    if (name == nullptr) name = "";
    const std::size_t length = strnlen(field, kPresetNameSize);
    return std::strlen(name) == length && std::memcmp(field, name, length) == 0;
}

// Runs an interface operation so that no exception crosses to the host:
// any escapes as failure (1).
template <class Body>
int Guarded(Body body) {
    try {
        return body();
    } catch (...) {
        return 1;
    }
}

}  // namespace

HRESULT CPresetSaver::QueryInterface(const _GUID& iid, void** out) {
    IPresetSaver* self = this;
    return qx::QueryInterfaceFrom(*self, iid, out, {{&IID_IUnknown, self}, {&IID_PresetSaver, self}});
}

unsigned long CPresetSaver::AddRef() { return m_RefCount.Increment(); }

unsigned long CPresetSaver::Release() { return qx::ReleaseObject(this, m_RefCount); }

void CPresetSaver::GetEffectExtension(const char* libraryName, unsigned int effect, char* extension) {
    if (extension == nullptr) return;
    if (libraryName == nullptr) {
        std::snprintf(extension, 20, "prs");
        return;
    }
    const char* code = "unk";
    for (const CollectionCode& row : kCollectionCodes) {
        if (std::strcmp(row.name, libraryName) == 0) {
            code = row.code;
            break;
        }
    }
    std::snprintf(extension, 20, "fxp%s%c", code, static_cast<char>(97 + effect));
}

int CPresetSaver::Save(OpaqueWindowPtr*, IEffectLibrary* library, unsigned int effect, CEffectPreset* preset, char*) {
    if (preset == nullptr || library == nullptr) return 1;
    return Guarded([&] {
        const std::string extension = EffectExtension(library, effect);
        const platform::FilePanelAnswer answer = platform::RunFilePanel(
            {platform::FilePanelKind::Save, platform::HomeFolder(), "MyPreset." + extension, extension});
        if (!answer.ok) return 1;

        CopyPresetName(preset->szLibraryName, library->GetName());
        IVideoEffect* created = library->CreateEffect(effect);
        CopyPresetName(preset->szEffectName, created != nullptr ? created->GetName() : nullptr);
        if (created != nullptr) created->Release();

        // Without the effect the preset could never be loaded back: it is
        // not written.
        const std::optional<std::string> path = ChosenPath(answer);
        if (created == nullptr || !path || !CPresetSerializer::Save(path->c_str(), preset)) {
            ShowAlert(kSaveFailedTitle, kSaveFailedMessage);
            return 1;
        }
        return 0;
    });
}

int CPresetSaver::Load(OpaqueWindowPtr*, IEffectLibrary* library, unsigned int effect, CEffectPreset* preset, char*) {
    if (library == nullptr) return 1;
    return Guarded([&] {
        const std::string extension = EffectExtension(library, effect);
        const platform::FilePanelAnswer answer =
            platform::RunFilePanel({platform::FilePanelKind::Open, platform::HomeFolder(), "", extension});
        if (!answer.ok || answer.path.empty()) return 1;

        const std::optional<std::string> path = ChosenPath(answer);
        if (!path || !CPresetSerializer::Load(path->c_str(), preset)) {
            ShowAlert(kLoadFailedTitle, kLoadFailedMessage);
            return 1;
        }
        // A preset of another effect keeps what was read in the record.
        if (!ValidatePreset(library, effect, preset)) {
            ShowAlert(kLoadFailedTitle, kMismatchMessage);
            return 1;
        }
        return 0;
    });
}

bool CPresetSaver::ValidatePreset(IEffectLibrary* library, unsigned int effect, CEffectPreset* preset) {
    if (preset == nullptr) return false;
    if (library == nullptr) return preset->nCount > 0;
    IVideoEffect* created = library->CreateEffect(effect);
    if (created == nullptr) return false;

    bool fits =
        SameName(preset->szLibraryName, library->GetName()) && SameName(preset->szEffectName, created->GetName());
    // Every parameter the effect enumerates needs an entry of its type at the
    // same position; further entries are ignored.
    const int entries = std::min(preset->nCount, kPresetMaxParams);
    for (unsigned i = 0; fits; ++i) {
        EffectParamSetup setup{};
        if (!created->EnumParam(i, &setup)) break;
        fits = static_cast<int>(i) < entries && preset->Params[i].nType == setup.nType;
    }
    created->Release();
    return fits;
}
