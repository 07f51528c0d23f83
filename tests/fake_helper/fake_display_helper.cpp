// A stand-in for the display helper that speaks the protocol without a
// display, for the client's tests. What it does is chosen by the
// environment the client passes on:
//   TAVRIN_FAKE_HELPER      serve (default), refuse, exit, huge, silent-alerts,
//                           quiet (answers Sync only and sends no actions),
//                           mute (never ready, never reads, ignores the socket's end),
//                           linger (serve, but stays after the socket's end),
//                           hang-up (says Ready, then closes its socket and stays),
//                           version2 (a Ready of the next protocol version, then waits for the end),
//                           die-after-show (serve, but ends after reading a ShowWindow),
//                           break-on-show (serve, but answers a ShowWindow with a length past the cap and ends),
//                           wrong-answers (answers an alert with a PanelAnswer and then its AlertAnswer,
//                           a panel with an AlertAnswer and then its PanelAnswer),
//                           late-alerts (serve, but answers each alert TAVRIN_FAKE_HELPER_DELAY_MS,
//                           3000 by default, after it came, in order, serving everything else
//                           meanwhile; logs "RunAlert <id>" for each alert it gets),
//                           chatty (quiet, but after a ShowWindow sends that window edits of a
//                           control it lacks without pause until the socket ends),
//                           ready-exit (a Ready, then ends at once),
//                           ready-shut (a Ready, then shuts its socket for both ways and ends),
//                           die-on-request (a Ready, then ends on reading the first message),
//                           long-edit (serve, but the edit after a ShowWindow is 50,000 bytes of "e")
//   TAVRIN_FAKE_HELPER_LOG  a file that gets one line per start:
//                           "start <pid> 0=<target> 1=<target> 2=<target> 3=<target> blocked=<mask>
//                           ignored=<mask> args=<argv...> fds=<open descriptors>"
//                           with what descriptors 0 to 3 lead to ("closed" for none) and the
//                           blocked and ignored signal masks as /proc shows them
// In serve mode it answers alerts with Alternate, panels with /chosen/file,
// Sync with Synced; after a ShowWindow it sends, for that window: a click on
// control 0, a click on a control the window lacks, a click for a window that
// does not exist, a well-framed message of unknown type, a close request and
// an edit of control 1; after a ForgetWindow, a click on the forgotten window.
// Every ShowWindow and RefreshWindow adds a line to the log:
// "<type> <controls listed>/<controls in the window>[ above] [<text>]..." with
// " above" when the window is to be kept above others and the text of each
// control listed ("<N bytes>" for a text longer than 80 bytes); every
// ForgetWindow adds "ForgetWindow <id>".
#include <dirent.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "platform/display_protocol.h"

using namespace platform::display_protocol;

namespace {

int s_Socket = 3;

void SendBytes(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(s_Socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) std::exit(0);
        sent += std::size_t(n);
    }
}

void Send(MessageType type, uint32_t id, const std::function<void(Message&)>& fill = nullptr) {
    Message m;
    m.type = type;
    m.id = id;
    if (fill) fill(m);
    SendBytes(Encode(m));
}

void Log(const std::string& line) {
    const char* path = std::getenv("TAVRIN_FAKE_HELPER_LOG");
    if (path == nullptr) return;
    if (FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

// What descriptor `fd` leads to, or "closed".
std::string Target(int fd) {
    char link[PATH_MAX];
    const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
    return length > 0 ? std::string(link, std::size_t(length)) : "closed";
}

// A signal mask line of /proc/self/status ("SigBlk", "SigIgn"), or "?".
std::string SignalMask(const std::string& name) {
    std::string mask = "?";
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            const std::string text = line;
            if (text.rfind(name + ":", 0) == 0) {
                mask = text.substr(name.size() + 1);
                mask.erase(0, mask.find_first_not_of(" \t"));
                mask.erase(mask.find_last_not_of(" \t\n") + 1);
            }
        }
        std::fclose(status);
    }
    return mask;
}

void LogStart(int argc, char** argv) {
    std::string line = "start " + std::to_string(getpid());
    for (int fd = 0; fd <= 3; ++fd) line.append(" ").append(std::to_string(fd)).append("=").append(Target(fd));
    line += " blocked=" + SignalMask("SigBlk") + " ignored=" + SignalMask("SigIgn") + " args=";
    for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? " " : "") + argv[i];
    line += " fds=";
    if (DIR* fds = opendir("/proc/self/fd")) {
        std::string list;
        while (dirent* entry = readdir(fds)) {
            if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(fds)) continue;
            list += std::string(list.empty() ? "" : ",") + entry->d_name;
        }
        closedir(fds);
        line += list;
    }
    Log(line);
}

using Clock = std::chrono::steady_clock;

// The alerts of late-alerts mode not yet answered: each id with when its answer is due.
std::deque<std::pair<uint32_t, Clock::time_point>> s_LateAlerts;
// The window chatty mode sends edits to, and its control count; 0 for none yet.
uint32_t s_ChattyWindow = 0, s_ChattyIndex = 0;

// Answers the late alerts that are due and sends chatty mode's edits until
// the socket has something to read.
void BetweenReads() {
    for (;;) {
        while (!s_LateAlerts.empty() && Clock::now() >= s_LateAlerts.front().second) {
            Send(MessageType::AlertAnswer, s_LateAlerts.front().first, [](Message& a) { a.answer = 1; });
            s_LateAlerts.pop_front();
        }
        int timeout = -1;
        if (!s_LateAlerts.empty())
            timeout =
                int(std::chrono::ceil<std::chrono::milliseconds>(s_LateAlerts.front().second - Clock::now()).count());
        if (s_ChattyWindow != 0) timeout = 0;
        if (timeout < 0 && s_ChattyWindow == 0) return;
        pollfd input{s_Socket, POLLIN, 0};
        if (poll(&input, 1, std::max(timeout, 0)) != 0) return;
        for (int i = 0; s_ChattyWindow != 0 && i < 16; ++i)
            Send(MessageType::TextEdited, s_ChattyWindow, [](Message& a) {
                a.index = s_ChattyIndex;
                a.text = "chatter";
            });
    }
}

}  // namespace

int main(int argc, char** argv) {
    LogStart(argc, argv);
    static char buffer[65536];
    const std::string mode = std::getenv("TAVRIN_FAKE_HELPER") ? std::getenv("TAVRIN_FAKE_HELPER") : "serve";
    if (mode == "exit") return 1;
    if (mode == "refuse") {
        Send(MessageType::Refused, 0, [](Message& m) { m.text = "cannot open display :fake"; });
        return 1;
    }
    if (mode == "mute")
        for (;;) pause();
    if (mode == "version2") {
        Message ready;
        ready.type = MessageType::Ready;
        ready.screen = {0, 0, 1280, 1024};
        std::string bytes = Encode(ready);
        bytes[4] = char(kProtocolVersion + 1);  // the header's version, little-endian
        SendBytes(bytes);
        while (recv(s_Socket, buffer, sizeof buffer, 0) > 0) {
        }
        return 0;
    }
    Send(MessageType::Ready, 0, [](Message& m) { m.screen = {0, 0, 1280, 1024}; });
    if (mode == "ready-exit") return 0;
    if (mode == "ready-shut") {
        shutdown(s_Socket, SHUT_RDWR);
        return 0;
    }
    if (mode == "hang-up") {
        close(s_Socket);
        for (;;) pause();
    }
    if (mode == "huge") SendBytes(std::string("\xFF\xFF\xFF\xFF", 4));

    MessageReader reader;
    int lateMs = 3000;
    if (const char* delay = std::getenv("TAVRIN_FAKE_HELPER_DELAY_MS")) lateMs = std::atoi(delay);
    for (;;) {
        BetweenReads();
        const ssize_t got = recv(s_Socket, buffer, sizeof buffer, 0);
        if (got <= 0) {
            // The library closed the socket.
            if (mode == "linger")
                for (;;) pause();
            return 0;
        }
        reader.Append(buffer, std::size_t(got));
        Message m;
        std::string why;
        MessageReader::Result result;
        while ((result = reader.Next(m, why)) != MessageReader::Result::NeedMore) {
            if (result != MessageReader::Result::Message) return 3;
            if (m.type == MessageType::ShowWindow || m.type == MessageType::RefreshWindow) {
                std::string line = std::string(MessageTypeName(uint16_t(m.type))) + " " +
                                   std::to_string(m.window.controls.size()) + "/" +
                                   std::to_string(m.window.controlCount);
                if (m.window.keepAbove) line += " above";
                for (const IndexedControl& item : m.window.controls) {
                    const std::string& text = item.control.text;
                    line.append(" [");
                    if (text.size() > 80)
                        line.append("<").append(std::to_string(text.size())).append(" bytes>");
                    else
                        line.append(text);
                    line.append("]");
                }
                Log(line);
            }
            if (m.type == MessageType::ForgetWindow) Log("ForgetWindow " + std::to_string(m.id));
            if (m.type == MessageType::ShowWindow && mode == "die-after-show") return 0;
            if (mode == "die-on-request") return 0;
            if (m.type == MessageType::ShowWindow && mode == "break-on-show") {
                SendBytes(std::string("\xFF\xFF\xFF\xFF", 4));
                return 0;
            }
            if (mode == "wrong-answers" && (m.type == MessageType::RunAlert || m.type == MessageType::RunFilePanel)) {
                const bool alert = m.type == MessageType::RunAlert;
                Send(alert ? MessageType::PanelAnswer : MessageType::AlertAnswer, m.id,
                     [](Message& a) { a.answer = 1; });
                Send(alert ? MessageType::AlertAnswer : MessageType::PanelAnswer, m.id, [&](Message& a) {
                    a.answer = alert ? 0 : 1;
                    a.text = "/right/file";
                });
                continue;
            }
            if (mode == "chatty" && m.type == MessageType::ShowWindow) {
                s_ChattyWindow = m.id;
                s_ChattyIndex = m.window.controlCount;
            }
            if ((mode == "quiet" || mode == "chatty") && m.type != MessageType::Sync) continue;
            if (mode == "late-alerts" && m.type == MessageType::RunAlert) {
                Log("RunAlert " + std::to_string(m.id));
                s_LateAlerts.emplace_back(m.id, Clock::now() + std::chrono::milliseconds(lateMs));
                continue;
            }
            switch (m.type) {
                case MessageType::RunAlert:
                    if (mode != "silent-alerts") Send(MessageType::AlertAnswer, m.id, [](Message& a) { a.answer = 1; });
                    break;
                case MessageType::RunFilePanel:
                    Send(MessageType::PanelAnswer, m.id, [](Message& a) {
                        a.answer = 1;
                        a.text = "/chosen/file";
                    });
                    break;
                case MessageType::Sync:
                    Send(MessageType::Synced, m.id);
                    break;
                case MessageType::ShowWindow: {
                    const uint32_t window = m.id;
                    Send(MessageType::Clicked, window, [](Message& a) { a.index = 0; });
                    Send(MessageType::Clicked, window, [&](Message& a) { a.index = m.window.controlCount; });
                    Send(MessageType::Clicked, window + 1000, [](Message& a) { a.index = 0; });
                    std::string unknown = Encode(Message{});
                    unknown[6] = 99;
                    SendBytes(unknown);
                    Send(MessageType::CloseRequested, window);
                    Send(MessageType::TextEdited, window, [&](Message& a) {
                        a.index = 1;
                        a.text = mode == "long-edit" ? std::string(50000, 'e') : "typed";
                    });
                    break;
                }
                case MessageType::ForgetWindow:
                    Send(MessageType::Clicked, m.id, [](Message& a) { a.index = 0; });
                    break;
                default:
                    break;
            }
        }
    }
}
