// A plain host, as a video editor without a toolkit is: it loads the bundle
// with dlopen and GetEffectsLibrary, loads GLib itself for its main loop and
// links no toolkit and no X library. The desktop tests run it under a
// private X server and answer its panel and alert with xdotool.
//
//   tavrin-plain-test-host BUNDLE HOME
//
// With HOME as the panels' starting folder it opens the information window,
// runs its loop until the window is on the screen, then loads a preset on
// its main thread (an open panel, and an alert when the chosen file is no
// preset). It then lists the toolkit and X libraries in its address space,
// one "mapped: " line each, and exits 0 when there are none, 3 when there
// are, 1 when something failed before.
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugin.h"
#include "services/window_probe.h"

namespace {

int Fail(const char* what) {
    std::printf("failed: %s\n", what);
    return 1;
}

bool OnScreen(IWindowModelProbe* probe) {
    std::vector<char> text(std::size_t(probe->DescribeWindows(nullptr, 0)) + 1);
    probe->DescribeWindows(text.data(), int(text.size()));
    const std::string description(text.data());
    return description.find(" visible=yes") != std::string::npos &&
           description.find(" screen=yes") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavrin-plain-test-host BUNDLE HOME\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("HOME", argv[2], 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);  // the panels keep no settings

    // The host's own main loop, loaded before the bundle shows anything.
    void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW);
    if (glib == nullptr) return Fail("no GLib");
    using Iterate = int (*)(void*, int);
    const auto iterate = reinterpret_cast<Iterate>(dlsym(glib, "g_main_context_iteration"));
    if (iterate == nullptr) return Fail("no g_main_context_iteration");

    host::Plugin plugin;
    if (!plugin.Load(argv[1])) return Fail("the bundle did not load");
    IProductServices* services = plugin.Library()->GetProductServices();
    if (services == nullptr) return Fail("no product services");
    void* probeInterface = nullptr;
    if (services->QueryInterface(IID_WindowModelProbe, &probeInterface) != S_OK) return Fail("no window probe");
    auto* probe = static_cast<IWindowModelProbe*>(probeInterface);

    services->InfoDialog(nullptr, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!OnScreen(probe)) {
        if (std::chrono::steady_clock::now() > deadline) return Fail("the information window is not on the screen");
        while (iterate(nullptr, 0)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("information window shown\n");

    // Slot 5: Load(parent, library, effect, preset, name).
    IPresetSaver* saver = plugin.Library()->GetPresetSaver();
    if (saver == nullptr) return Fail("no preset saver");
    CEffectPreset preset{};
    const int loaded = host::CallSlot<int>(saver, 5, static_cast<OpaqueWindowPtr*>(nullptr), plugin.Library(), 0u,
                                           &preset, static_cast<char*>(nullptr));
    std::printf("load answered %d\n", loaded);
    saver->Release();

    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/'), slash = line.rfind('/');
        if (path == std::string::npos) continue;
        const std::string name = line.substr(slash + 1);
        for (const char* library : {"libgtk", "libgdk", "libX11", "libxcb"})
            if (name.rfind(library, 0) == 0 && found.insert(line.substr(path)).second)
                std::printf("mapped: %s\n", line.substr(path).c_str());
    }
    services->Release();
    return found.empty() ? 0 : 3;
}
