// Bundles: a bundle is a folder. Its resources live in Contents/Resources
// (or Resources, or the folder itself for a flat bundle such as the program's
// own folder) and are looked up by name, type and optional subfolder, first
// directly and then in the localisation folders en.lproj, English.lproj and
// Base.lproj.
#pragma once

#include <string>

#include "effect_interfaces.h"

struct __CFBundle {
    std::string path;  // the bundle folder, absolute
};

namespace platform {

// The real path (links resolved) of the shared object (or program) this
// code is linked into; empty when it cannot be found.
std::string OwnModulePath();
// Replaces OwnModulePath's answer (tests); an empty text restores it.
void SetOwnModulePathForTesting(const std::string& path);

// `path` without its last `count` components ("" when too few remain).
std::string RemoveLastPathComponents(const std::string& path, int count);

// A new bundle of a folder, owned by the caller; null for an empty path or
// one that is not a folder.
CFBundleRef OpenBundle(const std::string& path);
// Frees a bundle made by OpenBundle; null and the main bundle are ignored.
void ReleaseBundle(CFBundleRef bundle);
// The running program's folder; owned by nobody, never released.
CFBundleRef MainBundle();

std::string BundlePath(CFBundleRef bundle);

// The path of resource `name`.`type`, in `subfolder` when it is given and
// not empty; empty when there is none.
std::string CopyResourcePath(CFBundleRef bundle, const std::string& name, const std::string& type,
                             const std::string& subfolder = std::string());

}  // namespace platform
