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

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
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

// Starts the helper with `args`, each descriptor `from` of `descriptors`
// given to it as `to` (in that order), the standard descriptors listed in
// `closed` closed, and nothing else inherited; its pid, or -1.
pid_t SpawnHelper(const std::vector<std::string>& args, const std::vector<std::pair<int, int>>& descriptors,
                  const std::vector<int>& closed = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int highest = STDERR_FILENO;
    for (const auto& [from, to] : descriptors) {
        posix_spawn_file_actions_adddup2(&actions, from, to);
        highest = std::max(highest, to);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
    for (const int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> strings = {kHelper};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : strings) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, kHelper.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to `milliseconds` for the child `pid` to end: its exit status, or
// -signal, and `pid` becomes -1; -1000 while it runs on.
int WaitForEnd(pid_t& pid, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The helper started as the library starts it: one end of a socket pair as
// descriptor 3, nothing else inherited, standard error kept in a file. The
// standard descriptors in `closed` are closed in it, as a host that closed
// them leaves them.
class Helper {
public:
    explicit Helper(const std::vector<int>& closed = {}) {
        char path[] = "/tmp/tavrin-helper-err-XXXXXX";
        const int err = mkostemp(path, O_CLOEXEC);
        m_ErrPath = path;
        int pair[2];
        if (err < 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
        m_Fd = pair[0];
        fcntl(m_Fd, F_SETFD, FD_CLOEXEC);
        // Standard error first: the file may be descriptor 3 here.
        m_Pid = SpawnHelper({"--socket", "3"}, {{err, 2}, {pair[1], 3}}, closed);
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
            char buffer[64 * 1024];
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
        if (m_Pid > 0) m_Status = WaitForEnd(m_Pid, milliseconds);
        return m_Status;
    }
    bool Started() const { return m_Pid > 0; }
    // What its descriptor `fd` is: a path, or "socket:[inode]", "pipe:[inode]".
    std::string Descriptor(int fd) const { return DescriptorTarget(m_Pid, fd); }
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

proto::Message SyncMessage(uint32_t id) {
    proto::Message message;
    message.type = MessageType::Sync;
    message.id = id;
    return message;
}

// A refresh of the window's title alone: no control changed.
proto::Message Retitle(uint32_t id, proto::WindowModel model, const std::string& title) {
    proto::Message message;
    message.type = MessageType::RefreshWindow;
    message.id = id;
    model.title = title;
    model.controls.clear();
    message.window = model;
    return message;
}

// A window of `count` labels.
proto::WindowModel Labels(const std::string& title, uint32_t count = 1) {
    proto::WindowModel model;
    model.title = title;
    model.frame = {100, 100, 200, 80};
    model.controlCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        platform::Control label;
        label.frame = {10, 10 + 3.0 * i, 100, 3};
        model.controls.push_back({i, label});
    }
    return model;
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
    // that said it is ready, started without the standard descriptors in
    // `closed`.
    ChildResult Run(const std::function<std::string(Helper&)>& body, const std::vector<int>& closed = {}) {
        return RunInChild([&]() -> std::string {
            setenv("DISPLAY", m_Server.Name().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            setenv("GSETTINGS_BACKEND", "memory", 1);  // the panels keep no settings
            // GTK then writes lines of its own, one of them straight to
            // standard error: they too must reach the host as the helper's.
            setenv("GTK_DEBUG", "help", 1);
            Helper helper(closed);
            CHILD_CHECK(helper.Started());
            proto::Message ready;
            CHILD_CHECK(helper.Receive(ready));
            CHILD_CHECK(ready.type == MessageType::Ready);
            // The screen of the private server, less nothing: openbox has no panel.
            CHILD_CHECK(ready.screen.width == 1280 && ready.screen.height == 1024 && ready.screen.y == 0);
            std::string failed = body(helper);
            const std::string err = helper.Err();
            const bool errKept = std::find(closed.begin(), closed.end(), STDERR_FILENO) == closed.end();
            if (failed.empty() && errKept && (!AllLinesPrefixed(err) || LinesWith(err, "Supported debug values") != 1))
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
// Return answers the focused one with its default. Escape and the title
// bar's close button (clicked with the mouse, or asked for as a window
// manager does) dismiss an alert as its second button does, and a
// one-button alert with its one button.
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

        proto::Message answer;
        CHILD_CHECK(KeyInto("Second alert", "Return"));
        CHILD_CHECK(helper.Expect(MessageType::AlertAnswer, 8, &answer));
        CHILD_CHECK(answer.answer == int32_t(platform::AlertResponse::Default));
        CHILD_CHECK(PumpUntil([] {}, [] { return MappedWindowsTitled("Second alert").empty(); }));
        CHILD_CHECK(!MappedWindowsTitled("First alert").empty());

        CHILD_CHECK(KeyInto("First alert", "Escape"));
        CHILD_CHECK(helper.Expect(MessageType::AlertAnswer, 7, &answer));
        CHILD_CHECK(answer.answer == int32_t(platform::AlertResponse::Alternate));
        CHILD_CHECK(PumpUntil([] {}, [] { return MappedWindowsTitled("First alert").empty(); }));

        const struct {
            const char* title;
            const char* alternate;
            const char* how;  // the mouse on the close button, the window manager's request, or a key
            platform::AlertResponse expected;
        } closed[] = {
            {"Closed by a click", "Cancel", "click", platform::AlertResponse::Alternate},
            {"Closed alone", "", "click", platform::AlertResponse::Default},
            {"Closed as asked", "Cancel", "request", platform::AlertResponse::Alternate},
            {"Escaped alone", "", "Escape", platform::AlertResponse::Default},
        };
        uint32_t id = 30;
        for (const auto& c : closed) {
            proto::Message message = AlertMessage(++id, c.title);
            message.alert.alternateButton = c.alternate;
            CHILD_CHECK(helper.Send(message));
            const std::string shown = WaitForWindow(c.title, [] {});
            CHILD_CHECK(!shown.empty());
            const std::string how = c.how;
            if (how == "click") {
                CHILD_CHECK(ClickCloseButton(shown));
            } else if (how == "request") {
                RequestClose(shown);
            } else {
                CHILD_CHECK(KeyInto(c.title, how));
            }
            if (!helper.Expect(MessageType::AlertAnswer, id, &answer)) return std::string(c.title) + ": no answer";
            if (answer.answer != int32_t(c.expected))
                return std::string(c.title) + ": answered " + std::to_string(answer.answer);
        }
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

namespace {

// Whether the window lies wholly inside the private server's screen
// (1280 x 1024, all of it work area).
bool OnTheScreen(const std::string& id, Geometry& where) {
    return WindowGeometry(id, where) && where.x >= 0 && where.y >= 0 && where.x + where.width <= 1280 &&
           where.y + where.height <= 1024;
}

std::string Describe(const Geometry& where) {
    return std::to_string(where.width) + "x" + std::to_string(where.height) + " at " + std::to_string(where.x) +
           "," + std::to_string(where.y);
}

}  // namespace

// What would not fit on the screen is mapped on it, no larger than it: an
// alert whose message runs to a thousand lines (its texts scroll, its
// buttons stay in reach: Return and a click on its default button answer
// it), a window placed far off the screen, a window larger than the screen.
TEST_F(DisplayHelper, WhatIsTooLargeOrFarOffIsMappedOnTheScreen) {
    const ChildResult result = Run([](Helper& helper) -> std::string {
        std::string lines;
        for (int i = 0; i < 1000; ++i) lines += "Line " + std::to_string(i) + " of a message too long to show.\n";
        for (const char* key : {"Return", "click"}) {
            proto::Message tall = AlertMessage(40, "Tall alert");
            tall.alert.message = lines;
            CHILD_CHECK(helper.Send(tall));
            const std::string id = WaitForWindow("Tall alert", [] {});
            CHILD_CHECK(!id.empty());
            Geometry where;
            if (!OnTheScreen(id, where)) return "the tall alert is mapped " + Describe(where);
            if (std::string(key) == "Return") {
                CHILD_CHECK(KeyInto("Tall alert", "Return"));
            } else {
                // The default button sits at the bottom right, as GTK lays out the action area.
                RunTool({"xdotool", "mousemove", "--sync", std::to_string(where.x + where.width - 30),
                         std::to_string(where.y + where.height - 22), "sleep", "0.2", "click", "1"});
            }
            proto::Message answer;
            if (!helper.Expect(MessageType::AlertAnswer, 40, &answer)) return std::string(key) + " did not answer";
            CHILD_CHECK(answer.answer == int32_t(platform::AlertResponse::Default));
            CHILD_CHECK(PumpUntil([] {}, [] { return MappedWindowsTitled("Tall alert").empty(); }));
        }

        proto::WindowModel far = Labels("Far window");
        far.frame = {-5000, -4000, 300, 120};
        proto::WindowModel huge = Labels("Huge window");
        huge.frame = {100, 100, 5000, 4000};
        for (const proto::WindowModel* model : {&far, &huge}) {
            CHILD_CHECK(helper.Send(Show(50, *model)) && helper.Synced());
            const std::string id = WaitForWindow(model->title, [] {});
            CHILD_CHECK(!id.empty());
            Geometry where;
            if (!OnTheScreen(id, where)) return model->title + " is mapped " + Describe(where);
        }
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// An alert that cannot fit on the screen however its texts scroll (buttons
// wider than the screen) is never mapped: it goes back unanswered at once,
// with one line that says so.
TEST_F(DisplayHelper, AnAlertThatCannotFitIsAnsweredAsUnanswered) {
    const ChildResult result = Run([](Helper& helper) -> std::string {
        proto::Message wide = AlertMessage(41, "Wide alert");
        wide.alert.defaultButton = std::string(300, 'W');
        wide.alert.alternateButton = std::string(300, 'M');
        CHILD_CHECK(helper.Send(wide));
        proto::Message answer;
        CHILD_CHECK(helper.Expect(MessageType::AlertAnswer, 41, &answer));
        CHILD_CHECK(answer.answer == int32_t(platform::AlertResponse::NoAnswer));
        CHILD_CHECK(MappedWindowsTitled("Wide alert").empty());
        CHILD_CHECK(LinesWith(helper.Err(), "TavrinProUI: the alert \"Wide alert\" cannot be shown") == 1);
        // The helper goes on: the next alert shows.
        CHILD_CHECK(helper.Send(AlertMessage(42, "Narrow alert")));
        CHILD_CHECK(KeyInto("Narrow alert", "Return"));
        CHILD_CHECK(helper.Expect(MessageType::AlertAnswer, 42, &answer));
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// Another program on the display destroys an alert's, a panel's or a
// window's X window (no person answered): the alert goes back unanswered,
// the panel cancelled, and the window asks to be closed as from its title
// bar and, shown again, is back on screen; the X errors that drawing the
// destroyed window raises do not end the helper. Each case runs with a
// helper of its own, which goes on serving afterwards.
TEST_F(DisplayHelper, WhatAnotherProgramDestroysIsAnsweredAsClosed) {
    const auto destroy = [](const std::string& title) {
        const std::string id = WaitForWindow(title, [] {});
        if (!id.empty()) RunTool({"xdotool", "windowclose", id});
        return !id.empty();
    };
    const std::function<std::string(Helper&)> cases[] = {
        [&](Helper& helper) -> std::string {
            proto::Message answer;
            CHILD_CHECK(helper.Send(AlertMessage(21, "Doomed alert")));
            CHILD_CHECK(destroy("Doomed alert"));
            CHILD_CHECK(helper.Expect(MessageType::AlertAnswer, 21, &answer));
            CHILD_CHECK(answer.answer == int32_t(platform::AlertResponse::NoAnswer));
            return {};
        },
        [&](Helper& helper) -> std::string {
            proto::Message open, answer;
            open.type = MessageType::RunFilePanel;
            open.id = 22;
            open.panel = {platform::FilePanelKind::Open, "/", "", "tvp"};
            CHILD_CHECK(helper.Send(open));
            CHILD_CHECK(destroy("Open"));
            CHILD_CHECK(helper.Expect(MessageType::PanelAnswer, 22, &answer));
            CHILD_CHECK(answer.answer == 0 && answer.text.empty());
            return {};
        },
        [&](Helper& helper) -> std::string {
            const proto::WindowModel model = Labels("Doomed window");
            CHILD_CHECK(helper.Send(Show(23, model)));
            CHILD_CHECK(destroy("Doomed window"));
            CHILD_CHECK(helper.Expect(MessageType::CloseRequested, 23));
            CHILD_CHECK(helper.Send(Show(23, model)));
            CHILD_CHECK(!WaitForWindow("Doomed window", [] {}).empty());
            return {};
        },
    };
    for (const auto& body : cases) {
        const ChildResult result = Run([&](Helper& helper) -> std::string {
            if (std::string failed = body(helper); !failed.empty()) return failed;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // for late X errors
            CHILD_CHECK(helper.Ended(0) == -1000);
            CHILD_CHECK(helper.Send(SyncMessage(99)) && helper.Expect(MessageType::Synced, 99));
            return {};
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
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
        // A control index past the window's controls: encoded for a window
        // of two, then its count of controls set to one.
        proto::Message refresh;
        refresh.type = MessageType::RefreshWindow;
        refresh.id = 3;
        refresh.window = one;
        refresh.window.controlCount = 2;
        refresh.window.controls[0].index = 1;
        std::string pastCount = proto::Encode(refresh);
        pastCount[proto::kHeaderSize + 4 + one.title.size() + 4 + 1 + 64 + 4] = 1;
        bad.push_back(pastCount);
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
        // A refresh that turns the label into a button.
        refresh.window.controls[0].control.kind = platform::ControlKind::Button;
        bad.push_back(proto::Encode(refresh));
        refresh.window.controls[0].control.kind = platform::ControlKind::Label;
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

// While the library reads nothing, the helper's answers and the person's
// actions wait for it and its loop goes on: a window is retitled meanwhile.
// Once the library reads, everything arrives in the order it was sent. A
// helper that gives up the stream still hands over what waits first.
TEST_F(DisplayHelper, KeepsServingWhileTheLibraryReadsNothing) {
    const ChildResult result = Run([](Helper& helper) -> std::string {
        const proto::WindowModel piled = Labels("Piled");
        CHILD_CHECK(helper.Send(Show(3, piled)) && helper.Synced(1));
        CHILD_CHECK(!WaitForWindow("Piled", [] {}).empty());

        // Far more answers than the socket holds.
        constexpr uint32_t kSyncs = 4000;
        std::string syncs;
        for (uint32_t i = 0; i < kSyncs; ++i) syncs += proto::Encode(SyncMessage(1000 + i));
        CHILD_CHECK(helper.SendBytes(syncs) && helper.Send(Retitle(3, piled, "Piled again")));
        CHILD_CHECK(!WaitForWindow("Piled again", [] {}).empty());
        CHILD_CHECK(KeyInto("Piled again", "Escape"));
        for (uint32_t i = 0; i < kSyncs; ++i) CHILD_CHECK(helper.Expect(MessageType::Synced, 1000 + i));
        CHILD_CHECK(helper.Expect(MessageType::CloseRequested, 3));

        // A length past the cap ends the helper, once it handed over the
        // answers piled up before it.
        CHILD_CHECK(helper.SendBytes(syncs + std::string("\xff\xff\xff\x7f", 4)));
        CHILD_CHECK(PumpUntil([] {}, [&] { return LinesWith(helper.Err(), "TavrinProUI: gave up ") == 1; }));
        for (uint32_t i = 0; i < kSyncs; ++i) CHILD_CHECK(helper.Expect(MessageType::Synced, 1000 + i));
        CHILD_CHECK(helper.Ended(5000) == 1);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// Once 16 MiB wait for a library that reads nothing, the person's actions
// are dropped (one line) and the library's requests wait unread; every
// answer still arrives, in order, and once the library has read, actions go
// to it again.
TEST_F(DisplayHelper, DropsActionsWhileTooMuchWaits) {
    const ChildResult result = Run([](Helper& helper) -> std::string {
        // Each of its measures is answered with about 1 MB of names.
        constexpr uint32_t kNames = 16;
        proto::WindowModel wide = Labels("Wide", kNames);
        for (uint32_t i = 0; i < kNames; ++i) wide.controls[i].control.outlet = std::string(60000, char('a' + i));
        CHILD_CHECK(helper.Send(Show(6, wide)) && helper.Synced(1));
        constexpr uint32_t kMeasures = 24;
        std::string measures;
        for (uint32_t i = 0; i < kMeasures; ++i) {
            proto::Message measure;
            measure.type = MessageType::MeasureWindow;
            measure.id = 100 + i;
            measure.index = 6;
            measures += proto::Encode(measure);
        }
        CHILD_CHECK(helper.SendBytes(measures));

        // Escape until one is dropped; those before the queue was full are kept.
        int presses = 0;
        bool dropped = false;
        while (!dropped && presses < 5) {
            CHILD_CHECK(KeyInto("Wide", "Escape"));
            ++presses;
            dropped = PumpUntil([] {}, [&] { return LinesWith(helper.Err(), "dropped ") > 0; }, 2000);
        }
        CHILD_CHECK(dropped);
        CHILD_CHECK(LinesWith(helper.Err(), "TavrinProUI: dropped a CloseRequested for window 6") == 1);

        // A request now waits until the library has read.
        CHILD_CHECK(helper.Send(Retitle(6, wide, "Wide later")) && helper.Send(SyncMessage(200)));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        CHILD_CHECK(MappedWindowsTitled("Wide later").empty());

        uint32_t next = 100;
        int closes = 0;
        proto::Message message;
        while (helper.Receive(message) && message.type != MessageType::Synced) {
            if (message.type == MessageType::CloseRequested && message.id == 6) {
                ++closes;
                continue;
            }
            CHILD_CHECK(message.type == MessageType::Widths && message.id == next);
            CHILD_CHECK(message.widths.size() == kNames);
            ++next;
        }
        CHILD_CHECK(message.type == MessageType::Synced && message.id == 200);
        CHILD_CHECK(next == 100 + kMeasures && closes < presses);
        CHILD_CHECK(!WaitForWindow("Wide later", [] {}).empty());

        CHILD_CHECK(KeyInto("Wide later", "Escape"));
        CHILD_CHECK(helper.Expect(MessageType::CloseRequested, 6));
        CHILD_CHECK(LinesWith(helper.Err(), "dropped ") == 1);
        return {};
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "") << result.err;
}

// Started without standard error, or without standard input and output, as
// a host that closed them starts it, the helper serves as always: nothing
// it or GTK writes reaches the display's connection or the socket, and its
// lines still reach standard error where it is open.
TEST_F(DisplayHelper, ServesWithStandardDescriptorsClosed) {
    for (const std::vector<int>& closed :
         std::vector<std::vector<int>>{{STDERR_FILENO}, {STDIN_FILENO, STDOUT_FILENO}}) {
        SCOPED_TRACE(closed.size() == 1 ? "2 closed" : "0 and 1 closed");
        const bool errKept = closed.size() == 2;
        const ChildResult result = Run(
            [&](Helper& helper) -> std::string {
                CHILD_CHECK(helper.Send(Show(3, Labels("Closed"))) && helper.Synced(1));
                CHILD_CHECK(!WaitForWindow("Closed", [] {}).empty());
                // An unknown type, dropped with a line.
                CHILD_CHECK(helper.SendBytes(std::string("\x08\0\0\0\x01\0\xe7\x03\x05\0\0\0", 12)));
                CHILD_CHECK(helper.Send(Retitle(3, Labels("Closed"), "Still closed")) && helper.Synced(2));
                CHILD_CHECK(!WaitForWindow("Still closed", [] {}).empty());
                CHILD_CHECK(helper.Ended(0) == -1000);
                // The display's connection took none of them.
                for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                    CHILD_CHECK(helper.Descriptor(fd).rfind("socket:", 0) != 0);
                if (errKept) CHILD_CHECK(LinesWith(helper.Err(), "TavrinProUI: dropped ") == 1);
                return {};
            },
            closed);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.error, "") << result.err;
    }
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
    // A standard descriptor, even when it is a socket, and a descriptor
    // that is not a socket.
    int pair[2], pipeEnds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(quiet, 0);
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{pair[1], STDERR_FILENO}, {pipeEnds[0], 3}}) {
        std::vector<std::pair<int, int>> descriptors = {{from, to}};
        if (to != STDERR_FILENO) descriptors.insert(descriptors.begin(), {quiet, STDERR_FILENO});
        pid_t pid = SpawnHelper({"--socket", std::to_string(to)}, descriptors);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitForEnd(pid, 5000), 64) << to;
        if (pid > 0) {
            kill(pid, SIGKILL);
            WaitForEnd(pid, 5000);
        }
    }
    for (const int fd : {pair[0], pair[1], pipeEnds[0], pipeEnds[1], quiet}) close(fd);
}
