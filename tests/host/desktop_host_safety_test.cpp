// Hosts of the kinds that meet the display at its edges, each a real host
// program loading the built bundle: a daemon that closed its standard
// descriptors, a host without a GLib loop, a GTK host whose display helper
// stopped answering, hosts that exit or fork while their threads wait, a
// host that reaches the bundle's library through a symbolic link, and render
// threads that report assertions right after the X server went away. The
// windows are found and answered on a private X server with a window
// manager; where a display adds nothing, the bundle runs with the stand-in
// display helper (tests/fake_helper) in place of its own.
//
// Time limits: a hang is a deadline many times what the step takes on an
// idle machine; a spin is the share of a core a host used over a window
// after the event.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assertion_report.h"
#include "desktop/desktop_support.h"
#include "plugin.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace desktop_test;

const char* const kInfoTitle = "Corvane Tavrin Pro for Mac";
const char* const kAlertTitle = "Assertion failed";
const char* const kHelperName = "TavrinProUI";

// ---- Processes ----------------------------------------------------------

// The one running display helper of `host`, waited for; -1 when there is
// none (or several).
pid_t HelperOf(pid_t host, int milliseconds = 5000) {
    std::vector<pid_t> helpers;
    PumpUntil([] {}, [&] { return (helpers = ChildrenOf(host, kHelperName)).size() == 1; }, milliseconds);
    return helpers.size() == 1 ? helpers[0] : -1;
}

// Ends a stopped or stray process of the test's own at the end of a scope.
class KillAtEnd {
public:
    ~KillAtEnd() {
        for (pid_t pid : m_Pids)
            if (Running(pid)) kill(pid, SIGKILL);
    }
    void Add(pid_t pid) { m_Pids.push_back(pid); }

private:
    std::vector<pid_t> m_Pids;
};

// ---- The desktop, as a person uses it ----------------------------------

// The id of the one mapped window titled `title`, waited for; empty when it
// does not show.
std::string Shown(const std::string& title, int milliseconds = 15000) {
    return WaitForWindow(title, NoLoop, milliseconds);
}

// Gives window `id` the focus and presses `key`, as a person at the keyboard.
void Press(const std::string& id, const std::string& key) {
    RunTool({"xdotool", "windowactivate", "--sync", id, "sleep", "0.3", "key", key});
}

bool Gone(const std::string& title, int milliseconds = 10000) {
    return WaitFor([&] { return MappedWindowsTitled(title).empty(); }, milliseconds);
}

bool OutputShows(const Program& program, const std::string& text, int milliseconds) {
    return WaitFor([&] { return program.Output().find(text) != std::string::npos; }, milliseconds);
}

// ---- A scenario host (tests/plain_host) and its folder -------------------

// The folder a scenario host reports into and waits on.
class HostFolder {
public:
    HostFolder() {
        std::string path = (fs::temp_directory_path() / "tavrin-host-steps-XXXXXX").string();
        if (mkdtemp(path.data()) != nullptr) m_Path = path;
    }
    ~HostFolder() {
        std::error_code error;
        if (!m_Path.empty()) fs::remove_all(m_Path, error);
    }
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;

    const std::string& Path() const { return m_Path; }
    // Lets the host take its step `name`.
    void Go(const std::string& name) const { std::ofstream(m_Path + "/" + name).put('\n'); }
    std::string Report() const {
        std::ifstream file(m_Path + "/report");
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    bool Reports(const std::string& text, int milliseconds) const {
        return WaitFor([&] { return Report().find(text) != std::string::npos; }, milliseconds);
    }
    // The host's process id, from its first line.
    pid_t Host(int milliseconds = 10000) const {
        int pid = -1;
        WaitFor([&] { return std::sscanf(Report().c_str(), "host %d", &pid) == 1; }, milliseconds);
        return pid;
    }

private:
    std::string m_Path;
};

// The plain test host running `scenario` with `argument`, reporting into
// `folder`, on the bundle at `bundle`.
std::unique_ptr<Program> ScenarioHost(const std::string& scenario, const HostFolder& folder,
                                      const std::string& argument = "", const std::string& bundle = TAVRIN_BUNDLE_DIR) {
    std::vector<std::string> argv = {TAVRIN_PLAIN_TEST_HOST, scenario, bundle, folder.Path()};
    if (!argument.empty()) argv.push_back(argument);
    return std::make_unique<Program>(argv);
}

// What a failed step says: the step, the host's report and its output.
std::string Failed(const std::string& step, const HostFolder& folder, const Program& host) {
    return step + "\n--- host report:\n" + folder.Report() + "--- host output:\n" + host.Output();
}

// Waits until the scenario host reports its information window and the
// window is mapped; empty, or what failed.
std::string InformationWindowShown(const HostFolder& folder, const Program& host) {
    if (folder.Reports("information window on the screen", 30000) && !Shown(kInfoTitle).empty()) return {};
    return Failed("the information window did not show", folder, host);
}

// Lets the host take its step "end"; empty once it ended with status 0
// within `milliseconds`, or what failed.
std::string EndedWell(const HostFolder& folder, Program& host, int milliseconds) {
    folder.Go("end");
    if (!host.Wait(milliseconds)) return Failed("the host did not end", folder, host);
    if (host.Status() != 0) return Failed("the host ended with status " + std::to_string(host.Status()), folder, host);
    return {};
}

// A settings folder and home of the test's own, made before the host runs.
class DesktopHostSafety : public ::testing::Test {
protected:
    void SetUp() override {
        std::string root = (fs::temp_directory_path() / "tavrin-safety-XXXXXX").string();
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        m_Root = root;
    }
    void TearDown() override {
        std::error_code error;
        if (!m_Root.empty()) fs::remove_all(m_Root, error);
    }

    // In a child: the environment a host of the test runs in, on `display`.
    void HostEnvironment(const std::string& display) const {
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("HOME", m_Root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_Root.c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
    }

    // A copy of the built bundle whose display helper is the stand-in.
    std::string StandInBundle() const {
        const fs::path bundle = m_Root / "TavrinPro.bundle";
        if (!fs::exists(bundle)) {
            fs::copy(TAVRIN_BUNDLE_DIR, bundle, fs::copy_options::recursive);
            fs::copy_file(TAVRIN_FAKE_HELPER, bundle / "Contents/Linux/TavrinProUI",
                          fs::copy_options::overwrite_existing);
        }
        return bundle.string();
    }

    // In a child: hosts that end with threads still running, or leave
    // objects to the end of the process, are not checked for leaks.
    static void NoLeakCheck() {
        const char* options = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(options != nullptr ? options : "") + ":detect_leaks=0").c_str(), 1);
    }

    fs::path m_Root;
};

// The desktop tests need the plain build and an X server of their own.
#define SKIP_WITHOUT_THE_PLAIN_BUILD() \
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why
#define SKIP_WITHOUT(server) \
    if (!(server).Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << (server).Why()

}  // namespace

// A daemon that closed some of descriptors 0, 1 and 2 before it loaded the
// bundle: the information window shows; the host's own lines on standard
// output and error and the assertion text the bundle prints reach nothing
// of the display's, so both alerts show and answer to Return while the
// window stays up; the host ends with status 0 (no SIGPIPE).
TEST_F(DesktopHostSafety, AHostThatClosedStandardDescriptorsKeepsItsWindowAndAlerts) {
    SKIP_WITHOUT_THE_PLAIN_BUILD();
    for (const std::string closed : {"2", "1", "0,1", "0,1,2"}) {
        SCOPED_TRACE("closed " + closed);
        XvfbServer server;
        SKIP_WITHOUT(server);
        const ChildResult result = RunInChild(
            [&]() -> std::string {
                HostEnvironment(server.Name());
                HostFolder folder;
                const auto plain = ScenarioHost("closed-fds", folder, closed);
                if (std::string why = InformationWindowShown(folder, *plain); !why.empty()) return why;

                for (const std::string round : {"1", "2"}) {
                    folder.Go("go-" + round);
                    const std::string alert = Shown(kAlertTitle);
                    if (alert.empty()) return Failed("alert " + round + " did not show", folder, *plain);
                    Press(alert, "Return");
                    if (!folder.Reports("alert " + round + " returned", 15000))
                        return Failed("alert " + round + " answered with Return did not return", folder, *plain);
                    if (!Gone(kAlertTitle)) return "alert " + round + " stayed on the screen";
                    if (MappedWindowsTitled(kInfoTitle).size() != 1)
                        return Failed("the information window went away by alert " + round, folder, *plain);
                }
                if (std::string why = EndedWell(folder, *plain, 15000); !why.empty()) return why;
                return {};
            },
            150);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
}

// A host whose frame timer sends SIGALRM every 5 ms, its handler set
// without SA_RESTART, so every wait in the library is interrupted over and
// over: an alert still waits for its person and answers to Return, an
// alert whose helper is killed under it returns at once, and the host ends
// with status 0.
TEST_F(DesktopHostSafety, AHostWithAFastTimerSignalGetsItsAlertsAnswered) {
    SKIP_WITHOUT_THE_PLAIN_BUILD();
    XvfbServer server;
    SKIP_WITHOUT(server);
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            HostEnvironment(server.Name());
            HostFolder folder;
            const auto plain = ScenarioHost("timer", folder);
            if (std::string why = InformationWindowShown(folder, *plain); !why.empty()) return why;

            folder.Go("go-1");
            std::string alert = Shown(kAlertTitle);
            if (alert.empty()) return Failed("alert 1 did not show", folder, *plain);
            // Signals end no wait for a person's answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            if (folder.Report().find("alert 1 returned") != std::string::npos)
                return Failed("alert 1 returned before it was answered", folder, *plain);
            Press(alert, "Return");
            if (!folder.Reports("alert 1 returned", kStepDeadline))
                return Failed("alert 1 answered with Return did not return", folder, *plain);

            folder.Go("go-2");
            alert = Shown(kAlertTitle);
            if (alert.empty()) return Failed("alert 2 did not show", folder, *plain);
            const pid_t helper = HelperOf(folder.Host());
            CHILD_CHECK(helper > 0);
            kill(helper, SIGKILL);
            if (!folder.Reports("alert 2 returned", kAtOnceDeadline))
                return Failed("alert 2 did not return when its helper was killed", folder, *plain);

            if (std::string why = EndedWell(folder, *plain, kStepDeadline); !why.empty()) return why;
            int signals = 0;
            const std::string report = folder.Report();
            const std::size_t at = report.find(" timer signals");
            if (at != std::string::npos) signals = std::atoi(report.c_str() + report.rfind('\n', at) + 1);
            if (signals < 100) return Failed("the timer did not run", folder, *plain);
            return {};
        },
        150);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// The display helper's descriptors in a host that closed some of 0, 1 and 2
// before it loaded the bundle (the stand-in helper, which keeps what it was
// started with): /dev/null as 0 and 1, the host's standard error as 2, or
// /dev/null where the host closed it, and its socket as 3.
TEST_F(DesktopHostSafety, TheHelperGetsSoundStandardDescriptorsWhateverTheHostClosed) {
    const std::string bundle = StandInBundle();
    for (const std::string closed : {"2", "1", "0,1", "0,1,2"}) {
        SCOPED_TRACE("closed " + closed);
        const ChildResult result = RunInChild([&]() -> std::string {
            HostEnvironment(":stand-in");
            NoLeakCheck();
            setenv("TAVRIN_FAKE_HELPER", "quiet", 1);
            HostFolder folder;
            const auto plain = ScenarioHost("closed-fds", folder, closed, bundle);
            if (!folder.Reports("information window on the screen", 30000))
                return Failed("the information window is not on the screen", folder, *plain);
            const pid_t host = folder.Host();
            const pid_t helper = HelperOf(host);
            CHILD_CHECK(helper > 0);
            const std::string error = closed.find('2') == std::string::npos ? DescriptorTarget(host, 2) : "/dev/null";
            const std::string fds = DescriptorTarget(helper, 0) + " " + DescriptorTarget(helper, 1) + " " +
                                    DescriptorTarget(helper, 2) + " " + DescriptorTarget(helper, 3).substr(0, 7);
            if (fds != "/dev/null /dev/null " + error + " socket:")
                return "the helper's descriptors 0 to 3 are \"" + fds + "\"; 2 should be " + error;
            return {};
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
}

// The display helper stopped (SIGSTOP) under the information window of a
// GTK host, as a hung display or a remote X server gone silent: the host's
// loop asks for the window 100 times and every call returns; an
// assertion's alert then gets its headless answer once the helper has not
// answered for the hang figure (10 s), without spinning meanwhile; the
// stopped helper is ended, and the window opened after that shows through a
// new helper.
TEST_F(DesktopHostSafety, AStoppedHelperHoldsNoThreadOfAGtkHost) {
    SKIP_WITHOUT_THE_PLAIN_BUILD();
    XvfbServer server;
    SKIP_WITHOUT(server);
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            HostEnvironment(server.Name());
            const std::string signal = (m_Root / "stopped").string();
            Program gtk({TAVRIN_GTK_TEST_HOST, TAVRIN_BUNDLE_DIR, "stopped", signal});
            if (Shown(kInfoTitle, 20000).empty()) return "the information window did not show: " + gtk.Output();
            const std::vector<pid_t> hosts = ChildrenOf(getpid(), "tavrin-gtk-test-host");
            CHILD_CHECK(hosts.size() == 1);
            const pid_t stopped = HelperOf(hosts[0]);
            CHILD_CHECK(stopped > 0);
            KillAtEnd cleanup;
            cleanup.Add(stopped);
            kill(stopped, SIGSTOP);
            std::ofstream(signal).put('\n');

            // The calls take milliseconds each with a helper that answers.
            if (!OutputShows(gtk, "100 information windows asked", 30000))
                return "the host's loop was held by a stopped helper while it asked for the information window: " +
                       gtk.Output();
            // Ten seconds of silence make the helper hung.
            if (!OutputShows(gtk, "alert returned after", 90000))
                return "an alert on a stopped helper never returned: " + gtk.Output();
            const std::string output = gtk.Output();
            double took = 0, share = 1;
            CHILD_CHECK(std::sscanf(output.c_str() + output.find("alert returned after"),
                                    "alert returned after %lf s, using %lf of a core", &took, &share) == 2);
            if (took < 9.5) return "the alert gave up on the helper before the hang figure: " + output;
            if (share > 0.2) return "the host spun while its alert waited on a stopped helper: " + output;
            if (output.find("[alert, no display: no answer] Assertion failed") == std::string::npos ||
                output.find("the display helper stopped answering for 10 s") == std::string::npos)
                return "the alert's headless answer or the hang's line is missing: " + output;
            if (!WaitFor([&] { return !Running(stopped); }, 5000)) return "the stopped helper was not ended";

            const std::string shown = Shown(kInfoTitle, 20000);
            if (shown.empty()) return "the information window did not show again: " + gtk.Output();
            const pid_t helper = HelperOf(hosts[0]);
            CHILD_CHECK(helper > 0 && helper != stopped);
            std::ofstream(signal + ".end").put('\n');
            if (!gtk.Wait(15000) || gtk.Status() != 0) return "the host did not end well: " + gtk.Output();
            return {};
        },
        240);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// A host without a GLib loop, whose display helper was killed between two
// requests (nobody read its end): the next request notices, starts a new
// helper and is served by it. The information window asked again shows in
// a new helper; an alert asked shows and waits for its answer.
TEST_F(DesktopHostSafety, AHelperKilledBetweenRequestsIsReplacedInAHostWithoutALoop) {
    SKIP_WITHOUT_THE_PLAIN_BUILD();
    for (const std::string next : {"info", "alert"}) {
        SCOPED_TRACE("next request: " + next);
        XvfbServer server;
        SKIP_WITHOUT(server);
        const ChildResult result = RunInChild(
            [&]() -> std::string {
                HostEnvironment(server.Name());
                HostFolder folder;
                const auto plain = ScenarioHost("no-loop", folder, next);
                if (std::string why = InformationWindowShown(folder, *plain); !why.empty()) return why;
                const pid_t host = folder.Host();
                const pid_t killed = HelperOf(host);
                CHILD_CHECK(killed > 0);
                kill(killed, SIGKILL);
                if (!Gone(kInfoTitle)) return "the killed helper's window stayed";

                folder.Go("go-1");
                if (next == "info") {
                    if (!folder.Reports("information window asked again", 15000))
                        return Failed("the request did not return", folder, *plain);
                    if (Shown(kInfoTitle).empty())
                        return Failed("the information window did not show after the helper was killed", folder,
                                      *plain);
                } else {
                    const std::string alert = Shown(kAlertTitle);
                    if (alert.empty())
                        return Failed("the alert did not show after the helper was killed", folder, *plain);
                    if (folder.Report().find("alert returned") != std::string::npos)
                        return Failed("the alert returned before it was answered", folder, *plain);
                    Press(alert, "Return");
                    if (!folder.Reports("alert returned", 15000))
                        return Failed("the alert answered with Return did not return", folder, *plain);
                }
                const pid_t helper = HelperOf(host);
                CHILD_CHECK(helper > 0 && helper != killed);
                if (std::string why = EndedWell(folder, *plain, 15000); !why.empty()) return why;
                return {};
            },
            120);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
}

// A host that calls exit(0) while its render threads, one per core of a
// large machine (32), wait in alerts the stand-in helper never answers, run
// 20 times, four hosts at a time: every run ends with status 0 within
// seconds.
TEST_F(DesktopHostSafety, AHostExitsWhileItsThreadsWaitInAlerts) {
    const std::string bundle = StandInBundle();
    constexpr int kRuns = 20, kAtOnce = 4;
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            HostEnvironment(":stand-in");
            NoLeakCheck();
            setenv("TAVRIN_FAKE_HELPER", "silent-alerts", 1);
            for (int batch = 0; batch < kRuns / kAtOnce; ++batch) {
                std::unique_ptr<HostFolder> folders[kAtOnce];
                std::unique_ptr<Program> hosts[kAtOnce];
                for (int i = 0; i < kAtOnce; ++i) {
                    folders[i] = std::make_unique<HostFolder>();
                    hosts[i] = ScenarioHost("exit-waiting", *folders[i], "32", bundle);
                }
                for (int i = 0; i < kAtOnce; ++i) {
                    const std::string run = "run " + std::to_string(batch * kAtOnce + i) + ": ";
                    // Exit takes a few milliseconds, and up to a second to end the helper.
                    if (!hosts[i]->Wait(30000)) return Failed(run + "did not end", *folders[i], *hosts[i]);
                    if (hosts[i]->Status() != 0 ||
                        folders[i]->Report().find("exiting with 32 threads in alerts") == std::string::npos)
                        return Failed(run + "ended with status " + std::to_string(hosts[i]->Status()), *folders[i],
                                      *hosts[i]);
                }
            }
            return {};
        },
        240);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// A host whose global object joins its worker threads after main returned,
// while one of them waits in an alert the stand-in never answers: the exit
// releases the alert, so the join returns and the host ends with status 0.
TEST_F(DesktopHostSafety, AHostJoiningAThreadInAnAlertFromAGlobalDestructorEnds) {
    const std::string bundle = StandInBundle();
    const ChildResult result = RunInChild([&]() -> std::string {
        HostEnvironment(":stand-in");
        NoLeakCheck();
        setenv("TAVRIN_FAKE_HELPER", "silent-alerts", 1);
        HostFolder folder;
        const auto plain = ScenarioHost("exit-join", folder, "", bundle);
        // Exit ends the helper within a second.
        if (!plain->Wait(kStepDeadline)) return Failed("the host did not end", folder, *plain);
        if (plain->Status() != 0 || folder.Report().find("joined at exit") == std::string::npos)
            return Failed("the host ended with status " + std::to_string(plain->Status()), folder, *plain);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// A host with a GLib loop closes the bundle's library while the loop turns
// and the helper keeps sending: the library stays mapped, so the watches the
// loop holds keep their code, and the host turns its loop on and ends with
// status 0.
TEST_F(DesktopHostSafety, AHostThatUnloadsTheBundleWhileItsLoopTurnsLivesOn) {
    const std::string bundle = StandInBundle();
    const ChildResult result = RunInChild([&]() -> std::string {
        HostEnvironment(":stand-in");
        NoLeakCheck();
        setenv("TAVRIN_FAKE_HELPER", "chatty", 1);
        HostFolder folder;
        const auto plain = ScenarioHost("unload", folder, "", bundle);
        if (!plain->Wait(HangDeadline(2000))) return Failed("the host did not end", folder, *plain);
        if (plain->Status() != 0 || folder.Report().find("loop stopped") == std::string::npos)
            return Failed("the host ended with status " + std::to_string(plain->Status()) +
                              " (negative: the signal that ended it)",
                          folder, *plain);
        if (folder.Report().find("unloaded; the library is still mapped") == std::string::npos)
            return Failed("the library was unmapped while the host's loop held its watches", folder, *plain);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// The information window still alive when the process ends: a host's
// global object opens it again and releases the product services from its
// destructor, after exit began and the bundle's own objects are gone. The
// window destroyed and the one opened there reach a display that is still
// sound, and the host ends with status 0. Freed memory is filled
// (MALLOC_PERTURB_), so a destroyed display read afterwards does not pass
// unseen.
TEST_F(DesktopHostSafety, AWindowDestroyedAfterTheDisplayEndsTheHostCleanly) {
    const std::string bundle = StandInBundle();
    const ChildResult result = RunInChild([&]() -> std::string {
        HostEnvironment(":stand-in");
        NoLeakCheck();
        setenv("TAVRIN_FAKE_HELPER", "quiet", 1);
        setenv("MALLOC_PERTURB_", "165", 1);
        HostFolder folder;
        const auto plain = ScenarioHost("late-window", folder, "", bundle);
        if (!plain->Wait(30000)) return Failed("the host did not end", folder, *plain);
        if (folder.Report().find("returning from main") == std::string::npos)
            return Failed("the host did not get to its end", folder, *plain);
        if (plain->Status() != 0)
            return Failed("the host ended with status " + std::to_string(plain->Status()), folder, *plain);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// A host that forks a worker without exec while its information window is
// up, and is then killed: the helper ends and takes its window with it while
// the worker lives on.
TEST_F(DesktopHostSafety, AForkedWorkerDoesNotKeepAKilledHostsHelper) {
    SKIP_WITHOUT_THE_PLAIN_BUILD();
    XvfbServer server;
    SKIP_WITHOUT(server);
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            HostEnvironment(server.Name());
            HostFolder folder;
            const auto plain = ScenarioHost("fork-kill", folder);
            if (std::string why = InformationWindowShown(folder, *plain); !why.empty()) return why;
            const pid_t host = folder.Host();
            const pid_t helper = HelperOf(host);
            CHILD_CHECK(helper > 0);
            KillAtEnd cleanup;
            cleanup.Add(helper);
            int worker = -1;
            CHILD_CHECK(folder.Reports("worker ", 10000));
            const std::string report = folder.Report();
            CHILD_CHECK(std::sscanf(report.c_str() + report.find("worker "), "worker %d", &worker) == 1);
            cleanup.Add(worker);

            kill(host, SIGKILL);
            CHILD_CHECK(plain->Wait(10000));
            // The helper ends within milliseconds once its socket closes.
            if (!WaitFor([&] { return !Running(helper); }, 10000))
                return "the helper still runs 10 s after its host was killed, held by the host's worker";
            if (!Gone(kInfoTitle, 5000)) return "the killed host's window stayed";
            if (!Running(worker)) return "the worker did not live on";
            folder.Go("end");
            return {};
        },
        120);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// A host with an alert up forks a worker (no exec) that reports an
// assertion of its own: the worker's alert shows, and answering it releases
// the worker and leaves the host's alert waiting; answering the host's then
// releases the host.
TEST_F(DesktopHostSafety, AForkedWorkersAlertNeverTakesItsHostsAnswer) {
    SKIP_WITHOUT_THE_PLAIN_BUILD();
    XvfbServer server;
    SKIP_WITHOUT(server);
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            HostEnvironment(server.Name());
            HostFolder folder;
            const auto plain = ScenarioHost("fork-alert", folder);
            const std::string hostAlert = Shown(kAlertTitle, 30000);
            if (hostAlert.empty()) return Failed("the host's alert did not show", folder, *plain);
            KillAtEnd cleanup;
            cleanup.Add(HelperOf(folder.Host()));
            folder.Go("go-1");
            std::string workerAlert;
            WaitFor(
                [&] {
                    for (const std::string& id : MappedWindowsTitled(kAlertTitle))
                        if (id != hostAlert) workerAlert = id;
                    return !workerAlert.empty();
                },
                15000);
            if (workerAlert.empty()) return Failed("the worker's alert did not show", folder, *plain);
            int worker = -1;
            const std::string report = folder.Report();
            if (report.find("worker ") != std::string::npos)
                std::sscanf(report.c_str() + report.find("worker "), "worker %d", &worker);
            cleanup.Add(worker);

            Press(workerAlert, "Return");
            if (!folder.Reports("worker alert returned", 15000))
                return Failed("the worker's alert answered with Return did not release the worker", folder, *plain);
            if (folder.Report().find("parent alert returned") != std::string::npos)
                return Failed("the worker's answer released the host's alert", folder, *plain);
            Press(hostAlert, "Return");
            if (!folder.Reports("parent alert returned", 15000))
                return Failed("the host's alert answered with Return did not return", folder, *plain);
            if (std::string why = EndedWell(folder, *plain, 15000); !why.empty()) return why;
            return {};
        },
        120);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// A GLib host whose loop turns without pause (an idle source, as during
// playback) with the information window up forks 100 children from a worker
// thread, each calling exit(0): every child ends at once, whatever the loop
// held when it was forked. With the stand-in helper, and with the bundle's
// own on a private X server.
TEST_F(DesktopHostSafety, ChildrenForkedWhileTheLoopTurnsWithoutPauseExitPromptly) {
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "the bundle's helper on an X server" : "the stand-in helper");
        std::unique_ptr<XvfbServer> server;
        if (desktop) {
            if (SanitizerSkipReason() != nullptr) continue;
            server = std::make_unique<XvfbServer>();
            if (!server->Started()) {
                ADD_FAILURE() << "no private X server for the desktop tests: " << server->Why();
                continue;
            }
        }
        const std::string bundle = desktop ? std::string(TAVRIN_BUNDLE_DIR) : StandInBundle();
        const ChildResult result = RunInChild(
            [&]() -> std::string {
                HostEnvironment(desktop ? server->Name() : ":stand-in");
                NoLeakCheck();
                setenv("TAVRIN_FAKE_HELPER", "quiet", 1);
                HostFolder folder;
                const auto plain = ScenarioHost("fork-busy", folder, "100", bundle);
                if (!folder.Reports("children forked", 90000))
                    return Failed("the host did not report its children", folder, *plain);
                const std::string report = folder.Report();
                int forked = 0, hung = -1, failed = -1;
                CHILD_CHECK(std::sscanf(report.c_str() + report.rfind('\n', report.find(" children forked")) + 1,
                                        "%d children forked, %d hung, %d failed", &forked, &hung, &failed) == 3);
                if (forked != 100 || hung != 0 || failed != 0)
                    return Failed("children hung in exit() or ended badly", folder, *plain);
                if (!plain->Wait(30000) || plain->Status() != 0)
                    return Failed("the host did not end well", folder, *plain);
                return {};
            },
            180);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
}

// A host that loads the bundle's library through a symbolic link outside the
// bundle: the display helper is found beside the library's real file, so an
// alert shows and answers to Return.
TEST_F(DesktopHostSafety, ALibraryReachedThroughALinkStartsItsHelper) {
    SKIP_WITHOUT_THE_PLAIN_BUILD();
    XvfbServer server;
    SKIP_WITHOUT(server);
    const fs::path link = m_Root / "plugins" / "link.so";
    fs::create_directories(link.parent_path());
    fs::create_symlink(fs::path(TAVRIN_BUNDLE_DIR) / "Contents/Linux/TavrinPro.so", link);
    const ChildResult result = RunInChild([&]() -> std::string {
        HostEnvironment(server.Name());
        Plugin plugin;
        CHILD_CHECK(plugin.Load(link.string()));
        bool answered = false;
        std::thread person([&] {
            const std::string alert = Shown(kAlertTitle);
            if (alert.empty()) return;
            Press(alert, "Return");
            answered = true;
        });
        BlendIntoABrokenFrame(plugin.Library());
        person.join();
        if (!answered) return std::string("the alert did not show");
        return std::string();
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
    EXPECT_EQ(result.err.find("cannot start"), std::string::npos) << result.err;
}

// Hosts that meet the display helper with little to work with: a soft limit
// of 8 or 9 descriptors inherited by the helper, and a library loaded by a
// path relative to a folder the host has left since. Each host's assertion
// alert shows wholly on the screen, laid out as in a host without a limit,
// and reaches the host answered: the first by Return, the second by a click
// on its title bar's close button. No helper fails to start.
TEST_F(DesktopHostSafety, AHostsAlertsShowAndAnswerAtALowDescriptorLimitAndAfterARelativeLoad) {
    SKIP_WITHOUT_THE_PLAIN_BUILD();
    XvfbServer server;
    SKIP_WITHOUT(server);
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            HostEnvironment(server.Name());
            const struct {
                const char* scenario;
                const char* argument;
            } cases[] = {{"nofile", "1024"}, {"nofile", "8"}, {"nofile", "9"}, {"relative", ""}};
            Geometry usual;  // the alert's client area in the first host, which has descriptors enough
            for (const auto& c : cases) {
                const std::string host = std::string(c.scenario) + " " + c.argument + ": ";
                HostFolder folder;
                const auto plain = ScenarioHost(c.scenario, folder, c.argument);
                if (!folder.Reports("loaded ", 30000)) return Failed(host + "the bundle did not load", folder, *plain);
                for (const std::string round : {"1", "2"}) {
                    const std::string alertName = host + "alert " + round;
                    folder.Go("go-" + round);
                    const std::string alert = Shown(kAlertTitle);
                    if (alert.empty()) return Failed(alertName + " did not show", folder, *plain);
                    Geometry where;
                    CHILD_CHECK(WindowGeometry(alert, where));
                    const std::string place = std::to_string(where.width) + "x" + std::to_string(where.height) +
                                              " at " + std::to_string(where.x) + "," + std::to_string(where.y);
                    if (where.x < 0 || where.y < 0 || where.x + where.width > 1280 || where.y + where.height > 1024)
                        return Failed(alertName + " is off the screen: " + place, folder, *plain);
                    if (usual.width == 0) usual = where;
                    if (where.width != usual.width || where.height != usual.height)
                        return Failed(alertName + " is laid out as " + place + ", not as " +
                                          std::to_string(usual.width) + "x" + std::to_string(usual.height),
                                      folder, *plain);
                    if (round == "1") {
                        Press(alert, "Return");
                    } else {
                        CHILD_CHECK(ClickCloseButton(alert));
                    }
                    if (!folder.Reports("alert " + round + " returned", kStepDeadline))
                        return Failed(alertName + " was answered but did not return", folder, *plain);
                    if (!Gone(kAlertTitle)) return Failed(alertName + " stayed", folder, *plain);
                }
                if (std::string why = EndedWell(folder, *plain, kStepDeadline); !why.empty()) return host + why;
                if (plain->Output().find("cannot start") != std::string::npos)
                    return Failed(host + "a helper did not start", folder, *plain);
            }
            return {};
        },
        240);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// Four render threads of a host report assertions at the same moment right
// after the X server went away (the helper cannot open the display): every
// one gets its headless answer, and the host ends with status 0. 8 runs,
// four hosts at a time.
TEST_F(DesktopHostSafety, ThreadsAssertingAfterTheServerWentAwayEndWell) {
    SKIP_WITHOUT_THE_PLAIN_BUILD();
    XvfbServer server;
    SKIP_WITHOUT(server);
    server.Kill();
    constexpr int kRuns = 8, kAtOnce = 4;
    const ChildResult result = RunInChild(
        [&]() -> std::string {
            HostEnvironment(server.Name());
            for (int batch = 0; batch < kRuns / kAtOnce; ++batch) {
                std::unique_ptr<HostFolder> folders[kAtOnce];
                std::unique_ptr<Program> hosts[kAtOnce];
                for (int i = 0; i < kAtOnce; ++i) {
                    folders[i] = std::make_unique<HostFolder>();
                    hosts[i] = ScenarioHost("threads-assert", *folders[i], "4");
                }
                for (int i = 0; i < kAtOnce; ++i) {
                    const std::string run = "run " + std::to_string(batch * kAtOnce + i) + ": ";
                    if (!hosts[i]->Wait(30000)) return Failed(run + "did not end", *folders[i], *hosts[i]);
                    if (hosts[i]->Status() != 0 || folders[i]->Report().find("all 4 returned") == std::string::npos)
                        return Failed(run + "ended with status " + std::to_string(hosts[i]->Status()), *folders[i],
                                      *hosts[i]);
                }
            }
            return {};
        },
        240);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

}  // namespace host
