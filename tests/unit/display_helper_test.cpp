// The display helper (Contents/Linux/TavrinProUI) spoken to directly over
// its socket, on a private Xvfb with a window manager: what it answers, what
// the person's mouse and keys send back, what it does with malformed
// messages, and how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_support.h"
#include "platform/display_protocol.h"
#include "platform/window_description.h"
#include "platform/window_model.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace proto = platform::display_protocol;
using namespace desktop_test;
using proto::MessageType;

const std::string kHelper = std::string(TAVRIN_BINARY_DIR) + "/TavrinPro.bundle/Contents/Linux/TavrinProUI";

// The helper started as the library starts it: one end of a socket pair as
// descriptor 3, nothing else inherited, standard error kept in a file.
class Helper {
public:
    Helper() {
        char path[] = "/tmp/tavrin-helper-err-XXXXXX";
        const int err = mkostemp(path, O_CLOEXEC);
        m_ErrPath = path;
        int pair[2];
        if (err < 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
        m_Fd = pair[0];
        fcntl(m_Fd, F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard error first: the file may be descriptor 3 here.
        posix_spawn_file_actions_adddup2(&actions, err, 2);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        std::string program = kHelper, flag = "--socket", fd = "3";
        char* argv[] = {program.data(), flag.data(), fd.data(), nullptr};
        if (posix_spawn(&m_Pid, kHelper.c_str(), &actions, nullptr, argv, environ) != 0) m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pair[1]);
        close(err);
    }
    ~Helper() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        if (m_Fd >= 0) close(m_Fd);
        unlink(m_ErrPath.c_str());
    }

    bool SendBytes(const std::string& bytes) {
        return send(m_Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    bool Send(const proto::Message& message) { return SendBytes(proto::Encode(message)); }

    // The next message, within `milliseconds`; false when none came whole.
    bool Receive(proto::Message& message, int milliseconds = kStepDeadline) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            std::string why;
            const auto result = m_Reader.Next(message, why);
            if (result == proto::MessageReader::Result::Message) return true;
            if (result != proto::MessageReader::Result::NeedMore) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_Fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = read(m_Fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            m_Reader.Append(buffer, std::size_t(n));
        }
    }
    // The next message, which must be of `type` and for `id`.
    bool Expect(MessageType type, uint32_t id, proto::Message* out = nullptr, int milliseconds = kStepDeadline) {
        proto::Message message;
        if (!Receive(message, milliseconds) || message.type != type || message.id != id) return false;
        if (out != nullptr) *out = message;
        return true;
    }
    // Sends Sync and waits for its answer: everything sent before was handled.
    bool Synced(uint32_t id = 999) {
        proto::Message sync;
        sync.type = MessageType::Sync;
        sync.id = id;
        return Send(sync) && Expect(MessageType::Synced, id);
    }

    void CloseSocket() {
        close(m_Fd);
        m_Fd = -1;
    }
    // Waits up to `milliseconds` for the helper to end: its exit status, or
    // -signal; -1000 while it runs on.
    int Ended(int milliseconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (m_Pid > 0) {
            int status = 0;
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Pid = -1;
                m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1000;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_Status;
    }
    bool Started() const { return m_Pid > 0; }
    std::string Err() const {
        std::ifstream in(m_ErrPath);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    pid_t m_Pid = -1;
    int m_Fd = -1;
    int m_Status = -1000;
    std::string m_ErrPath;
    proto::MessageReader m_Reader;
};

// How many lines of `text` hold `part`; and whether every line is the helper's.
int LinesWith(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
    return count;
}
bool AllLinesPrefixed(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        if (text.compare(start, 13, "TavrinProUI: ") != 0) return false;
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) return false;
        start = end + 1;
    }
    return true;
}

// The information window's layout, as the library sends it.
proto::WindowModel InfoWindow(std::unique_ptr<platform::Window>& window) {
    window = platform::LoadWindowDescription(std::string(TAVRIN_SOURCE_DIR) + "/resources/Info.nib");
    proto::WindowModel model;
    if (!window) return model;
    window->Find("okButton")->text = "OK";
    window->Find("cancelButton")->text = "Cancel";
    window->Find("productLabel")->text = "TavrinPro";
    window->Find("knobsButton")->text = "Knobs Drag Vertical";
    window->Find("knobsButton")->state = platform::kStateOn;  // shown, not clicked
    model.title = "Helper Info";
    model.frame = {200, 300, window->frame.width, window->frame.height};
    model.contentFrame = window->contentFrame;
    model.defaultButton = window->defaultButton;
    model.controlCount = uint32_t(window->controls.size());
    for (uint32_t i = 0; i < model.controlCount; ++i) model.controls.push_back({i, window->controls[i]});
    return model;
}

uint32_t IndexOf(const platform::Window& window, const std::string& outlet) {
    return uint32_t(window.Find(outlet) - window.controls.data());
}

proto::Message Show(uint32_t id, const proto::WindowModel& model) {
    proto::Message message;
    message.type = MessageType::ShowWindow;
    message.id = id;
    message.window = model;
    return message;
}

proto::Message AlertMessage(uint32_t id, const std::string& header) {
    proto::Message message;
    message.type = MessageType::RunAlert;
    message.id = id;
    message.alert = {header, "Something happened.", "OK", "Cancel", "", platform::AlertStyle::Warning};
    return message;
}

// Focuses the mapped window titled `title` and presses `key` in it.
bool KeyInto(const std::string& title, const std::string& key) {
    const std::string id = WaitForWindow(title, [] {});
    if (id.empty()) return false;
    RunTool({"xdotool", "windowfocus", "--sync", id, "sleep", "0.3", "key", key});
    return true;
}

// Whether the window manager keeps the window above others.
bool KeptAbove(const std::string& id) {
    return RunTool({"xprop", "-id", id, "_NET_WM_STATE"}).find("_NET_WM_STATE_ABOVE") != std::string::npos;
}

class DisplayHelper : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
        if (!m_Server.Started()) GTEST_SKIP() << "no private X server for the desktop tests: " << m_Server.Why();
    }

    // Runs `body` in a child on the private display with a started helper
    // that said it is ready.
    ChildResult Run(const std::function<std::string(Helper&)>& body) {
        return RunInChild([&]() -> std::string {
            setenv("DISPLAY", m_Server.Name().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            setenv("GSETTINGS_BACKEND", "memory", 1);  // the panels keep no settings
            // GTK then writes lines of its own, one of them straight to
            // standard error: they too must reach the host as the helper's.
            setenv("GTK_DEBUG", "help", 1);
            Helper helper;
            CHILD_CHECK(helper.Started());
            proto::Message ready;
            CHILD_CHECK(helper.Receive(ready));
            CHILD_CHECK(ready.type == MessageType::Ready);
            // The screen of the private server, less nothing: openbox has no panel.
            CHILD_CHECK(ready.screen.width == 1280 && ready.screen.height == 1024 && ready.screen.y == 0);
            std::string failed = body(helper);
            const std::string err = helper.Err();
            if (failed.empty() && (!AllLinesPrefixed(err) || LinesWith(err, "Supported debug values") != 1))
                failed = "a line on standard error is not the helper's";
            return failed.empty() ? failed : failed + "\n" + err;
        });
    }

    XvfbServer m_Server;
};

}  // namespace

// A shown window is mapped under its title; the person's click on a button,
// a key equivalent and Escape come back for that window, and the window's
// named controls can be measured.
TEST_F(DisplayHelper, WindowReportsThePersonsActions) {
    const ChildResult result = Run([](Helper& helper) -> std::string {
        std::unique_ptr<platform::Window> window;
        const proto::WindowModel model = InfoWindow(window);
        CHILD_CHECK(window != nullptr);
        CHILD_CHECK(helper.Send(Show(5, model)) && helper.Synced());
        const std::string id = WaitForWindow("Helper Info", [] {});
        CHILD_CHECK(!id.empty());
        Geometry where;
        CHILD_CHECK(WindowGeometry(id, where));
        CHILD_CHECK(where.width == int(model.frame.width) && where.height == int(model.frame.height));
        CHILD_CHECK(!KeptAbove(id));

        // Return presses the default button where the window opens.
        const uint32_t ok = IndexOf(*window, "okButton");
        CHILD_CHECK(KeyInto("Helper Info", "Return"));
        proto::Message clicked;
        CHILD_CHECK(helper.Expect(MessageType::Clicked, 5, &clicked));
        CHILD_CHECK(clicked.index == ok);

        // The model's origin is its bottom left, y upward.
        const platform::Rect& button = model.controls[ok].control.frame;
        const int x = where.x + int(button.x + button.width / 2);
        const int y = where.y + int(model.frame.height - button.Top() + button.height / 2);
        RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        clicked = {};
        CHILD_CHECK(helper.Expect(MessageType::Clicked, 5, &clicked));
        CHILD_CHECK(clicked.index == ok);

        CHILD_CHECK(KeyInto("Helper Info", "ctrl+shift+V"));
        proto::Message key;
        CHILD_CHECK(helper.Expect(MessageType::KeyEquivalent, 5, &key));
        CHILD_CHECK(key.text == "v" && key.modifiers == (platform::kModifierControl | platform::kModifierShift));

        CHILD_CHECK(KeyInto("Helper Info", "Escape"));
        CHILD_CHECK(helper.Expect(MessageType::CloseRequested, 5));
        RequestClose(id);  // the title bar's close button
        CHILD_CHECK(helper.Expect(MessageType::CloseRequested, 5));
        CHILD_CHECK(!MappedWindowsTitled("Helper Info").empty());  // closing is the library's to decide

        proto::Message measure;
        measure.type = MessageType::MeasureWindow;
        measure.id = 77;
        measure.index = 5;
        proto::Message widths;
        CHILD_CHECK(helper.Send(measure) && helper.Expect(MessageType::Widths, 77, &widths));
        bool productMeasured = false;
        for (const auto& [outlet, width] : widths.widths)
            if (outlet == "productLabel") productMeasured = width > 0;
        CHILD_CHECK(productMeasured);
        measure.index = 6;  // no such window
        CHILD_CHECK(helper.Send(measure) && helper.Expect(MessageType::Widths, 77, &widths));
        CHILD_CHECK(widths.widths.empty());

        proto::Message close;
        close.type = MessageType::CloseWindow;
        close.id = 5;
        CHILD_CHECK(helper.Send(close) && helper.Synced());
        CHILD_CHECK(PumpUntil([] {}, [] { return MappedWindowsTitled("Helper Info").empty(); }));

        // Shown again as a window of a host window's: it stays above.
        proto::WindowModel above = model;
        above.keepAbove = true;
        CHILD_CHECK(helper.Send(Show(5, above)) && helper.Synced());
        CHILD_CHECK(PumpUntil([] {}, [&] { return KeptAbove(id); }));
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// What the person types into editable text goes back whole; the text the
// library sets does not come back.
TEST_F(DisplayHelper, EditedTextGoesBack) {
    const ChildResult result = Run([](Helper& helper) -> std::string {
        proto::WindowModel notes;
        notes.title = "Notes";
        notes.frame = {100, 400, 300, 200};
        notes.controlCount = 1;
        platform::Control text;
        text.kind = platform::ControlKind::TextView;
        text.frame = {10, 10, 280, 180};
        text.editable = true;
        text.text = "x";
        notes.controls.push_back({0, text});
        CHILD_CHECK(helper.Send(Show(4, notes)) && helper.Synced());
        const std::string id = WaitForWindow("Notes", [] {});
        CHILD_CHECK(!id.empty());
        RunTool({"xdotool", "windowfocus", "--sync", id, "sleep", "0.3", "key", "End", "a", "b"});
        proto::Message edited;
        CHILD_CHECK(helper.Expect(MessageType::TextEdited, 4, &edited) && edited.index == 0 && edited.text == "xa");
        CHILD_CHECK(helper.Expect(MessageType::TextEdited, 4, &edited) && edited.text == "xab");

        proto::Message refresh;
        refresh.type = MessageType::RefreshWindow;
        refresh.id = 4;
        refresh.window = notes;
        refresh.window.controls[0].control.text = "set by the library";
        CHILD_CHECK(helper.Send(refresh) && helper.Synced());
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// Two alerts up at once are placed apart and answered each on its own:
// Escape and the title bar answer neither, Return answers the focused one
// with its default.
TEST_F(DisplayHelper, AlertsAreAnsweredEachOnItsOwn) {
    const ChildResult result = Run([](Helper& helper) -> std::string {
        CHILD_CHECK(helper.Send(AlertMessage(7, "First alert")) && helper.Send(AlertMessage(8, "Second alert")));
        const std::string first = WaitForWindow("First alert", [] {});
        const std::string second = WaitForWindow("Second alert", [] {});
        CHILD_CHECK(!first.empty() && !second.empty());
        Geometry a, b;
        CHILD_CHECK(WindowGeometry(first, a) && WindowGeometry(second, b));
        CHILD_CHECK(a.x != b.x || a.y != b.y);
        CHILD_CHECK(KeptAbove(first) && KeptAbove(second));

        CHILD_CHECK(KeyInto("First alert", "Escape"));
        RequestClose(first);
        proto::Message none;
        CHILD_CHECK(!helper.Receive(none, 700));
        CHILD_CHECK(!MappedWindowsTitled("First alert").empty());

        CHILD_CHECK(KeyInto("Second alert", "Return"));
        proto::Message answer;
        CHILD_CHECK(helper.Expect(MessageType::AlertAnswer, 8, &answer));
        CHILD_CHECK(answer.answer == int32_t(platform::AlertResponse::Default));
        CHILD_CHECK(PumpUntil([] {}, [] { return MappedWindowsTitled("Second alert").empty(); }));
        CHILD_CHECK(!MappedWindowsTitled("First alert").empty());

        CHILD_CHECK(KeyInto("First alert", "Return"));
        CHILD_CHECK(helper.Expect(MessageType::AlertAnswer, 7, &answer));
        CHILD_CHECK(answer.answer == int32_t(platform::AlertResponse::Default));
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// A save panel given a name without its type that, with the type, names an
// existing file asks first: Cancel keeps the panel open, Replace answers
// the name with its type. An open panel refuses a file of another type and
// stays open; Escape cancels it.
TEST_F(DisplayHelper, SavePanelAsksBeforeReplacing) {
    const fs::path folder = fs::path(::testing::TempDir()) / ("helper-panel-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "clip.tvp") << "kept";
    std::ofstream(folder / "readme.txt") << "not a clip";
    const ChildResult result = Run([&](Helper& helper) -> std::string {
        proto::Message save;
        save.type = MessageType::RunFilePanel;
        save.id = 11;
        save.panel = {platform::FilePanelKind::Save, folder.string(), "clip", "tvp"};
        CHILD_CHECK(helper.Send(save));
        CHILD_CHECK(KeyInto("Save", "Return"));
        CHILD_CHECK(KeyInto("Replace File", "Escape"));
        CHILD_CHECK(PumpUntil([] {}, [] { return MappedWindowsTitled("Replace File").empty(); }));
        proto::Message answer;
        CHILD_CHECK(!helper.Receive(answer, 500));
        CHILD_CHECK(KeyInto("Save", "Return"));
        CHILD_CHECK(KeyInto("Replace File", "Return"));
        CHILD_CHECK(helper.Expect(MessageType::PanelAnswer, 11, &answer));
        CHILD_CHECK(answer.answer == 1 && answer.text == (folder / "clip.tvp").string());

        // An open panel refuses a file of another type and stays open.
        proto::Message open = save;
        open.id = 12;
        open.panel = {platform::FilePanelKind::Open, folder.string(), "", "tvp"};
        CHILD_CHECK(helper.Send(open));
        const std::string panel = WaitForWindow("Open", [] {});
        CHILD_CHECK(!panel.empty());
        RunTool({"xdotool", "windowfocus", "--sync", panel, "sleep", "0.3", "key", "ctrl+l", "type", "--delay", "20",
                 "readme.txt"});
        CHILD_CHECK(KeyInto("Open", "Return"));
        CHILD_CHECK(!helper.Receive(answer, 800));
        // The chooser's location field takes the first Escape.
        RunTool({"xdotool", "windowfocus", "--sync", panel, "sleep", "0.3", "key", "Escape", "sleep", "0.5", "key",
                 "Escape"});
        CHILD_CHECK(helper.Expect(MessageType::PanelAnswer, 12, &answer));
        CHILD_CHECK(answer.answer == 0 && answer.text.empty());
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
    std::error_code error;
    fs::remove_all(folder, error);
}

// Malformed or misdirected messages are dropped with one line each and the
// helper goes on; a length over the cap, after which nothing can be framed,
// ends it.
TEST_F(DisplayHelper, DropsWhatItCannotTake) {
    const ChildResult result = Run([](Helper& helper) -> std::string {
        proto::WindowModel one;
        one.title = "One label";
        one.frame = {100, 100, 200, 80};
        one.controlCount = 1;
        one.controls.push_back({0, platform::Control{}});
        CHILD_CHECK(helper.Send(Show(3, one)) && helper.Synced(1));

        std::vector<std::string> bad;
        // An unknown type: length 8, version 1, type 999, id 5.
        bad.push_back(std::string("\x08\0\0\0\x01\0\xe7\x03\x05\0\0\0", 12));
        // A control index past the window's controls.
        proto::Message refresh;
        refresh.type = MessageType::RefreshWindow;
        refresh.id = 3;
        refresh.window = one;
        refresh.window.controls[0].index = 1;
        bad.push_back(proto::Encode(refresh));
        // A text longer than any may be: the alert's header says 1 MiB.
        std::string alert = proto::Encode(AlertMessage(4, "Header"));
        alert[12 + 2] = '\x10';
        bad.push_back(alert);
        // A refresh of another number of controls than the window has, and
        // one of a window not shown.
        refresh.window.controls[0].index = 0;
        refresh.window.controlCount = 2;
        bad.push_back(proto::Encode(refresh));
        refresh.window.controlCount = 1;
        refresh.id = 4;
        bad.push_back(proto::Encode(refresh));
        // A message only the helper sends.
        proto::Message clicked;
        clicked.type = MessageType::Clicked;
        bad.push_back(proto::Encode(clicked));
        for (const std::string& bytes : bad) CHILD_CHECK(helper.SendBytes(bytes));
        CHILD_CHECK(helper.Synced(2));
        CHILD_CHECK(LinesWith(helper.Err(), "TavrinProUI: dropped ") == int(bad.size()));

        // A well-formed refresh still works.
        refresh.id = 3;
        refresh.window.title = "Still one label";
        CHILD_CHECK(helper.Send(refresh) && helper.Synced(3));
        CHILD_CHECK(!WaitForWindow("Still one label", [] {}).empty());

        CHILD_CHECK(helper.SendBytes(std::string("\xff\xff\xff\x7f", 4)));
        CHILD_CHECK(helper.Ended(5000) == 1);
        CHILD_CHECK(LinesWith(helper.Err(), "TavrinProUI: gave up ") == 1);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// The helper ends at once when the library closes its end, with status 0,
// and with status 2 when the display goes away under a shown window and an
// alert.
TEST(DisplayHelperEnd, EndsWithTheSocketOrTheDisplay) {
    if (const char* why = SanitizerSkipReason()) GTEST_SKIP() << why;
    for (const bool killDisplay : {false, true}) {
        SCOPED_TRACE(killDisplay ? "display killed" : "socket closed");
        XvfbServer server;
        if (!server.Started()) GTEST_SKIP() << server.Why();
        const ChildResult result = RunInChild([&]() -> std::string {
            setenv("DISPLAY", server.Name().c_str(), 1);
            Helper helper;
            proto::Message ready;
            CHILD_CHECK(helper.Receive(ready) && ready.type == MessageType::Ready);
            proto::WindowModel one;
            one.title = "Shown";
            one.frame = {100, 100, 200, 80};
            CHILD_CHECK(helper.Send(Show(1, one)) && helper.Send(AlertMessage(2, "Up")));
            CHILD_CHECK(!WaitForWindow("Up", [] {}).empty());
            if (killDisplay)
                server.Kill();
            else
                helper.CloseSocket();
            CHILD_CHECK(helper.Ended(3000) == (killDisplay ? 2 : 0));
            CHILD_CHECK(helper.Err().empty());
            return {};
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
}

// Without a display the helper says why and ends with status 1.
TEST(DisplayHelperEnd, RefusesWithoutADisplay) {
    const fs::path runtime = fs::path(::testing::TempDir()) / ("helper-runtime-" + std::to_string(getpid()));
    fs::create_directories(runtime);
    const ChildResult result = RunInChild([&]() -> std::string {
        setenv("DISPLAY", ":9973", 1);  // no server there
        unsetenv("WAYLAND_DISPLAY");
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);  // nor a Wayland one
        Helper helper;
        proto::Message refused;
        CHILD_CHECK(helper.Receive(refused) && refused.type == MessageType::Refused);
        CHILD_CHECK(refused.text.find(":9973") != std::string::npos);
        CHILD_CHECK(helper.Ended(3000) == 1);
        CHILD_CHECK(AllLinesPrefixed(helper.Err()));
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
    std::error_code error;
    fs::remove_all(runtime, error);
}

// Anything but "--socket N" with N an open socket is refused with a usage
// line and status 64.
TEST(DisplayHelperCommandLine, RefusesOtherInvocations) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--socket"}, {"--socket", "x"}, {"--socket", "-3"}, {"--socket", "99"}, {"--other", "3"}}) {
        std::vector<std::string> argv = {kHelper};
        argv.insert(argv.end(), args.begin(), args.end());
        Program program(argv);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.Wait(5000));
        EXPECT_EQ(program.Status(), 64) << args.size();
        EXPECT_EQ(program.Output().rfind("TavrinProUI: usage: ", 0), 0u) << program.Output();
    }
}
