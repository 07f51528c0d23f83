// The bundle in a GTK host of its own (tests/gtk_host) and in the reference
// host, on a private X server: a worker thread's assertion report while the
// host runs gtk_main, and the X server going away under the information
// window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop/desktop_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace desktop_test;

#define CHILD_CHECK(condition) \
    if (!(condition)) return std::string("failed: " #condition " at line ") + std::to_string(__LINE__)

// Whether a window with any title is on the screen within `milliseconds`.
bool AnyWindowShown(int milliseconds) {
    return PumpUntil([] {},
                     [] {
                         return !RunTool({"xdotool", "search", "--onlyvisible", "--name", "."}).empty();
                     },
                     milliseconds);
}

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

// A render thread's assertion while the host's main thread runs gtk_main:
// the alert is put to the person through the host's loop, Return answers
// Ignore, and the render thread goes on.
TEST_F(DesktopGtkHost, AWorkerThreadsAlertIsAnsweredThroughTheHostsLoop) {
    const ChildResult result = Run([]() -> std::string {
        Program host({TAVRIN_GTK_TEST_HOST, TAVRIN_BUNDLE_DIR, "assert"});
        CHILD_CHECK(host.Started());
        CHILD_CHECK(AnyWindowShown(10000));
        RunTool({"xdotool", "search", "--onlyvisible", "--name", ".", "windowfocus", "--sync", "sleep", "0.3", "key",
                 "Return"});
        CHILD_CHECK(host.Wait(10000));
        CHILD_CHECK(host.Status() == 0);
        const std::string output = host.Output();
        CHILD_CHECK(output.find("worker returned: refused") != std::string::npos);
        CHILD_CHECK(output.find("no display: no answer") == std::string::npos);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// The same while the main thread waits for the render thread instead of
// running its loop: nobody can take the alert, which is answered headless
// after a short wait, and neither thread hangs.
TEST_F(DesktopGtkHost, AWorkerThreadsAlertIsAnsweredHeadlessWhenTheLoopIsBlocked) {
    const ChildResult result = Run([]() -> std::string {
        Program host({TAVRIN_GTK_TEST_HOST, TAVRIN_BUNDLE_DIR, "blocked"});
        CHILD_CHECK(host.Started());
        CHILD_CHECK(host.Wait(15000));
        CHILD_CHECK(host.Status() == 0);
        const std::string output = host.Output();
        CHILD_CHECK(output.find("[alert, no display: no answer] Assertion failed") != std::string::npos);
        CHILD_CHECK(output.find("worker returned: refused") != std::string::npos);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// The X server killed under the information window. In the GTK host the
// host's own handlers stay in charge and end it as GTK ends any program
// whose display went away (status 1); the reference host, where the bundle
// opened the display, ends with status 1 too. Neither spins nor crashes.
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
            CHILD_CHECK(
                PumpUntil([] {}, [] { return MappedWindowsTitled("Corvane Tavrin Pro for Mac").size() == 1; }, 10000));
            doomed.Kill();
            CHILD_CHECK(host.Wait(5000));
            if (host.Status() != 1) return "ended with status " + std::to_string(host.Status()) + ": " + host.Output();
            CHILD_CHECK(host.CpuSeconds() < 4.0);
            CHILD_CHECK(host.Output().find(c.says) != std::string::npos);
            return {};
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
}

}  // namespace
}  // namespace host
