/*
 * Opens the bundle's shared library with dlopen, keeps its handle and two looked-up entry points,
 * and closes it on Unload or destruction; Detach forgets them without closing the library. Load
 * unloads first, so loading again replaces the library already held.
 */
#include "bundle_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace host {

namespace {
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

BundleLoader::~BundleLoader() { Unload(); }

bool BundleLoader::Load(const std::string& path) {
    Unload();
    // A directory path is taken as a bundle and resolved to its Linux library inside Contents.
    m_LibraryPath = IsDirectory(path) ? path + "/Contents/Linux/TavrinPro.so" : path;
    m_pHandle = ::dlopen(m_LibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_pHandle == nullptr) {
        const char* message = ::dlerror();
        m_Error = message ? message : "dlopen failed";
        return false;
    }
    m_pCanUnloadDLLNow = reinterpret_cast<CanUnloadDLLNowProc>(::dlsym(m_pHandle, "CanUnloadDLLNow"));
    m_pGetEffectsLibrary = reinterpret_cast<GetEffectsLibraryProc>(::dlsym(m_pHandle, "GetEffectsLibrary"));
    // Only CanUnloadDLLNow is required; a missing GetEffectsLibrary still counts as loaded,
    // leaving that pointer null.
    if (m_pCanUnloadDLLNow == nullptr) {
        m_Error = "the bundle does not export CanUnloadDLLNow";
        Unload();
        return false;
    }
    return true;
}

void* BundleLoader::Symbol(const char* name) const { return m_pHandle != nullptr ? ::dlsym(m_pHandle, name) : nullptr; }

void BundleLoader::Unload() {
    if (m_pHandle != nullptr) ::dlclose(m_pHandle);
    m_pHandle = nullptr;
    m_pGetEffectsLibrary = nullptr;
    m_pCanUnloadDLLNow = nullptr;
}

void BundleLoader::Detach() {
    m_pHandle = nullptr;
    m_pGetEffectsLibrary = nullptr;
    m_pCanUnloadDLLNow = nullptr;
}

}  // namespace host
