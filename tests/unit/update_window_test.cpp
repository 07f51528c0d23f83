// The windows the information window opens: the update window against a
// loopback server, and the graphics-support window.
#include "services/update_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "loopback_http_server.h"
#include "platform/http.h"
#include "services/check_update.h"
#include "services/gpu_info_window.h"
#include "services/info_window.h"
#include "window_services_fixture.h"

namespace {

using loopback_test::HttpAnswer;
using loopback_test::LoopbackHttpServer;
using services_test::CountingHost;
using window_test::RegisteredHost;
using window_test::WindowServicesFixture;

// Each test finds the update window by this exact title, so it has to match the title the window
// is given.
const char* const kUpdateTitle = "Update Corvane Tavrin Pro for Mac";

// One newer fix for every editor (its line marked with the byte 0xEF), one
// newer feature for another editor, one older fix.
const char* const kNewer = R"(<Version>
  <Download Path="http://downloads.invalid/TavrinPro-3.1.dmg"/>
  <Build Version="3.1">
    <Fix Date="150115" NLE="All" String="Flashes at the first frame are found"/>
    <Fix Date="140101" NLE="All" String="An old fix"/>
    <Feature Date="150120" NLE="Other Editor" String="Not for this editor"/>
  </Build>
</Version>)";

// Its only build, 3.0, holds one fix; the check reads this description as no update, as
// NoUpdateKeepsTheDownloadHidden shows.
const char* const kCurrent = R"(<Version>
  <Download Path="http://downloads.invalid/TavrinPro-3.0.dmg"/>
  <Build Version="3.0"><Fix Date="141105" NLE="All" String="Already in this build"/></Build>
</Version>)";

// Each test gets a fresh bundle and a 3-second HTTP timeout, so a slow or refused server fails
// fast. TearDown clears the update server address and puts back the earlier timeout, so neither
// carries into the next test.
class SubWindowTest : public WindowServicesFixture {
protected:
    void SetUp() override {
        WindowServicesFixture::SetUp();
        MakeBundle();
        // The url name appears in the requested path: "TavrinPro" gives GET
        // /downloads/Mac/TavrinPro.xml, as the first test checks.
        m_Services.urlName = "TavrinPro";
        // SetHttpTimeout hands back the timeout it replaces, which is kept here for TearDown.
        m_PreviousTimeout = platform::SetHttpTimeout(3.0);
    }
    void TearDown() override {
        // Cleared before the base TearDown, so the next test starts without this test's server
        // address.
        SetUpdateServerAddress("");
        platform::SetHttpTimeout(m_PreviousTimeout);
        WindowServicesFixture::TearDown();
    }

    // Only valid after InfoDialog has opened the information window. Its controller must be a
    // QxInfoWindowControllerV3, because the result of the cast is dereferenced.
    QxInfoWindowControllerV3& Info() {
        return *dynamic_cast<QxInfoWindowControllerV3*>(m_Services.GetInfoWindow()->Controller());
    }
    // The outlet must exist in the information window, since Find's result is dereferenced. The
    // click's result is returned so tests can ASSERT on it.
    bool ClickInInfo(const char* outlet) {
        platform::Window& window = *Info().window();
        return window.Click(*window.Find(outlet));
    }
    // The information window's update dialog, cast without a check; it is only used after the
    // update window has been shown.
    QxUpdateWindowControllerV1* Update() { return static_cast<QxUpdateWindowControllerV1*>(Info().m_updateDialog); }

    // Set in SetUp to the timeout that was in force before the test.
    double m_PreviousTimeout = 0;
};

// Only the 150115 fix for "All" is listed. The 140101 fix and the other editor's feature are left
// out. The build shown, 150120, is the latest date in the description, even though that entry is
// not listed.
TEST_F(SubWindowTest, UpdateFoundOffersTheDownload) {
    LoopbackHttpServer server(HttpAnswer(kNewer));
    ASSERT_TRUE(server.Started());
    SetUpdateServerAddress(server.Address());
    m_Services.SetHostInfo(HostInfo{"Final Cut", "", 0, 0});
    m_Services.InfoDialog(nullptr, false);
    ASSERT_TRUE(ClickInInfo("updateButton"));

    platform::Window* window = WindowTitled(kUpdateTitle);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsVisible());
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].find("GET /downloads/Mac/TavrinPro.xml "), std::string::npos);
    // The marker byte 0xEF in the description appears as its Latin-1 reading in UTF-8, C3 AF, as
    // DisplayText produces.
    EXPECT_EQ(window->Find("messageBox")->text,
              "Latest available version 3.1 Build 150120.\n\n\nList of bugs that are fixed:\n\n \xC3\xAF "
              "Flashes at the first frame are found\n\n\nNote that the NLE must be closed for the install to take "
              "place.");
    EXPECT_FALSE(window->Find("downloadButton")->hidden);
    EXPECT_EQ(window->defaultButton, "downloadButton");
    EXPECT_NE(window->Find("logoButton")->image.find("logo.png"), std::string::npos);

    // Shown again: the same window and message, no second request.
    window->Close();
    // Reopening after Close gives back the same window object, visible again. The request count
    // stays 1, so the first check's result is reused rather than fetched again.
    ASSERT_TRUE(ClickInInfo("updateButton"));
    EXPECT_EQ(WindowTitled(kUpdateTitle), window);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(server.Requests().size(), 1u);

    // Download opens the description's Download path and hides the window.
    ASSERT_TRUE(window->Click(*window->Find("downloadButton")));
    EXPECT_EQ(m_Opened, std::vector<std::string>{"http://downloads.invalid/TavrinPro-3.1.dmg"});
    EXPECT_FALSE(window->IsVisible());
}

// Newer entries for this host's editor (named in another case) and for
// another editor; an update is offered only when the check is given the
// host's own name.
const char* const kForThisHost = R"(<Version>
  <Download Path="http://downloads.invalid/TavrinPro-3.1.dmg"/>
  <Build Version="3.1">
    <Fix Date="150115" NLE="final cut" String="Only for this editor"/>
    <Feature Date="150120" NLE="Other Editor" String="Not for this editor"/>
  </Build>
</Version>)";

// There is no SetHostInfo call here, so the editor name is the one the services already hold. The
// lowercase "final cut" entry is still listed, while the other editor's feature is not.
TEST_F(SubWindowTest, EntryForTheHostsOwnEditorIsOffered) {
    LoopbackHttpServer server(HttpAnswer(kForThisHost));
    ASSERT_TRUE(server.Started());
    SetUpdateServerAddress(server.Address());
    m_Services.InfoDialog(nullptr, false);
    ASSERT_TRUE(ClickInInfo("updateButton"));
    platform::Window* window = WindowTitled(kUpdateTitle);
    ASSERT_NE(window, nullptr);
    // The match includes the newline, space and marker, so the entry must appear as a list line
    // and not merely somewhere in the text.
    EXPECT_NE(window->Find("messageBox")->text.find("\n \xC3\xAF Only for this editor"), std::string::npos)
        << window->Find("messageBox")->text;
    EXPECT_EQ(window->Find("messageBox")->text.find("Not for this editor"), std::string::npos);
    EXPECT_FALSE(window->Find("downloadButton")->hidden);
}

// The check waits for a slow server while the host replaces its information
// on another thread: the name the check compares with is its own copy, the
// one the host had when the window asked, never the freed old text.
TEST_F(SubWindowTest, HostInfoReplacedDuringTheCheckIsNotReadFreed) {
    // The dripping reply slows the answer down. This leaves the host thread time to replace the
    // host information while the check is still waiting.
    LoopbackHttpServer server(HttpAnswer(kForThisHost), loopback_test::Reply::Drip);
    ASSERT_TRUE(server.Started());
    server.SetDrip(40, std::chrono::milliseconds(30));
    SetUpdateServerAddress(server.Address());
    // The host thread waits until the server has seen the request, meaning the check is under way,
    // or until 3 seconds pass. Then it swaps in new host information.
    std::thread host([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (server.Requests().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The same length as the old name, so its freed block is the likely
        // home of the new text.
        m_Services.SetHostInfo(HostInfo{"Other Cut", "", 0, 0});
    });
    m_Services.InfoDialog(nullptr, false);
    ClickInInfo("updateButton");
    // Joined before the window is read, so the replacement has surely happened by the time of the
    // checks.
    host.join();
    platform::Window* window = WindowTitled(kUpdateTitle);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(server.Requests().size(), 1u);
    // The entry is still listed. The check compared with the name captured when the window asked,
    // which "Other Cut" would not have matched.
    EXPECT_NE(window->Find("messageBox")->text.find("Only for this editor"), std::string::npos)
        << window->Find("messageBox")->text;
    EXPECT_FALSE(window->Find("downloadButton")->hidden);
}

// With only the current build described, the message says so, the download button stays hidden and
// there is no default button.
TEST_F(SubWindowTest, NoUpdateKeepsTheDownloadHidden) {
    LoopbackHttpServer server(HttpAnswer(kCurrent));
    SetUpdateServerAddress(server.Address());
    m_Services.InfoDialog(nullptr, false);
    ClickInInfo("updateButton");
    platform::Window* window = WindowTitled(kUpdateTitle);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Find("messageBox")->text, "You have the most current version.");
    EXPECT_TRUE(window->Find("downloadButton")->hidden);
    EXPECT_EQ(window->defaultButton, "");
    // Calling download directly when no update exists opens nothing and leaves the window open;
    // only the cancel button closes it here.
    Update()->download(nullptr);  // no update: nothing happens
    EXPECT_TRUE(m_Opened.empty());
    EXPECT_TRUE(window->IsVisible());
    ASSERT_TRUE(window->Click(*window->Find("cancelButton")));
    EXPECT_FALSE(window->IsVisible());
}

TEST_F(SubWindowTest, UnreachableServerSaysSo) {
    // A refused connection gives the connection message rather than an update result, and the
    // download stays hidden.
    SetUpdateServerAddress(LoopbackHttpServer::RefusingAddress());
    m_Services.InfoDialog(nullptr, false);
    ClickInInfo("updateButton");
    platform::Window* window = WindowTitled(kUpdateTitle);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Find("messageBox")->text, "Can't connect to the server. Please check your internet connection.");
    EXPECT_TRUE(window->Find("downloadButton")->hidden);
}

TEST_F(SubWindowTest, DownloadOpensOnlyWebAddresses) {
    std::string description = kNewer;
    // 42 is the length of the address being replaced, so the whole address becomes a file: path.
    description.replace(description.find("http://downloads.invalid/TavrinPro-3.1.dmg"), 42, "file:///etc/passwd");
    LoopbackHttpServer server(HttpAnswer(description));
    SetUpdateServerAddress(server.Address());
    m_Services.InfoDialog(nullptr, false);
    ClickInInfo("updateButton");
    platform::Window* window = WindowTitled(kUpdateTitle);
    ASSERT_NE(window, nullptr);
    // The click succeeds, but the file: address is not opened because it is not a web address.
    ASSERT_TRUE(window->Click(*window->Find("downloadButton")));
    EXPECT_TRUE(m_Opened.empty());
    EXPECT_FALSE(window->IsVisible());  // closes all the same
}

// The graphics window takes its level from the information window. The host is queried once, and
// reopening reuses the single window without querying again.
TEST_F(SubWindowTest, GraphicsReportIsComposedOnce) {
    RegisteredHost registered(m_Services);
    const CountingHost& host = registered.host;
    m_Services.Init(nullptr, &m_Library, 0);
    m_Display.hostLevel = 3;
    int handle = 0;
    // The address of a local int serves as the host window handle. With it, the level 3 set just
    // above shows up on the graphics window.
    m_Services.InfoDialog(reinterpret_cast<OpaqueWindowPtr*>(&handle), false);
    ASSERT_TRUE(ClickInInfo("gpuDetailsButton"));
    platform::Window* window = WindowTitled("GPU Information");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(window->level, 3);  // the information window's, which took the host's
    EXPECT_EQ(window->Find("messageBox")->text, "Video host does not support GPU.\n");
    // The count is kept so the reopen below can show that no new query was made.
    const int queries = host.m_nQueries;
    EXPECT_EQ(queries, 1);
    window->Close();
    ASSERT_TRUE(ClickInInfo("gpuDetailsButton"));
    EXPECT_EQ(WindowTitled("GPU Information"), window);
    EXPECT_EQ(host.m_nQueries, queries);
    EXPECT_EQ(CountTitled("GPU Information"), 1);
}

// The logo button and GoToSite each open TAVRIN_MAKER_SITE once, so it is opened twice in all.
TEST_F(SubWindowTest, GoToSiteOpensTheMakersSite) {
    m_Services.InfoDialog(nullptr, false);
    ASSERT_TRUE(ClickInInfo("logoButton"));
    m_Services.GoToSite();
    EXPECT_EQ(m_Opened, (std::vector<std::string>{TAVRIN_MAKER_SITE, TAVRIN_MAKER_SITE}));
}

// Valid UTF-8 passes through unchanged, and other bytes become the Latin-1 character they encode.
// For example, 0xEF becomes C3 AF, and the cut sequence E2 82 becomes two characters, C3 A2 then
// C2 82. An embedded NUL is kept, so the length stays 3.
TEST(DisplayText, KeepsUTF8AndReadsOtherBytesAsLatin1) {
    EXPECT_EQ(platform::DisplayText("plain \xC3\xA9 text"), "plain \xC3\xA9 text");
    EXPECT_EQ(platform::DisplayText("a\xEF"
                                    "b"),
              "a\xC3\xAF"
              "b");
    EXPECT_EQ(platform::DisplayText("\xE2\x82"), "\xC3\xA2\xC2\x82");  // a cut sequence
    EXPECT_EQ(platform::DisplayText(std::string("a\0b", 3)), std::string("a\0b", 3));
}

// The limit counts input bytes, and the prefix is the unconverted input. It is cut back so it
// never ends inside a valid UTF-8 sequence; for example, "ab" plus the two bytes of é with limit 3
// gives "ab".
TEST(DisplayText, PrefixEndsBetweenCharacters) {
    const struct {
        const char* bytes;
        std::size_t limit;
        const char* prefix;
    } cases[] = {
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},  // fits whole
        {"ab\xC3\xA9", 3, "ab"},          // é would be split
        {"a\xE2\x82\xAC", 3, "a"},        // so would €
        {"a\xF0\x9F\x8E\xAC", 4, "a"},    // and a four-byte sequence
        {"ab\xE9z", 3, "ab\xE9"},         // a Latin-1 byte is a character of its own
        {"a\xE2\x82z", 2, "a\xE2"},       // as is each byte of a broken sequence
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(platform::DisplayTextPrefix(c.bytes, c.limit), c.prefix);
    }
}

// A bundle whose sub-window descriptions are missing or broken.
class SubWindowResourceTest : public WindowServicesFixture {};

// For each case, a fresh bundle either lacks the description file or holds a broken one, and the
// button is clicked twice. A missing file is reported once, while a broken one is tried and
// reported on both clicks; no window may be left behind.
TEST_F(SubWindowResourceTest, MissingOrBrokenDescriptionsShowNothing) {
    const struct {
        const char* file;
        const char* button;
        const char* content;  // null: no file
        const char* line;
        bool retried;  // a broken one is tried again on the next click
    } cases[] = {
        {"GPUInfo.nib", "gpuDetailsButton", nullptr, "[Corvane] Couldn't find GPUInfo.nib\n", false},
        {"GPUInfo.nib", "gpuDetailsButton", "<window", "[Corvane] Couldn't instantiate GPUInfo.nib\n", true},
        {"Update.nib", "updateButton", nullptr, "[Corvane] Couldn't find Update.nib\n", false},
        {"Update.nib", "updateButton", "<window width=\"9\" height=\"9\"/>",
         "[Corvane] Couldn't instantiate Update.nib\n", true},
    };
    RegisteredHost registered(m_Services);
    for (const auto& c : cases) {
        MakeBundle([&](const window_test::path& resources) {
            services_test::fs::remove(resources / c.file);
            if (c.content != nullptr) services_test::WriteText(resources / c.file, c.content);
        });
        m_Services.InfoDialog(nullptr, false);
        platform::Window& info =
            *dynamic_cast<QxInfoWindowControllerV3*>(m_Services.GetInfoWindow()->Controller())->window();
        // Counted before clicking, so any half-built window left behind shows up in the comparison
        // below.
        const std::size_t windows = platform::LiveWindows().size();
        testing::internal::CaptureStderr();
        info.Click(*info.Find(c.button));
        info.Click(*info.Find(c.button));
        // A broken description fails on both clicks, so its line is expected twice.
        const std::string expected = c.retried ? std::string(c.line) + c.line : std::string(c.line);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << c.file;
        EXPECT_EQ(platform::LiveWindows().size(), windows) << c.file;
        // The bundle is deleted so the next case's MakeBundle builds a new one.
        services_test::fs::remove_all(m_Temp.Root() / "TavrinPro.bundle");
    }
}

}  // namespace
