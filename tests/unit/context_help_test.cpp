/*
 * Checks how CProductServices::OpenHelp turns a help topic into a launch request. A location
 * starting with "http" in any case becomes a web address with query keys added. Any other location
 * names a folder under the bundle's Resources, or under a localisation folder, whose
 * ContextMap.xml plist maps topic numbers to pages opened in the help viewer. SetUp replaces the
 * launcher with one that records each request, so nothing is really opened, and TearDown restores
 * it before the base fixture's TearDown. Local cases must call MakeBundle before OpenHelp.
 */
#include "services/context_help.h"

#include <string>
#include <vector>

#include "platform/launch.h"
#include "platform/plist.h"
#include "services/product_services.h"
#include "services_test_fixture.h"

namespace {

using namespace services_test;

class ContextHelpTest : public PreferencesFixture {
protected:
    void SetUp() override {
        PreferencesFixture::SetUp();
        // The recorder captures this and reports every launch as done, so it must be replaced
        // before the fixture goes away, as TearDown does.
        m_PreviousLauncher = platform::SetLauncher([this](const platform::LaunchRequest& request) {
            m_Requests.push_back(request);
            return true;
        });
    }
    void TearDown() override {
        platform::SetLauncher(m_PreviousLauncher);
        PreferencesFixture::TearDown();
    }

    // Only the help location changes between cases; the host name stays "Host".
    void SetHelpLocation(const char* location) { m_Services.SetHostInfo(HostInfo{"Host", location, 0, 0}); }

    // A bundle with the logo and a help map in Resources/<subfolder>; the
    // services take it as their own.
    fs::path MakeBundle(const std::string& subfolder, const std::string& map) {
        const fs::path bundle = m_Temp.Root() / "TavrinPro.bundle";
        WriteText(bundle / "Contents" / "Linux" / "TavrinPro.so", "");
        WriteText(bundle / "Contents" / "Resources" / "logo.png", "png");
        WriteText(bundle / "Contents" / "Resources" / subfolder / "ContextMap.xml", map);
        // Setting the module path before Init makes the services find their resources in this
        // bundle.
        platform::SetOwnModulePathForTesting((bundle / "Contents" / "Linux" / "TavrinPro.so").string());
        m_Services.Init(nullptr, nullptr, 0);
        return bundle;
    }

    CProductServices m_Services;
    std::vector<platform::LaunchRequest> m_Requests;
    platform::Launcher m_PreviousLauncher;
};

TEST_F(ContextHelpTest, WebAddressIsCompletedKeyByKey) {
    const struct {
        const char* location;
        const char* webHelpName;
        unsigned topic;
        const char* expected;
    } cases[] = {
        {"http://h/help", "Tavrin", 300,
         "http://h/help?dummy=0&collection=Tavrin&platform=Mac&nle=FinalCut&language=En&id=300"},
        {"HTTP://h/help?a=1", "Tavrin", 300,
         "HTTP://h/help?a=1&collection=Tavrin&platform=Mac&nle=FinalCut&language=En&id=300"},
        {"https://h/?Platform=Win", "Tavrin", 1,
         "https://h/?Platform=Win&collection=Tavrin&nle=FinalCut&language=En&id=1"},
        {"http://h/?COLLECTION=x&NLE=y", "Tavrin", 2, "http://h/?COLLECTION=x&NLE=y&platform=Mac&language=En&id=2"},
        {"http://h/?mycollection=x", "Tavrin", 3,
         "http://h/?mycollection=x&platform=Mac&nle=FinalCut&language=En&id=3"},
        {"http://h/?language=de", "Tavrin", 4,
         "http://h/?language=de&collection=Tavrin&platform=Mac&nle=FinalCut&id=4"},
        {"http://h/?id=5", "Tavrin", 300,
         "http://h/?id=5&collection=Tavrin&platform=Mac&nle=FinalCut&language=En&id=300"},
        {"http://h/help", "", 300, "http://h/help?dummy=0&platform=Mac&nle=FinalCut&language=En&id=300"},
        {"http://h/?collection=x", "", 0, "http://h/?collection=x&platform=Mac&nle=FinalCut&language=En&id=0"},
        {"http://h/", "Tavrin", 4294967295u,
         "http://h/?dummy=0&collection=Tavrin&platform=Mac&nle=FinalCut&language=En&id=4294967295"},
    };
    for (const auto& c : cases) {
        m_Requests.clear();
        SetHelpLocation(c.location);
        m_Services.SetWebHelpName(c.webHelpName);
        m_Services.OpenHelp(nullptr, c.topic, false);
        ASSERT_EQ(m_Requests.size(), 1u) << c.location;
        EXPECT_EQ(m_Requests[0].kind, platform::LaunchKind::Browser);
        EXPECT_EQ(m_Requests[0].target, c.expected);
        EXPECT_EQ(m_Requests[0].argv, (std::vector<std::string>{"xdg-open", c.expected}));
    }
}

// Only the first four characters matter and case is ignored, so "http" alone counts while a
// leading space or "htt" does not.
TEST_F(ContextHelpTest, WebHelpNeedsHttpInAnyCaseAtTheStart) {
    const struct {
        const char* location;
        bool web;
    } cases[] = {{"http://x", true}, {"HTTP://x", true},  {"HtTpS://x", true}, {"http", true},
                 {"htt", false},     {"httx://x", false}, {"", false},         {" http://x", false}};
    for (const auto& c : cases) EXPECT_EQ(services::IsWebHelpLocation(QxString(c.location)), c.web) << c.location;
}

TEST_F(ContextHelpTest, WebHelpNameIsCutTo99AndLanguageStaysEnglish) {
    const std::string longName(150, 'n');
    m_Services.SetWebHelpName(longName.c_str());
    m_Services.SetLanguage("de");
    SetHelpLocation("http://h/");
    // The 150-character name is cut to 99, and the language sent stays "En" even after
    // SetLanguage("de").
    m_Services.OpenHelp(nullptr, 7, true);
    ASSERT_EQ(m_Requests.size(), 1u);
    EXPECT_EQ(m_Requests[0].target,
              "http://h/?dummy=0&collection=" + std::string(99, 'n') + "&platform=Mac&nle=FinalCut&language=En&id=7");
}

TEST_F(ContextHelpTest, AddressWithShellCharactersReachesTheOpenerAsOneArgument) {
    // Quotes, $(...), backticks, pipes and a newline are passed through untouched as argv[1], so
    // the opener gets no shell to interpret them.
    const std::string location = "http://h/a b'c\"d$(touch x);e|f&g`h`\\i\nj";
    SetHelpLocation(location.c_str());
    m_Services.OpenHelp(nullptr, 1, false);
    ASSERT_EQ(m_Requests.size(), 1u);
    ASSERT_EQ(m_Requests[0].argv.size(), 2u);
    EXPECT_EQ(m_Requests[0].argv[1], location + "?dummy=0&platform=Mac&nle=FinalCut&language=En&id=1");
}

TEST_F(ContextHelpTest, LocalTopicOpensThePageBesideTheMap) {
    const fs::path bundle = MakeBundle(
        "Help",
        PlistOf(
            {{"300", "topic 300.html"}, {"-1", "sub/last.html"}, {"5", "../../escape.html"}, {"6", "/etc/passwd"}}));
    SetHelpLocation("Help");
    const std::string folder = platform::FileURLFromPath((bundle / "Contents" / "Resources" / "Help").string());

    // Only 300 and the key "-1" open pages: 301 is not in the map, and the pages that leave the
    // map's folder, by "../" or by an absolute path, are refused. The space in "topic 300.html" is
    // percent-encoded in the file URL.
    m_Services.OpenHelp(nullptr, 300, false);
    m_Services.OpenHelp(nullptr, 4294967295u, false);  // the key -1
    m_Services.OpenHelp(nullptr, 301, false);          // not in the map
    m_Services.OpenHelp(nullptr, 5, false);            // outside the map's folder
    m_Services.OpenHelp(nullptr, 6, false);
    ASSERT_EQ(m_Requests.size(), 2u);
    EXPECT_EQ(m_Requests[0].kind, platform::LaunchKind::HelpViewer);
    EXPECT_EQ(m_Requests[0].target, folder + "/topic%20300.html");
    EXPECT_EQ(m_Requests[1].target, folder + "/sub/last.html");
}

// The map is also found under en.lproj/Help when Resources/Help is missing.
TEST_F(ContextHelpTest, LocalHelpIsFoundInLocalisationFolders) {
    MakeBundle("en.lproj/Help", PlistOf({{"300", "p.html"}}));
    SetHelpLocation("Help");
    m_Services.OpenHelp(nullptr, 300, false);
    ASSERT_EQ(m_Requests.size(), 1u);
    EXPECT_NE(m_Requests[0].target.find("/en.lproj/Help/p.html"), std::string::npos);
}

TEST_F(ContextHelpTest, BrokenOrMissingMapOpensNothing) {
    // An empty file, an array root, a cut-off plist and a non-string page all open nothing.
    const char* maps[] = {"", "<plist><array><string>x</string></array></plist>", "<plist><dict><key>300</key>",
                          "<plist version=\"1.0\"><dict><key>300</key><integer>1</integer></dict></plist>"};
    for (const char* map : maps) {
        MakeBundle("Help", map);
        SetHelpLocation("Help");
        m_Services.OpenHelp(nullptr, 300, false);
    }
    SetHelpLocation("Elsewhere");
    m_Services.OpenHelp(nullptr, 300, false);
    // A location that climbs out of Resources with "../" is refused just like one that does not
    // exist.
    SetHelpLocation("../Help");
    m_Services.OpenHelp(nullptr, 300, false);
    EXPECT_TRUE(m_Requests.empty());
}

TEST_F(ContextHelpTest, ShippedHelpMapHasTopic300) {
    // The repository's resources as a bundle's Resources folder.
    const fs::path bundle = m_Temp.Root() / "Shipped.bundle";
    fs::create_directories(bundle / "Contents");
    // Links the repository's resources in as the bundle's Resources folder, so the shipped files
    // themselves are checked.
    fs::create_directory_symlink(fs::path(TAVRIN_SOURCE_DIR) / "resources", bundle / "Contents" / "Resources");
    CFBundleRef opened = platform::OpenBundle(bundle.string());
    ASSERT_NE(opened, nullptr);
    const std::string logo = platform::CopyResourcePath(opened, "logo", "png");
    ASSERT_FALSE(logo.empty());
    // The logo must begin with the eight-byte signature given here.
    EXPECT_EQ(ReadText(logo).substr(0, 8), "\x89PNG\r\n\x1a\n");
    const std::string map = platform::CopyResourcePath(opened, "ContextMap", "xml", "Help");
    ASSERT_FALSE(map.empty());
    auto dictionary = platform::PlistDictionary::FromFile(map);
    ASSERT_TRUE(dictionary.has_value());
    const auto page = dictionary->GetString("300");
    ASSERT_TRUE(page.has_value());
    // The page for topic 300 must exist beside the map, as OpenHelp would open it.
    EXPECT_TRUE(fs::is_regular_file(fs::path(map).parent_path() / *page));
    platform::ReleaseBundle(opened);
}

}  // namespace
