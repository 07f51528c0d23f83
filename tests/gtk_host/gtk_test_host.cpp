// A small GTK 3 host, as a video editor built on GTK is: it initialises GTK,
// runs gtk_main on its main thread and loads the bundle with dlopen and
// GetEffectsLibrary. The desktop tests run it under a private X server.
//
//   tavrin-gtk-test-host BUNDLE assert    a worker thread's assertion report
//                                         while gtk_main runs; exits 0 once
//                                         the worker returned
//   tavrin-gtk-test-host BUNDLE blocked   the same, while the main thread
//                                         waits for the worker instead of
//                                         running its loop
//   tavrin-gtk-test-host BUNDLE info      the information window opened from
//                                         the main loop; runs until it ends
//
// It says what happened on standard output, one line each.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plugin.h"

namespace {

// AlphaBlend with an output frame of depth 0: the frame processor reports
// the broken invariant (an alert) and refuses.
void RenderWithBrokenFrame(IEffectLibrary* library) {
    IFrameProcessor* processor = library->GetFrameProcessor();
    std::vector<unsigned char> top(4 * 4 * 4, 0x80), bottom(4 * 4 * 4, 0x40), out(4 * 4 * 4, 0);
    FrameParams t{top.data(), 4, 4, 16, 4, 0, 0, PixelFormat_BGRA8, false};
    FrameParams b{bottom.data(), 4, 4, 16, 4, 0, 0, PixelFormat_BGRA8, false};
    FrameParams o{out.data(), 4, 4, 16, 0, 0, 0, PixelFormat_BGRA8, false};
    const bool done = processor->AlphaBlend(&o, &t, &b, false);
    std::printf("worker returned: %s\n", done ? "blended" : "refused");
    std::fflush(stdout);
    processor->Release();
}

struct Host {
    host::Plugin plugin;
    std::string scenario;
    std::thread worker;
};

gboolean Start(gpointer data) {
    auto* h = static_cast<Host*>(data);
    IEffectLibrary* library = h->plugin.Library();
    if (h->scenario == "assert") {
        h->worker = std::thread([library] {
            RenderWithBrokenFrame(library);
            g_idle_add(
                [](gpointer) -> gboolean {
                    gtk_main_quit();
                    return G_SOURCE_REMOVE;
                },
                nullptr);
        });
    } else if (h->scenario == "blocked") {
        // The main thread waits for the worker: nobody runs the main loop
        // while the worker's alert is asked for.
        std::thread(RenderWithBrokenFrame, library).join();
        gtk_main_quit();
    } else {
        IProductServices* services = library->GetProductServices();
        services->InfoDialog(nullptr, false);
        services->Release();
        std::printf("information window opened\n");
        std::fflush(stdout);
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavrin-gtk-test-host BUNDLE assert|blocked|info\n");
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "tavrin-gtk-test-host: no display\n");
        return 2;
    }
    Host h;
    h.scenario = argv[2];
    if (!h.plugin.Load(argv[1])) {
        std::fprintf(stderr, "tavrin-gtk-test-host: %s\n", h.plugin.Error().c_str());
        return 2;
    }
    g_idle_add(Start, &h);
    gtk_main();
    if (h.worker.joinable()) h.worker.join();
    std::printf("main loop ended\n");
    return 0;
}
