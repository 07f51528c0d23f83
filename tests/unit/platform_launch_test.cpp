#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/launch.h"
#include "services_test_fixture.h"

namespace {

using namespace services_test;

TEST(PlatformLaunch, RequestsGoToTheReplacedLauncher) {
    std::vector<platform::LaunchRequest> requests;
    platform::Launcher previous = platform::SetLauncher([&](const platform::LaunchRequest& request) {
        requests.push_back(request);
        return true;
    });
    const std::string url = "http://h/a b?c='d'&e=\"f\";$(g)|h`i`";
    EXPECT_TRUE(platform::OpenURL(url));
    EXPECT_TRUE(platform::OpenHelpPage("file:///x/page.html"));
    EXPECT_FALSE(platform::OpenURL(""));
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
    EXPECT_FALSE(platform::IsWebURL(std::string("http://a\0b", 10)));
    platform::SetLauncher(previous);
    EXPECT_EQ(opened, expected);
}

TEST(PlatformLaunch, FileUrlsEscapeEverythingButPlainCharacters) {
    EXPECT_EQ(platform::FileURLFromPath("/a b/c%d/é.html"), "file:///a%20b/c%25d/%C3%A9.html");
    EXPECT_EQ(platform::FileURLFromPath("/x/$(y);z"), "file:///x/%24%28y%29%3Bz");
}

// The real spawn: arguments reach the program unchanged, with no shell to
// interpret them.
TEST(PlatformLaunch, SpawnPassesArgumentsWithoutAShell) {
    TempFolder temp;
    const fs::path odd = temp.Root() / "a b;$(touch pwned)|'q'\"";
    ASSERT_TRUE(platform::SpawnDetached({"touch", odd.string()}));
    for (int i = 0; i < 200 && !fs::exists(odd); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(temp.Root() / "pwned"));
    EXPECT_FALSE(platform::SpawnDetached({"no-such-program-tavrin"}));
    EXPECT_FALSE(platform::SpawnDetached({}));
}

}  // namespace
