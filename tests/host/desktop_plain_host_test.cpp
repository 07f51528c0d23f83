// Hosts without a toolkit on a real desktop: the reference host and the
// plain test host (GLib loaded by the host for its loop, nothing else), and
// the bundle loaded with dlopen in a child process. The display and the
// display helper are killed under their windows, panels and alerts, and the
// host's address space is read for toolkit libraries.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_support.h"
#include "effect_test_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace desktop_test;

const char* const kTitle = "Corvane Tavrin Pro for Mac";
const char* const kLoadFailed = "Couldn't load preset";

// The running display helper of this process, or -1.
pid_t HelperPid() {
    const std::vector<pid_t> helpers = ChildrenOf(getpid(), "TavrinProUI");
    return helpers.size() == 1 ? helpers[0] : -1;
}

// The id of the one mapped window titled `title`, waited for; empty when it
// does not show. These hosts have no loop to turn meanwhile.
std::string Shown(const std::string& title) { return WaitForWindow(title, NoLoop); }

// Focuses the window titled `title` once it shows and runs the xdotool
// commands in it ("type" takes every word after it, so it comes last).
bool TypeInto(const std::string& title, std::vector<std::string> commands) {
    const std::string id = Shown(title);
    if (id.empty()) return false;
    std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", id, "sleep", "0.4"};
    argv.insert(argv.end(), commands.begin(), commands.end());
    RunTool(argv);
    return true;
}

// Slot 5: Load(parent, library, effect, preset, name); 0 when a preset was read.
int LoadPreset(IEffectLibrary* library) {
    ComPtr<IPresetSaver> saver(library->GetPresetSaver());
    CEffectPreset preset{};
    return CallSlot<int>(saver.Get(), 5, static_cast<OpaqueWindowPtr*>(nullptr), library, 0u, &preset,
                         static_cast<char*>(nullptr));
}

// A home folder of the test's own holding a file of the presets' type that
// is no preset, so loading it raises an alert.
class DesktopPlainHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
        std::string root = (fs::temp_directory_path() / "tavrin-plain-XXXXXX").string();
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        m_Root = root;
        fs::create_directories(Home());
        std::ofstream(Home() / "bad.fxpunka", std::ios::binary) << "not a preset\n";
    }
    void TearDown() override {
        std::error_code error;
        if (!m_Root.empty()) fs::remove_all(m_Root, error);
    }
    fs::path Home() const { return m_Root / "home"; }

    fs::path m_Root;
};

}  // namespace

// The X server killed under the information window of the reference host,
// which pumps GLib's default main context: every run ends with status 1 and
// says the display went away, none aborts, none spins. Runs go four at a
// time, each on a server of its own killed a little later than the last.
// Each host and its helper are measured from the moment all windows showed
// (start-up over) until the host ended: a second with the window up, then
// the display's end.
TEST_F(DesktopPlainHost, TheReferenceHostEndsEveryTimeTheDisplayGoesAway) {
    constexpr int kRuns = 20, kBatch = 4;
    for (int batch = 0; batch < kRuns / kBatch; ++batch) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        const ChildResult result = RunInChild(
            [&]() -> std::string {
                std::unique_ptr<XvfbServer> servers[kBatch];
                std::unique_ptr<Program> hosts[kBatch];
                for (int i = 0; i < kBatch; ++i) {
                    servers[i] = std::make_unique<XvfbServer>();
                    if (!servers[i]->Started()) return "no private X server: " + servers[i]->Why();
                    setenv("DISPLAY", servers[i]->Name().c_str(), 1);
                    hosts[i] = std::make_unique<Program>(
                        std::vector<std::string>{TAVRIN_HOST_TOOL, "--bundle", TAVRIN_BUNDLE_DIR, "--info-window"});
                    CHILD_CHECK(hosts[i]->Started());
                }
                for (int i = 0; i < kBatch; ++i) {
                    setenv("DISPLAY", servers[i]->Name().c_str(), 1);
                    if (Shown(kTitle).empty())
                        return "run " + std::to_string(i) + " showed no window: " + hosts[i]->Output();
                }
                std::vector<ProcessorShare> use;
                for (int i = 0; i < kBatch; ++i) use.emplace_back(hosts[i]->Pid());
                const auto sample = [&] {
                    for (ProcessorShare& u : use) u.Sample();
                };
                PumpFor(sample, 1000);
                for (int i = 0; i < kBatch; ++i) {
                    PumpFor(sample, 150 * i);
                    servers[i]->Kill();
                }
                for (int i = 0; i < kBatch; ++i) {
                    const std::string run = "run " + std::to_string(i);
                    if (!PumpUntil(
                            sample, [&] { return hosts[i]->Wait(0); }, kStepDeadline))
                        return run + " did not end: " + hosts[i]->Output();
                    const std::string output = hosts[i]->Output();
                    if (hosts[i]->Status() != 1)
                        return run + " ended with status " + std::to_string(hosts[i]->Status()) + ": " + output;
                    if (output.find("tavrin-host: the display went away") == std::string::npos)
                        return run + " did not say the display went away: " + output;
                    if (use[i].Spins()) return run + " spins: its host and helper wanted " + use[i].Text();
                }
                return {};
            },
            120);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
}

// A plain host that showed the information window, an open panel and an
// alert (the chosen file is no preset) has none of GTK, GDK, Xlib or xcb in
// its address space: they live in the display helper.
TEST_F(DesktopPlainHost, MapsNoToolkitAfterAWindowAPanelAndAnAlert) {
    XvfbServer server;
    if (!server.Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << server.Why();
    const ChildResult result = RunInChild([&]() -> std::string {
        setenv("DISPLAY", server.Name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        Program plain({TAVRIN_PLAIN_TEST_HOST, TAVRIN_BUNDLE_DIR, Home().string()});
        CHILD_CHECK(plain.Started());
        CHILD_CHECK(!Shown(kTitle).empty());
        CHILD_CHECK(TypeInto("Open", {"key", "ctrl+l", "type", "--delay", "20", "bad.fxpunka"}));
        CHILD_CHECK(TypeInto("Open", {"key", "Return"}));
        CHILD_CHECK(TypeInto(kLoadFailed, {"key", "Return"}));
        CHILD_CHECK(plain.Wait(kStepDeadline));
        const std::string output = plain.Output();
        if (plain.Status() != 0) return "ended with status " + std::to_string(plain.Status()) + ":\n" + output;
        CHILD_CHECK(output.find("information window shown") != std::string::npos);
        CHILD_CHECK(output.find("load answered 1") != std::string::npos);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// The display helper killed (SIGKILL) under an open panel, then under an
// alert, in a host that loaded the bundle with dlopen: each call returns at
// once with its headless answer, and the next request starts a new helper
// whose panel shows.
TEST_F(DesktopPlainHost, AKilledHelperAnswersAtOnceAndTheNextRequestShows) {
    XvfbServer server;
    if (!server.Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << server.Why();
    const ChildResult result = RunInChild([&]() -> std::string {
        setenv("DISPLAY", server.Name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("HOME", Home().c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        Plugin plugin;
        CHILD_CHECK(plugin.Load(TAVRIN_BUNDLE_DIR));
        using Clock = std::chrono::steady_clock;
        const struct {
            const char* name;
            std::vector<std::vector<std::string>> steps;  // typed into the panel first
            const char* killedUnder;                      // the window open when the helper is killed
        } cases[] = {
            {"panel", {}, "Open"},
            {"alert", {{"key", "ctrl+l", "type", "--delay", "20", "bad.fxpunka"}, {"key", "Return"}}, kLoadFailed},
        };
        std::vector<pid_t> killed;
        for (const auto& c : cases) {
            Clock::time_point killedAt{};
            bool seen = false;
            std::thread person([&] {
                for (const auto& step : c.steps) TypeInto("Open", step);
                seen = !Shown(c.killedUnder).empty();
                const pid_t helper = HelperPid();
                if (!seen || helper <= 0) return;
                killed.push_back(helper);
                killedAt = Clock::now();
                kill(helper, SIGKILL);
            });
            const int answer = LoadPreset(plugin.Library());
            const Clock::time_point returnedAt = Clock::now();
            person.join();
            if (!seen) return std::string(c.name) + ": never showed";
            CHILD_CHECK(killedAt != Clock::time_point{});
            CHILD_CHECK(answer == 1);
            // Nothing to wait for once the helper is gone.
            if (returnedAt - killedAt > std::chrono::milliseconds(kAtOnceDeadline))
                return std::string(c.name) + ": returned late";
        }
        CHILD_CHECK(killed.size() == 2 && killed[0] != killed[1]);

        // Two helpers in a row ended soon after their requests, so the next
        // start waits out a back-off of a second (a helper that dies on every
        // request is not restarted without end); after it the next request
        // starts a new helper, whose panel shows and answers.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        bool shown = false;
        std::thread person([&] { shown = TypeInto("Open", {"key", "Escape"}); });
        const int answer = LoadPreset(plugin.Library());
        person.join();
        CHILD_CHECK(shown);
        CHILD_CHECK(answer == 1);
        const pid_t helper = HelperPid();
        CHILD_CHECK(helper > 0 && helper != killed[1]);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
    const std::string& err = result.err;
    EXPECT_EQ(Count(err, "The desktop display ended, windows stay headless: the display helper was ended by signal 9"),
              2)
        << err;
    EXPECT_EQ(Count(err, "[open panel, no display: cancelled]"), 1) << err;
    EXPECT_EQ(Count(err, std::string("[alert, no display: no answer] ") + kLoadFailed), 1) << err;
}

}  // namespace host
