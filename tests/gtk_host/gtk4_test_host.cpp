// A host built on GTK 4: it loads GTK 4 (libgtk-4.so.1, found at run time
// as no development files for it are needed), initialises it, shows a
// window of its own and turns the GLib main loop on its main thread. It
// loads the bundle with dlopen and GetEffectsLibrary and opens the
// information window.
//
//   tavrin-gtk4-test-host BUNDLE SIGNAL_FILE
//
// It runs until SIGNAL_FILE exists, then ends with status 0. It says what
// happened on standard output, one line each.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "plugin.h"

namespace {

struct Gtk4 {
    int (*initCheck)() = nullptr;
    void* (*windowNew)() = nullptr;
    void (*windowSetTitle)(void*, const char*) = nullptr;
    void (*windowPresent)(void*) = nullptr;
    int (*iterate)(void*, int) = nullptr;
    unsigned (*timeoutAdd)(unsigned, int (*)(void*), void*) = nullptr;

    // False, with the reason on standard error, when GTK 4 is not there.
    bool Load() {
        void* gtk = dlopen("libgtk-4.so.1", RTLD_NOW | RTLD_GLOBAL);
        if (gtk == nullptr) {
            std::fprintf(stderr, "tavrin-gtk4-test-host: %s\n", dlerror());
            return false;
        }
        // GLib comes with GTK: dlsym on GTK's handle finds it among GTK's
        // dependencies.
        initCheck = reinterpret_cast<decltype(initCheck)>(dlsym(gtk, "gtk_init_check"));
        windowNew = reinterpret_cast<decltype(windowNew)>(dlsym(gtk, "gtk_window_new"));
        windowSetTitle = reinterpret_cast<decltype(windowSetTitle)>(dlsym(gtk, "gtk_window_set_title"));
        windowPresent = reinterpret_cast<decltype(windowPresent)>(dlsym(gtk, "gtk_window_present"));
        iterate = reinterpret_cast<decltype(iterate)>(dlsym(gtk, "g_main_context_iteration"));
        timeoutAdd = reinterpret_cast<decltype(timeoutAdd)>(dlsym(gtk, "g_timeout_add"));
        if (initCheck && windowNew && windowSetTitle && windowPresent && iterate && timeoutAdd) return true;
        std::fprintf(stderr, "tavrin-gtk4-test-host: GTK 4 lacks a function\n");
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavrin-gtk4-test-host BUNDLE SIGNAL_FILE\n");
        return 2;
    }
    Gtk4 gtk;
    if (!gtk.Load()) return 2;
    if (!gtk.initCheck()) {
        std::fprintf(stderr, "tavrin-gtk4-test-host: no display\n");
        return 2;
    }
    void* own = gtk.windowNew();
    gtk.windowSetTitle(own, "GTK 4 host");
    gtk.windowPresent(own);

    host::Plugin plugin;
    if (!plugin.Load(argv[1])) {
        std::fprintf(stderr, "tavrin-gtk4-test-host: %s\n", plugin.Error().c_str());
        return 2;
    }
    IProductServices* services = plugin.Library()->GetProductServices();
    services->InfoDialog(nullptr, false);
    services->Release();
    std::printf("information window opened\n");
    std::fflush(stdout);

    // The loop turns until the signal file appears; a timeout wakes it to look.
    const std::string signalFile = argv[2];
    gtk.timeoutAdd(
        50, [](void*) { return 1; }, nullptr);
    struct stat info;
    while (stat(signalFile.c_str(), &info) != 0) gtk.iterate(nullptr, 1);
    std::printf("host ends\n");
    return 0;
}
