#include "platform/display.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/bundle.h"
#include "platform/display_module.h"

namespace platform {

namespace {

std::atomic<Display*> s_pTestDisplay{nullptr};

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Whether a library of that name is already loaded in this process.
bool IsLoaded(const char* soname) {
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

Display* Refuse(const std::string& why) {
    std::fprintf(stderr, "[Corvane] No desktop display, windows stay headless: %s\n", why.c_str());
    return nullptr;
}

// The desktop display, chosen once on first use: the GTK 3 module beside
// this library, when a desktop is there and no other GTK major version is
// loaded in the host (two cannot share a process). Without a desktop the
// headless display serves silently; any other failure says why, once.
Display* LoadDesktopDisplay() {
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return nullptr;
    if (IsLoaded("libgtk-4.so.1")) return Refuse("the host has GTK 4 loaded");
    if (IsLoaded("libgtk-x11-2.0.so.0")) return Refuse("the host has GTK 2 loaded");

    std::string path = OwnModulePath();
    const std::size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + TAVRIN_UI_MODULE_FILE;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = dlerror();
        return Refuse(error != nullptr ? error : "cannot load " + path);
    }
    auto open = reinterpret_cast<TavrinUIOpenDisplay>(dlsym(module, TAVRIN_UI_MODULE_OPEN));
    if (open == nullptr) {
        dlclose(module);
        return Refuse(path + " has no display entry");
    }
    char why[256] = "the display could not be opened";
    Display* display = open(TAVRIN_UI_MODULE_VERSION, why, sizeof why);
    // The module stays loaded even when it failed: GTK may have registered
    // types and handlers that must not be unmapped under it.
    return display != nullptr ? display : Refuse(why);
}

}  // namespace

Display& Headless() {
    static HeadlessDisplay s_Headless;
    return s_Headless;
}

Display& ActiveDisplay() {
    if (Display* test = s_pTestDisplay.load()) return *test;
    static std::once_flag s_Once;
    static Display* s_pDesktop = nullptr;
    std::call_once(s_Once, [] { s_pDesktop = LoadDesktopDisplay(); });
    return s_pDesktop != nullptr ? *s_pDesktop : Headless();
}

Display* SetDisplayForTesting(Display* display) { return s_pTestDisplay.exchange(display); }

}  // namespace platform
