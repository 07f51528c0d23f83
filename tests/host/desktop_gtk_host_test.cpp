// The bundle in GTK hosts of their own (tests/gtk_host) and in the reference
// host, on a private X server: render threads' assertion reports while the
// host's loop runs or waits for them, the desktop's X server going away
// under the host's loop and locks, a GTK 4 host, and the host's own display
// going away under the information window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace desktop_test;

class DesktopGtkHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
        if (!m_Server.Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << m_Server.Why();
        m_Config = (fs::temp_directory_path() / "tavrin-gtk-host-XXXXXX").string();
        ASSERT_NE(mkdtemp(m_Config.data()), nullptr);
    }
    void TearDown() override {
        std::error_code error;
        if (!m_Config.empty()) fs::remove_all(m_Config, error);
    }
    // Runs `body` in a child with the display and a temporary settings folder.
    ChildResult Run(const std::function<std::string()>& body) {
        return RunInChild([&]() -> std::string {
            setenv("DISPLAY", m_Server.Name().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            setenv("XDG_CONFIG_HOME", m_Config.c_str(), 1);
            return body();
        });
    }
    XvfbServer m_Server;
    std::string m_Config;
};

// Whether `text` turns up in the program's output within `milliseconds`.
bool OutputShows(const Program& program, const std::string& text, int milliseconds = kStepDeadline) {
    return PumpUntil([] {}, [&] { return program.Output().find(text) != std::string::npos; }, milliseconds);
}

// The id of the one mapped window titled `title`, waited for; empty when it
// does not appear.
std::string ShownWindow(const std::string& title) {
    return WaitForWindow(title, [] {});
}

// Answers the alert `id` with Return, as a person at the keyboard does.
void PressReturnIn(const std::string& id) {
    RunTool({"xdotool", "windowactivate", "--sync", id, "sleep", "0.3", "key", "Return"});
}

// Makes the file a host waits for.
bool Signal(const std::string& path) { return std::ofstream(path).good(); }

constexpr const char* kAlertTitle = "Assertion failed";
constexpr const char* kInfoTitle = "Corvane Tavrin Pro for Mac";

// A render thread's assertion while the host's main thread runs gtk_main,
// and while the loop's playback tick waits for that render thread to finish
// its frame (the loop is blocked until the alert is answered): the person
// answers the alert with Return, the render thread goes on, and the host
// ends normally.
TEST_F(DesktopGtkHost, ARenderThreadsAlertIsAnsweredWithReturnWhileTheLoopRunsOrWaits) {
    for (const char* scenario : {"assert", "playback"}) {
        SCOPED_TRACE(scenario);
        const bool playback = std::string(scenario) == "playback";
        const ChildResult result = Run([&]() -> std::string {
            Program host({TAVRIN_GTK_TEST_HOST, TAVRIN_BUNDLE_DIR, scenario});
            CHILD_CHECK(host.Started());
            const std::string alert = ShownWindow(kAlertTitle);
            CHILD_CHECK(!alert.empty());
            if (playback) CHILD_CHECK(OutputShows(host, "playback tick: waiting for the render thread's frame"));
            PressReturnIn(alert);
            if (!host.Wait(kStepDeadline)) return "the host hung: " + host.Output();
            CHILD_CHECK(host.Status() == 0);
            const std::string output = host.Output();
            CHILD_CHECK(output.find("render thread 1 released: refused") != std::string::npos);
            CHILD_CHECK(output.find("no display: no answer") == std::string::npos);
            if (playback) CHILD_CHECK(output.find("playback tick: the frame is finished") != std::string::npos);
            return {};
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
}

// Two render threads' alerts at once: both are on the screen, the second
// not hiding the first, and each answer releases its own thread alone.
TEST_F(DesktopGtkHost, TwoRenderThreadsAlertsAreEachReleasedByTheirOwnAnswer) {
    const std::string signal = m_Config + "/second";
    const ChildResult result = Run([&]() -> std::string {
        Program host({TAVRIN_GTK_TEST_HOST, TAVRIN_BUNDLE_DIR, "two", signal});
        CHILD_CHECK(host.Started());
        const std::string first = ShownWindow(kAlertTitle);
        CHILD_CHECK(!first.empty());
        CHILD_CHECK(Signal(signal));
        std::vector<std::string> both;
        CHILD_CHECK(PumpUntil([] {}, [&] { return (both = MappedWindowsTitled(kAlertTitle)).size() == 2; }));
        const std::string second = both[0] == first ? both[1] : both[0];
        Geometry a, b;
        CHILD_CHECK(WindowGeometry(first, a) && WindowGeometry(second, b));
        CHILD_CHECK(a.x != b.x || a.y != b.y);

        PressReturnIn(first);
        CHILD_CHECK(OutputShows(host, "render thread 1 released: refused"));
        // The second thread stays with its alert until that one is answered.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        if (host.Output().find("render thread 2 released") != std::string::npos)
            return "the first answer released the second thread too: " + host.Output();
        CHILD_CHECK(MappedWindowsTitled(kAlertTitle) == std::vector<std::string>{second});

        PressReturnIn(second);
        if (!host.Wait(kStepDeadline)) return "the host hung: " + host.Output();
        CHILD_CHECK(host.Status() == 0);
        const std::string output = host.Output();
        CHILD_CHECK(output.find("render thread 2 released: refused") != std::string::npos);
        CHILD_CHECK(output.find("no display: no answer") == std::string::npos);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// The X server that shows the bundle's information window is killed while
// the GTK host (on a display of its own that stays) runs its loop: with an
// assertion's alert up in a host timeout that holds a host mutex, and with
// a host timeout that holds the mutex while it turns the loop itself. The host's frames all finish: its mutex is free,
// its loop is back at depth 0 once it ended, another thread can take the main context, the loop does not spin and GLib
// never complains of recursion.
TEST_F(DesktopGtkHost, TheHostsLoopAndLocksAreUntouchedWhenTheDesktopDisplayGoesAway) {
    for (const char* scenario : {"locked-alert", "nested"}) {
        SCOPED_TRACE(scenario);
        XvfbServer doomed;
        ASSERT_TRUE(doomed.Started()) << doomed.Why();
        const std::string signal = m_Config + "/" + scenario;
        const bool locked = std::string(scenario) == "locked-alert";
        const ChildResult result = Run([&]() -> std::string {
            // The helper takes DISPLAY from the host; GTK in the host uses --display.
            setenv("DISPLAY", doomed.Name().c_str(), 1);
            Program host({TAVRIN_GTK_TEST_HOST, "--display", m_Server.Name(), TAVRIN_BUNDLE_DIR, scenario, signal});
            CHILD_CHECK(host.Started());
            CHILD_CHECK(!ShownWindow(kInfoTitle).empty());
            if (locked) CHILD_CHECK(!ShownWindow(kAlertTitle).empty());
            doomed.Kill();
            if (!OutputShows(host, "The desktop display ended, windows stay headless: the display went away"))
                return "no word of the lost display: " + host.Output();
            // The host's loop goes on without the desktop: it waits, it does not spin.
            ProcessorShare use(host.Pid());
            PumpFor([&] { use.Sample(); }, 2000);
            if (use.Spins()) return "the host spins: it wanted " + use.Text() + "\n" + host.Output();
            CHILD_CHECK(Signal(signal));
            if (!host.Wait(kStepDeadline)) return "the host hung: " + host.Output();
            const std::string output = host.Output();
            if (host.Status() != 0) return "ended with status " + std::to_string(host.Status()) + ": " + output;
            CHILD_CHECK(output.find("host mutex free: yes") != std::string::npos);
            CHILD_CHECK(output.find("loop depth outside it: 0") != std::string::npos);
            CHILD_CHECK(output.find("another thread takes the main context: yes") != std::string::npos);
            CHILD_CHECK(output.find("called recursively") == std::string::npos);
            if (locked) CHILD_CHECK(output.find("render in the host's timeout returned: refused") != std::string::npos);
            return {};
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
}

// A host with GTK 4 loaded gets the desktop like any other: the information
// window is on the screen beside the host's own window, and a close from the
// title bar reaches it through the host's loop.
TEST_F(DesktopGtkHost, AGtk4HostShowsTheInformationWindow) {
    const std::string signal = m_Config + "/end";
    const ChildResult result = Run([&]() -> std::string {
        Program host({TAVRIN_GTK4_TEST_HOST, TAVRIN_BUNDLE_DIR, signal});
        CHILD_CHECK(host.Started());
        if (ShownWindow("GTK 4 host").empty()) return "GTK 4 shows no window: " + host.Output();
        const std::string info = ShownWindow(kInfoTitle);
        if (info.empty()) return "no information window: " + host.Output();
        RequestClose(info);
        CHILD_CHECK(PumpUntil([] {}, [] { return MappedWindowsTitled(kInfoTitle).empty(); }));
        CHILD_CHECK(Signal(signal));
        if (!host.Wait(kStepDeadline)) return "the host hung: " + host.Output();
        CHILD_CHECK(host.Status() == 0);
        CHILD_CHECK(host.Output().find("No desktop display") == std::string::npos);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// The X server killed under the information window. In the GTK host the
// host's own handlers stay in charge and end it as GTK ends any program
// whose display went away (status 1); the reference host, where the bundle
// opened the display, ends with status 1 too. Neither spins nor crashes:
// the host and its helper are measured from the moment the window showed
// until the host ended, a second with the window up, then the display's end.
TEST_F(DesktopGtkHost, TheInformationWindowsHostEndsWhenTheDisplayGoesAway) {
    const struct {
        const char* name;
        std::vector<std::string> argv;
        const char* says;
    } cases[] = {
        {"GTK host", {TAVRIN_GTK_TEST_HOST, TAVRIN_BUNDLE_DIR, "info"}, "information window opened"},
        {"reference host",
         {TAVRIN_HOST_TOOL, "--bundle", TAVRIN_BUNDLE_DIR, "--info-window"},
         "tavrin-host: the display went away"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XvfbServer doomed;
        ASSERT_TRUE(doomed.Started()) << doomed.Why();
        const ChildResult result = Run([&]() -> std::string {
            setenv("DISPLAY", doomed.Name().c_str(), 1);
            Program host(c.argv);
            CHILD_CHECK(host.Started());
            CHILD_CHECK(PumpUntil([] {}, [] { return MappedWindowsTitled(kInfoTitle).size() == 1; }));
            ProcessorShare use(host.Pid());
            const auto sample = [&] { use.Sample(); };
            PumpFor(sample, 1000);
            doomed.Kill();
            if (!PumpUntil(sample, [&] { return host.Wait(0); })) return "it did not end: " + host.Output();
            if (host.Status() != 1) return "ended with status " + std::to_string(host.Status()) + ": " + host.Output();
            if (use.Spins()) return "it spins: its host and helper wanted " + use.Text();
            CHILD_CHECK(host.Output().find(c.says) != std::string::npos);
            return {};
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
}

}  // namespace
}  // namespace host
