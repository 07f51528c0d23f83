// The information window on a real desktop, opened as a host opens it: the
// bundle loaded with dlopen, InfoDialog called by slot number, the host's
// GLib loop run, and the window found, clicked and read on a private X
// server. Each scenario runs in a child process, since the bundle chooses
// its display once per process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_support.h"
#include "effect_test_support.h"
#include "services/window_probe.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace desktop_test;

const char* const kTitle = "Corvane Tavrin Pro for Mac";

// The host's GLib main loop. The host loads GLib itself, before the bundle
// shows a window, as a plain host with a GLib loop does; the user's actions
// on windows reach the bundle in its turns.
using Iterate = int (*)(void*, int);
Iterate HostLoop() {
    static const Iterate iterate = [] {
        void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW);
        return glib != nullptr ? reinterpret_cast<Iterate>(dlsym(glib, "g_main_context_iteration")) : nullptr;
    }();
    return iterate;
}

void PumpOnce() {
    if (Iterate iterate = HostLoop())
        for (int i = 0; i < 100 && iterate(nullptr, 0); ++i) {
        }
}

template <class Predicate>
bool PumpUntil(Predicate done, int milliseconds = kStepDeadline) {
    return desktop_test::PumpUntil(PumpOnce, done, milliseconds);
}

std::string Describe(IWindowModelProbe* probe) {
    const int length = probe->DescribeWindows(nullptr, 0);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    probe->DescribeWindows(text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The model's line for a control of the visible information window.
std::string ControlLine(const std::string& description, const std::string& outlet) {
    std::istringstream lines(description);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line.rfind("window ", 0) == 0)
            inside = line.rfind(std::string("window \"") + kTitle + "\"", 0) == 0 &&
                     line.find("visible=yes") != std::string::npos;
        else if (inside && line.find("\"" + outlet + "\"") != std::string::npos)
            return line;
    }
    return {};
}

// "frame=x,y,w,h" of a model line, in the window's content coordinates.
bool FrameOf(const std::string& line, double frame[4]) {
    const std::size_t at = line.find("frame=");
    return at != std::string::npos &&
           std::sscanf(line.c_str() + at, "frame=%lf,%lf,%lf,%lf", &frame[0], &frame[1], &frame[2], &frame[3]) == 4;
}

// Clicks the middle of a control of the window shown at `window`.
bool ClickOutlet(IWindowModelProbe* probe, const Geometry& window, const std::string& outlet) {
    double f[4];
    if (!FrameOf(ControlLine(Describe(probe), outlet), f)) return false;
    const int x = window.x + int(f[0] + f[2] / 2);
    const int y = window.y + window.height - int(f[1] + f[3] / 2);
    RunTool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
    return true;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The bundle of this build on a private X server, with settings in a folder
// of the test's own.
class DesktopInfoDialog : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
        if (!m_Server.Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << m_Server.Why();
        std::string config = (fs::temp_directory_path() / "tavrin-desktop-XXXXXX").string();
        ASSERT_NE(mkdtemp(config.data()), nullptr);
        m_Config = config;
    }
    void TearDown() override {
        std::error_code error;
        if (!m_Config.empty()) fs::remove_all(m_Config, error);
    }

    // Runs `body` in a child host that has loaded GLib, then the bundle.
    ChildResult Run(const std::function<std::string(IProductServices*, IWindowModelProbe*)>& body) {
        return RunInChild([&]() -> std::string {
            setenv("DISPLAY", m_Server.Name().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            setenv("XDG_CONFIG_HOME", m_Config.c_str(), 1);
            CHILD_CHECK(HostLoop() != nullptr);
            Plugin plugin;
            CHILD_CHECK(plugin.Load(TAVRIN_BUNDLE_DIR));
            IProductServices* services = plugin.Library()->GetProductServices();
            CHILD_CHECK(services != nullptr);
            void* probeInterface = nullptr;
            CHILD_CHECK(services->QueryInterface(IID_WindowModelProbe, &probeInterface) == S_OK);
            std::string what = body(services, static_cast<IWindowModelProbe*>(probeInterface));
            services->Release();
            return what;
        });
    }

    XvfbServer m_Server;
    fs::path m_Config;
};

// Slot 8: InfoDialog(parent, modal), not modal, as from a menu.
void OpenInfoDialog(IProductServices* services) {
    CallSlot<void>(services, 8, static_cast<OpaqueWindowPtr*>(nullptr), false);
}

}  // namespace

TEST_F(DesktopInfoDialog, ShownOnceClickedAndWrittenThroughTheRealWindow) {
    const ChildResult result = Run([&](IProductServices* services, IWindowModelProbe* probe) -> std::string {
        OpenInfoDialog(services);
        std::vector<std::string> ids;
        CHILD_CHECK(PumpUntil([&] { return (ids = MappedWindowsTitled(kTitle)).size() == 1; }));
        OpenInfoDialog(services);
        PumpUntil([] { return false; }, 1000);
        ids = MappedWindowsTitled(kTitle);
        CHILD_CHECK(ids.size() == 1);

        Geometry window;
        CHILD_CHECK(WindowGeometry(ids[0], window));
        Screenshot shot;
        if (TakeScreenshot(shot)) {
            fs::create_directories(fs::path(TAVRIN_BINARY_DIR) / "screenshots");
            WritePng(shot, std::string(TAVRIN_BINARY_DIR) + "/screenshots/info-dialog-host.png");
        }

        // The knob check box and OK, pressed with the mouse, write the
        // setting through the actions the host's loop delivers.
        CHILD_CHECK(ControlLine(Describe(probe), "knobsButton").find("state=off") != std::string::npos);
        CHILD_CHECK(ClickOutlet(probe, window, "knobsButton"));
        CHILD_CHECK(PumpUntil(
            [&] { return ControlLine(Describe(probe), "knobsButton").find("state=on") != std::string::npos; }));
        CHILD_CHECK(ClickOutlet(probe, window, "okButton"));
        CHILD_CHECK(PumpUntil([&] { return MappedWindowsTitled(kTitle).empty(); }));
        const std::string common = ReadFile(m_Config / "corvane-preferences" / "com.corvane.common.plist");
        const std::size_t key = common.find("<key>Knobs Drag Vertical</key>");
        CHILD_CHECK(key != std::string::npos);
        CHILD_CHECK(common.find("<string>yes</string>", key) == common.find("<string>", key));
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// The information window opened from the main thread, then again from
// another thread, which frees the first one's model. The first window leaves
// the screen; a click where it was and one on the new window's OK leave the
// host running, and the OK reaches the new window's model.
TEST_F(DesktopInfoDialog, AReplacedWindowLeavesTheScreenAndClicksReachTheNewOne) {
    const ChildResult result = Run([&](IProductServices* services, IWindowModelProbe* probe) -> std::string {
        OpenInfoDialog(services);
        std::vector<std::string> ids;
        CHILD_CHECK(PumpUntil([&] { return (ids = MappedWindowsTitled(kTitle)).size() == 1; }));
        const std::string first = ids[0];
        Geometry old;
        CHILD_CHECK(WindowGeometry(first, old));

        std::thread([&] { OpenInfoDialog(services); }).join();
        std::string second;
        CHILD_CHECK(PumpUntil([&] {
            for (const std::string& id : MappedWindowsTitled(kTitle))
                if (id != first) second = id;
            return !second.empty();
        }));
        // The new window took the first one's place: it is dragged to the
        // top of the screen, clear of that place, and OK is clicked where
        // the first window had it.
        RunTool({"xdotool", "windowmove", "--sync", second, std::to_string(old.x), "0"});
        Geometry now;
        CHILD_CHECK(WindowGeometry(second, now));
        CHILD_CHECK(now.y + now.height < old.y);
        CHILD_CHECK(ClickOutlet(probe, old, "okButton"));
        PumpUntil([] { return false; }, 1000);
        CHILD_CHECK(MappedWindowsTitled(kTitle) == std::vector<std::string>{second});

        CHILD_CHECK(ClickOutlet(probe, now, "okButton"));
        CHILD_CHECK(PumpUntil([&] { return ControlLine(Describe(probe), "okButton").empty(); }));
        CHILD_CHECK(PumpUntil([&] { return MappedWindowsTitled(kTitle).empty(); }));
        return {};
    });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.error, "") << result.err;
}

}  // namespace host
