#include "platform/bundle.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::mutex s_ModulePathMutex;
std::string s_ModulePathOverride;

bool IsDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool IsRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Where a bundle keeps its resources.
fs::path ResourcesFolder(const fs::path& bundle) {
    if (IsDirectory(bundle / "Contents" / "Resources")) return bundle / "Contents" / "Resources";
    if (IsDirectory(bundle / "Resources")) return bundle / "Resources";
    return bundle;
}

// Names and subfolders that could step out of the resources folder are
// never looked up.
bool IsSafeName(const std::string& text) {
    return text.find_first_of(std::string("/\0", 2)) == std::string::npos && text != "." && text != "..";
}

bool IsSafeSubfolder(const std::string& text) {
    if (text.find('\0') != std::string::npos || fs::path(text).is_absolute()) return false;
    for (const fs::path& part : fs::path(text)) {
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

namespace {

// The file this code was loaded from, resolved against the folder the
// process was in while it was loaded: the loader may have been given a
// relative path, which names another file (or none) once the host has
// changed folder.
std::string ResolveOwnModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ResolveOwnModulePath), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] == '\0') {
        return std::string();
    }
    // The file itself, not a symbolic link to it: the bundle's folder and
    // the display helper lie beside the real file.
    std::error_code error;
    const fs::path real = fs::canonical(info.dli_fname, error);
    if (!error) return real.string();
    fs::path path = fs::absolute(info.dli_fname, error);
    if (error) return std::string();
    return path.lexically_normal().string();
}

const std::string& LoadedModulePath() {
    static const std::string s_Path = ResolveOwnModulePath();
    return s_Path;
}

// Taken while the library is being loaded, before the host can change
// folder; whatever asks first (another initializer) takes it then.
[[maybe_unused]] const bool s_bModulePathTaken = !LoadedModulePath().empty();

}  // namespace

std::string OwnModulePath() {
    {
        std::lock_guard<std::mutex> lock(s_ModulePathMutex);
        if (!s_ModulePathOverride.empty()) return s_ModulePathOverride;
    }
    return LoadedModulePath();
}

void SetOwnModulePathForTesting(const std::string& path) {
    std::lock_guard<std::mutex> lock(s_ModulePathMutex);
    s_ModulePathOverride = path;
}

std::string RemoveLastPathComponents(const std::string& path, int count) {
    fs::path result = fs::path(path).lexically_normal();
    if (!result.has_filename()) result = result.parent_path();
    for (int i = 0; i < count; ++i) {
        if (!result.has_relative_path()) return std::string();
        result = result.parent_path();
    }
    return result.string();
}

CFBundleRef OpenBundle(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos || !IsDirectory(path)) return nullptr;
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return nullptr;
    std::string normal = absolute.lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return new (std::nothrow) __CFBundle{normal};
}

CFBundleRef MainBundle() {
    static __CFBundle* const s_pMain = [] {
        std::error_code error;
        fs::path program = fs::read_symlink("/proc/self/exe", error);
        std::string folder = error ? fs::current_path(error).string() : program.parent_path().string();
        return new __CFBundle{folder};
    }();
    return s_pMain;
}

void ReleaseBundle(CFBundleRef bundle) {
    if (bundle != nullptr && bundle != MainBundle()) delete bundle;
}

std::string BundlePath(CFBundleRef bundle) { return bundle != nullptr ? bundle->path : std::string(); }

std::string CopyResourcePath(CFBundleRef bundle, const std::string& name, const std::string& type,
                             const std::string& subfolder) {
    if (bundle == nullptr || name.empty() || !IsSafeName(name)) return std::string();
    if (!type.empty() && !IsSafeName(type)) return std::string();
    if (!subfolder.empty() && !IsSafeSubfolder(subfolder)) return std::string();
    const std::string file = type.empty() ? name : name + "." + type;
    const fs::path resources = ResourcesFolder(bundle->path);
    for (const char* localisation : {"", "en.lproj", "English.lproj", "Base.lproj"}) {
        fs::path folder = resources;
        if (localisation[0] != '\0') folder /= localisation;
        if (!subfolder.empty()) folder /= subfolder;
        const fs::path candidate = folder / file;
        if (IsRegularFile(candidate)) return candidate.string();
    }
    return std::string();
}

}  // namespace platform
