#include "platform/launch.h"

#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/replaceable.h"

extern char** environ;

namespace fs = std::filesystem;

namespace platform {

namespace {

Replaceable<Launcher> s_Launcher;  // no replacement: the real opener

const char* const kOpener = "xdg-open";

std::string FindOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

bool Launch(LaunchKind kind, const std::string& target) {
    if (target.empty() || target.find('\0') != std::string::npos) return false;
    // "--" is not needed: xdg-open takes exactly one operand, and a target
    // that begins with '-' is still handed over unchanged as that operand.
    LaunchRequest request{kind, target, {kOpener, target}};
    const std::shared_ptr<const Launcher> launcher = s_Launcher.Current();
    if (launcher) return (*launcher)(request);
    const std::string failure = "[Corvane] Could not open " + target + ": " + kOpener;
    if (FindOnPath(kOpener).empty()) {
        std::fprintf(stderr, "%s was not found\n", failure.c_str());
        return false;
    }
    return SpawnDetached(request.argv, failure + " failed");
}

// Writes `text`, then " with status N" and a line feed, with
// async-signal-safe calls only (it runs in a forked child).
void SayFailed(const std::string& text, int status) {
    char line[32] = " with status ";
    std::size_t end = std::strlen(line);
    char digits[12];
    int n = 0;
    unsigned value = status < 0 ? 0u : unsigned(status);
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) line[end++] = digits[--n];
    line[end++] = '\n';
    if (write(2, text.data(), text.size()) < 0 || write(2, line, end) < 0) {
    }
}

}  // namespace

bool OpenURL(const std::string& url) { return Launch(LaunchKind::Browser, url); }

bool IsWebURL(const std::string& url) {
    std::size_t schemeEnd = 0;
    if (strncasecmp(url.c_str(), "http://", 7) == 0) {
        schemeEnd = 7;
    } else if (strncasecmp(url.c_str(), "https://", 8) == 0) {
        schemeEnd = 8;
    } else {
        return false;
    }
    if (schemeEnd == url.size() || url[schemeEnd] == '/' || url[schemeEnd] == '?' || url[schemeEnd] == '#')
        return false;
    for (const unsigned char c : url) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
        if (!allowed || c == '\0') return false;
    }
    return true;
}

bool OpenWebURL(const std::string& url) { return IsWebURL(url) && OpenURL(url); }

bool OpenHelpPage(const std::string& fileUrl) { return Launch(LaunchKind::HelpViewer, fileUrl); }

std::string FileURLFromPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

Launcher SetLauncher(Launcher launcher) { return s_Launcher.Exchange(std::move(launcher)); }

bool SpawnDetached(const std::vector<std::string>& argv, const std::string& failure) {
    if (argv.empty()) return false;
    const std::string program = FindOnPath(argv[0]);
    if (program.empty()) return false;
    // Everything the children need is prepared before fork: between fork and
    // exec only async-signal-safe calls are made.
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // The grandchild runs the program; the child exits at once so that
        // the grandchild is adopted by init and never left as a zombie here.
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            if (failure.empty()) {
                execve(program.c_str(), arguments.data(), environ);
                _exit(127);
            }
            // With a failure line to give, the grandchild waits for the
            // program in a child of its own and says when it failed.
            const pid_t opener = fork();
            if (opener == 0) {
                execve(program.c_str(), arguments.data(), environ);
                _exit(127);
            }
            int status = 0;
            while (opener > 0 && waitpid(opener, &status, 0) < 0 && errno == EINTR) {
            }
            if (opener < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                SayFailed(failure, opener < 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            _exit(0);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
