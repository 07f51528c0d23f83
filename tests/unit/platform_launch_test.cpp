#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "desktop/desktop_support.h"
#include "platform/launch.h"
#include "services_test_fixture.h"

namespace {

using namespace services_test;

TEST(PlatformLaunch, RequestsGoToTheReplacedLauncher) {
    std::vector<platform::LaunchRequest> requests;
    // The replacement records each request and reports success; the previous launcher is restored
    // once the calls are done.
    platform::Launcher previous = platform::SetLauncher([&](const platform::LaunchRequest& request) {
        requests.push_back(request);
        return true;
    });
    // The shell metacharacters in this address must reach the opener unchanged, as a single argv
    // element.
    const std::string url = "http://h/a b?c='d'&e=\"f\";$(g)|h`i`";
    EXPECT_TRUE(platform::OpenURL(url));
    EXPECT_TRUE(platform::OpenHelpPage("file:///x/page.html"));
    EXPECT_FALSE(platform::OpenURL(""));
    // An empty address and one with an embedded NUL are refused before reaching the launcher,
    // which is why only two requests are recorded.
    EXPECT_FALSE(platform::OpenURL(std::string("a\0b", 3)));
    platform::SetLauncher(previous);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, platform::LaunchKind::Browser);
    EXPECT_EQ(requests[0].argv, (std::vector<std::string>{"xdg-open", url}));
    EXPECT_EQ(requests[1].kind, platform::LaunchKind::HelpViewer);
    EXPECT_EQ(requests[1].argv, (std::vector<std::string>{"xdg-open", "file:///x/page.html"}));
}

// Addresses from outside reach the opener only as http or https.
TEST(PlatformLaunch, WebUrlsAreHttpOrHttpsOnly) {
    const struct {
        const char* url;
        bool web;
    } cases[] = {
        {"http://example.invalid/get.dmg", true},
        {"HTTPS://example.invalid/a?b=c&d=%20#e", true},
        {"https://[::1]:8080/", true},
        {"http://h", true},
        {"http://", false},
        {"http:///path", false},
        {"http:example.invalid", false},
        {"ftp://example.invalid/x", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"xhttp://example.invalid", false},
        {" http://example.invalid", false},
        {"http://example.invalid/a b", false},
        {"http://example.invalid/\x7f", false},
        {"http://example.invalid/\xc3\xa9", false},
        {"http://example.invalid/\n", false},
        {"-http://example.invalid", false},
        {"", false},
    };
    std::vector<std::string> opened;
    platform::Launcher previous = platform::SetLauncher([&](const platform::LaunchRequest& request) {
        opened.push_back(request.target);
        return true;
    });
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(platform::IsWebURL(c.url), c.web);
        EXPECT_EQ(platform::OpenWebURL(c.url), c.web);
        if (c.web) expected.push_back(c.url);
    }
    // The explicit length of 10 keeps the embedded NUL, which must cause rejection.
    EXPECT_FALSE(platform::IsWebURL(std::string("http://a\0b", 10)));
    platform::SetLauncher(previous);
    EXPECT_EQ(opened, expected);
}

TEST(PlatformLaunch, FileUrlsEscapeEverythingButPlainCharacters) {
    // A space becomes %20 and a percent sign %25, and é is encoded as its two UTF-8 bytes, C3 and
    // A9.
    EXPECT_EQ(platform::FileURLFromPath("/a b/c%d/é.html"), "file:///a%20b/c%25d/%C3%A9.html");
    EXPECT_EQ(platform::FileURLFromPath("/x/$(y);z"), "file:///x/%24%28y%29%3Bz");
}

// The real spawn: arguments reach the program unchanged, with no shell to
// interpret them.
TEST(PlatformLaunch, SpawnPassesArgumentsWithoutAShell) {
    TempFolder temp;
    // A file name full of shell syntax: if a shell interpreted it, a file named "pwned" would
    // appear instead of this name.
    const fs::path odd = temp.Root() / "a b;$(touch pwned)|'q'\"";
    ASSERT_TRUE(platform::SpawnDetached({"touch", odd.string()}));
    // The spawn is detached, so the test polls for up to 200 × 10 ms = 2 seconds for the file to
    // appear.
    for (int i = 0; i < 200 && !fs::exists(odd); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(temp.Root() / "pwned"));
    // An unknown program and an empty argument list both count as failures.
    EXPECT_FALSE(platform::SpawnDetached({"no-such-program-tavrin"}));
    EXPECT_FALSE(platform::SpawnDetached({}));
}

// The real opener missing from PATH, or failing once started: one line on
// standard error names the address; an opener that succeeds says nothing.
// Each case runs in a child, whose standard error (inherited by the process
// that waits for the opener) is read until every writer has gone.
TEST(PlatformLaunch, AMissingOrFailingOpenerSaysSoOnce) {
    TempFolder temp;
    // Writes an executable xdg-open script into its own folder and returns that folder, ready to
    // be the only entry on PATH.
    auto opener = [&](const char* folder, const char* body) {
        fs::create_directories(temp.Root() / folder);
        const fs::path script = temp.Root() / folder / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(script, fs::perms::owner_all);
        return (temp.Root() / folder).string();
    };
    fs::create_directories(temp.Root() / "empty");
    const struct {
        const char* name;
        std::string path;
        bool started;
        const char* why;  // null: nothing said
    } cases[] = {
        {"missing", (temp.Root() / "empty").string(), false, "xdg-open was not found"},
        {"failing", opener("failing", "exit 3"), true, "xdg-open failed with status 3"},
        {"exit 1", opener("exit1", "exit 1"), true, "xdg-open failed with status 1"},
        {"exit 42", opener("exit42", "exit 42"), true, "xdg-open failed with status 42"},
        // Killed by a signal: the status a shell gives, 128 + the signal.
        {"killed", opener("killed", "kill -9 $$"), true, "xdg-open failed with status 137"},
        {"working", opener("working", "exit 0"), true, nullptr},
    };
    const std::string url = "http://example.invalid/page";
    const std::string line = "[Corvane] Could not open " + url + ": ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Running in a child confines the PATH change and captures its standard error. The child
        // reports an error string when OpenURL's result differs from the case's "started" value.
        const desktop_test::ChildResult result = desktop_test::RunInChild([&]() -> std::string {
            setenv("PATH", c.path.c_str(), 1);
            return platform::OpenURL(url) == c.started ? "" : "OpenURL answered otherwise";
        });
        EXPECT_EQ(result.error, "");
        const std::size_t first = result.err.find(line);
        if (c.why == nullptr) {
            EXPECT_EQ(first, std::string::npos) << result.err;
            continue;
        }
        ASSERT_NE(first, std::string::npos) << result.err;
        // Searching again from just past the first match checks the line appears only once.
        EXPECT_EQ(result.err.find(line, first + 1), std::string::npos) << "said twice: " << result.err;
        // Everything after the prefix must be exactly the reason and one newline.
        EXPECT_EQ(result.err.substr(first + line.size()), std::string(c.why) + "\n");
    }
}

}  // namespace
