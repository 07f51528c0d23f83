#include "info_window.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>

#include "effect_interfaces.h"

namespace tool {

namespace {

// The few GLib and GTK calls a host's main loop makes, taken from the
// libraries the bundle's display module brought in: the host itself links
// no toolkit.
struct Loop {
    using Iterate = int (*)(void* context, int mayBlock);
    using AddTimeout = unsigned (*)(unsigned interval, int (*function)(void*), void* data);
    using SourceRemove = int (*)(unsigned id);
    using ListToplevels = void* (*)();
    using GetVisible = int (*)(void* widget);
    using ListFree = void (*)(void* list);
    struct List {
        void* data;
        List* next;
        List* prev;
    };

    Iterate iterate = nullptr;
    AddTimeout addTimeout = nullptr;
    ListToplevels listToplevels = nullptr;
    GetVisible getVisible = nullptr;
    ListFree listFree = nullptr;

    bool Bind() {
        void* glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
        void* gtk = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (glib == nullptr || gtk == nullptr) return false;
        iterate = reinterpret_cast<Iterate>(dlsym(glib, "g_main_context_iteration"));
        addTimeout = reinterpret_cast<AddTimeout>(dlsym(glib, "g_timeout_add"));
        listFree = reinterpret_cast<ListFree>(dlsym(glib, "g_list_free"));
        listToplevels = reinterpret_cast<ListToplevels>(dlsym(gtk, "gtk_window_list_toplevels"));
        getVisible = reinterpret_cast<GetVisible>(dlsym(gtk, "gtk_widget_get_visible"));
        return iterate && addTimeout && listFree && listToplevels && getVisible;
    }

    bool AnyWindowVisible() const {
        auto* list = static_cast<List*>(listToplevels());
        bool visible = false;
        for (List* item = list; item != nullptr; item = item->next) visible = visible || getVisible(item->data) != 0;
        listFree(list);
        return visible;
    }
};

// Set when the connection to the X server is lost. The bundle's display
// module, which opened the display, keeps the process alive then; this host
// notes the loss on the way to the module's own handler and ends.
std::atomic<bool> s_bDisplayLost{false};
using IOErrorHandler = int (*)(void* display);
IOErrorHandler s_pfnPreviousIOError = nullptr;

int OnIOError(void* display) {
    s_bDisplayLost = true;
    return s_pfnPreviousIOError != nullptr ? s_pfnPreviousIOError(display) : 0;
}

void WatchForDisplayLoss() {
    using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    auto set = x11 != nullptr ? reinterpret_cast<SetIOErrorHandler>(dlsym(x11, "XSetIOErrorHandler")) : nullptr;
    if (set != nullptr) s_pfnPreviousIOError = set(OnIOError);
}

}  // namespace

int RunInfoWindow(IEffectLibrary* library) {
    IProductServices* services = library->GetProductServices();
    if (services == nullptr) {
        std::fprintf(stderr, "tavrin-host: the library offers no product services\n");
        return 1;
    }
    services->InfoDialog(nullptr, false);
    Loop loop;
    if (!loop.Bind() || !loop.AnyWindowVisible()) {
        std::fprintf(stderr, "tavrin-host: no desktop display, so the information window has no screen\n");
        services->Release();
        return 1;
    }
    std::fprintf(stderr, "tavrin-host: the information window is open; close it to end\n");
    WatchForDisplayLoss();
    while (loop.AnyWindowVisible()) {
        if (s_bDisplayLost) {
            std::fprintf(stderr, "tavrin-host: the display went away\n");
            services->Release();
            return 1;
        }
        // Wake now and then, so a window closed by its own code is noticed.
        loop.addTimeout(
            200, [](void*) { return 0; }, nullptr);
        loop.iterate(nullptr, 1);
    }
    services->Release();
    return 0;
}

}  // namespace tool
