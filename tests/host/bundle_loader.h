// Loads TavrinPro.bundle the way a host adapter does: dlopen of the library
// inside the bundle, then the two exports looked up by name.
#pragma once

#include <string>

#include "effect_interfaces.h"

namespace host {

class BundleLoader {
public:
    BundleLoader() = default;
    ~BundleLoader();
    BundleLoader(const BundleLoader&) = delete;
    BundleLoader& operator=(const BundleLoader&) = delete;

    // `path` is either the bundle folder or the library itself. False with
    // a message in Error() when the library or an export is missing.
    bool Load(const std::string& path);
    void Unload();
    // Forgets the library without closing it, for a bundle that answers
    // CanUnloadDLLNow with false: its objects stay valid to the end.
    void Detach();

    bool IsLoaded() const { return m_pHandle != nullptr; }
    const std::string& Error() const { return m_Error; }
    const std::string& LibraryPath() const { return m_LibraryPath; }

    // Null until loaded; GetEffectsLibrary may be null in a bundle without it.
    GetEffectsLibraryProc GetEffectsLibrary() const { return m_pGetEffectsLibrary; }
    CanUnloadDLLNowProc CanUnloadDLLNow() const { return m_pCanUnloadDLLNow; }
    // Any other export of the library by name; null when there is none.
    void* Symbol(const char* name) const;

private:
    void* m_pHandle = nullptr;
    GetEffectsLibraryProc m_pGetEffectsLibrary = nullptr;
    CanUnloadDLLNowProc m_pCanUnloadDLLNow = nullptr;
    std::string m_Error;
    std::string m_LibraryPath;
};

}  // namespace host
