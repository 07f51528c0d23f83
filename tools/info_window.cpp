#include "info_window.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "effect_interfaces.h"
#include "services/window_probe.h"

namespace tool {

namespace {

// The host's main loop: GLib's default main context, as a desktop host runs
// it. GLib is loaded before the window opens, so the bundle's display client
// attaches its watch to this loop; the host links no toolkit.
struct Loop {
    using Iterate = int (*)(void* context, int mayBlock);
    using AddTimeout = unsigned (*)(unsigned interval, int (*function)(void*), void* data);

    Iterate iterate = nullptr;
    AddTimeout addTimeout = nullptr;

    bool Load() {
        void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (glib == nullptr) return false;
        iterate = reinterpret_cast<Iterate>(dlsym(glib, "g_main_context_iteration"));
        addTimeout = reinterpret_cast<AddTimeout>(dlsym(glib, "g_timeout_add"));
        return iterate != nullptr && addTimeout != nullptr;
    }
};

// What the bundle's window model says of its windows.
struct Windows {
    bool anyVisible = false;
    bool allVisibleOnScreen = true;
};

Windows Look(IWindowModelProbe* probe) {
    std::vector<char> text(size_t(probe->DescribeWindows(nullptr, 0)) + 1);
    probe->DescribeWindows(text.data(), int(text.size()));
    Windows windows;
    const std::string description(text.data());
    for (size_t line = 0; line < description.size();) {
        size_t end = description.find('\n', line);
        if (end == std::string::npos) end = description.size();
        const std::string row = description.substr(line, end - line);
        if (row.rfind("window ", 0) == 0 && row.find(" visible=yes") != std::string::npos) {
            windows.anyVisible = true;
            if (row.find(" screen=yes") == std::string::npos) windows.allVisibleOnScreen = false;
        }
        line = end + 1;
    }
    return windows;
}

}  // namespace

int RunInfoWindow(IEffectLibrary* library) {
    IProductServices* services = library->GetProductServices();
    if (services == nullptr) {
        std::fprintf(stderr, "tavrin-host: the library offers no product services\n");
        return 1;
    }
    IWindowModelProbe* probe = nullptr;
    Loop loop;
    const bool looping = loop.Load();
    if (services->QueryInterface(IID_WindowModelProbe, reinterpret_cast<void**>(&probe)) != S_OK ||
        probe == nullptr) {
        std::fprintf(stderr, "tavrin-host: the library cannot tell its windows\n");
        services->Release();
        return 1;
    }
    services->InfoDialog(nullptr, false);
    Windows windows = Look(probe);
    if (!looping || !windows.anyVisible || !windows.allVisibleOnScreen) {
        std::fprintf(stderr, "tavrin-host: no desktop display, so the information window has no screen\n");
        services->Release();
        return 1;
    }
    std::fprintf(stderr, "tavrin-host: the information window is open; close it to end\n");
    while ((windows = Look(probe)).anyVisible) {
        if (!windows.allVisibleOnScreen) {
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
