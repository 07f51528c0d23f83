#include "services/check_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "loopback_http_server.h"
#include "platform/http.h"
#include "services/product_services.h"

namespace {

using loopback_test::HttpAnswer;
using loopback_test::LoopbackHttpServer;
using loopback_test::Reply;

const std::string kCantConnect = "Can't connect to the server. Please check your internet connection.";
const std::string kCantGetData = "Can't get data about new updates from the server.";
const std::string kMostCurrent = "You have the most current version.";
const std::string kNote = "\n\n\nNote that the NLE must be closed for the install to take place.";
const std::string kBugs = "\n\n\nList of bugs that are fixed:\n";
const std::string kFeatures = "\n\n\nList of features that are added:\n";

constexpr int kBuild = 141105;
const char* const kHost = "Final Cut";

// A description with "Download" and "Build" around the given entries.
std::string Description(const std::string& entries, const std::string& version = "3.1") {
    return "<?xml version=\"1.0\"?>\n<Version>\n  <Download Path=\"http://example.invalid/get.dmg\"/>\n"
           "  <Build Version=\"" +
           version + "\">\n" + entries + "  </Build>\n</Version>\n";
}

std::string Entry(const char* kind, const std::string& date, const char* nle, const char* text) {
    std::string entry = std::string("    <") + kind + " Date=\"" + date + "\"";
    if (nle != nullptr) entry += std::string(" NLE=\"") + nle + "\"";
    if (text != nullptr) entry += std::string(" String=\"") + text + "\"";
    return entry + "/>\n";
}

std::string Composed(const std::string& date, const std::string& fixes, const std::string& features) {
    std::string message = "Latest available version 3.1 Build " + date + ".";
    if (!fixes.empty()) message += kBugs + fixes;
    if (!features.empty()) message += kFeatures + features;
    return message + kNote;
}

std::string Fix(const std::string& text) { return "\n \xEF " + text; }
std::string Feature(const std::string& text) { return "\n -" + text; }

struct Outcome {
    bool available;
    std::string message;
    std::string download;
};

Outcome Process(const char* data, const char* host = kHost, int build = kBuild) {
    CCheckUpdate check(nullptr);
    check.ProcessXML(data, "unused", host, build);
    return {check.m_bUpdateAvailable, check.m_Message.ConstData(), check.m_DownloadPath.ConstData()};
}

struct DescriptionCase {
    const char* name;
    std::string data;
    const char* host;
    bool available;
    std::string message;
};

TEST(CheckUpdate, DescriptionsGiveTheirMessage) {
    const DescriptionCase cases[] = {
        {"date equal to the build is not newer", Description(Entry("Fix", "141105", "All", "a")), kHost, false,
         kMostCurrent},
        {"one day newer, 'all' in lower case", Description(Entry("Fix", "141106", "all", "a")), kHost, true,
         Composed("141106", Fix("a"), "")},
        {"newer feature for another editor, older fix for this one",
         Description(Entry("Fix", "141001", kHost, "a") + Entry("Feature", "150101", "Other", "b")), kHost, false,
         kMostCurrent},
        {"the greatest date counts every editor, the lines only this one",
         Description(Entry("Fix", "150301", "Other", "a") + Entry("Fix", "150101", kHost, "b")), kHost, true,
         Composed("150301", Fix("b"), "")},
        {"ties keep the first date text in walking order, fixes first",
         Description(Entry("Feature", "150101", "All", "b") + Entry("Fix", "0150101", "All", "a")), kHost, true,
         Composed("0150101", Fix("a"), Feature("b"))},
        {"a later entry with a greater date replaces the date",
         Description(Entry("Fix", "150101", "All", "a") + Entry("Feature", "150102", "All", "b")), kHost, true,
         Composed("150102", Fix("a"), Feature("b"))},
        {"'ALL' matches any host", Description(Entry("Feature", "150101", "ALL", "b")), kHost, true,
         Composed("150101", "", Feature("b"))},
        {"the host name in another case", Description(Entry("Fix", "150101", "fINAL cUT", "a")), kHost, true,
         Composed("150101", Fix("a"), "")},
        {"a prefix of the host name is another editor", Description(Entry("Fix", "150101", "Final Cu", "a")), kHost,
         false, kMostCurrent},
        {"missing NLE with a named host", Description(Entry("Fix", "150101", nullptr, "a")), kHost, false,
         kMostCurrent},
        {"missing NLE with a host without a name", Description(Entry("Fix", "150101", nullptr, "a")), "", true,
         Composed("150101", Fix("a"), "")},
        {"missing NLE with no host at all", Description(Entry("Fix", "150101", nullptr, "a")), nullptr, true,
         Composed("150101", Fix("a"), "")},
        {"'abc' reads as 0 and is skipped", Description(Entry("Fix", "abc", "All", "a")), kHost, false, kMostCurrent},
        {"an entry without String adds its prefix alone", Description(Entry("Fix", "150101", "All", nullptr)), kHost,
         true, Composed("150101", Fix(""), "")},
        {"entries of other names are not read",
         Description(Entry("Bug", "150101", "All", "x") + Entry("Fix", "150102", "All", "a")), kHost, true,
         Composed("150102", Fix("a"), "")},
        {"no Build element", "<Version><Download Path=\"p\"/><Fix Date=\"150101\" NLE=\"All\" String=\"a\"/></Version>",
         kHost, false, kMostCurrent},
        {"no Download element",
         "<Version><Build Version=\"3\"><Fix Date=\"150101\" NLE=\"All\" String=\"a\"/></Build></Version>", kHost,
         false, kMostCurrent},
        {"an HTML error page", "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>", kHost,
         false, kCantGetData},
        {"an empty body", "", kHost, false, kCantGetData},
        {"not XML at all", "Version 3.1 is out", kHost, false, kCantGetData},
        {"a root of another name", "<Versions><Version/></Versions>", kHost, false, kCantGetData},
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Process(c.data.c_str(), c.host);
        EXPECT_EQ(outcome.available, c.available);
        EXPECT_EQ(outcome.message, c.message);
    }
}

TEST(CheckUpdate, TheWholeMessageWithBothLists) {
    const std::string data = Description(
        Entry("Fix", "150115", "All", "Crash on load") + Entry("Fix", "150110", kHost, "Wrong colours") +
        Entry("Feature", "150112", "Other", "Not for us") + Entry("Feature", "150111", "all", "Faster render"));
    const Outcome outcome = Process(data.c_str());
    EXPECT_TRUE(outcome.available);
    EXPECT_EQ(outcome.message,
              "Latest available version 3.1 Build 150115.\n\n\nList of bugs that are fixed:\n\n \xEF Crash on load\n "
              "\xEF Wrong colours\n\n\nList of features that are added:\n\n -Faster render\n\n\nNote that the NLE "
              "must be closed for the install to take place.");
    EXPECT_EQ(outcome.download, "http://example.invalid/get.dmg");
}

TEST(CheckUpdate, NullDataCannotGiveData) { EXPECT_EQ(Process(nullptr).message, kCantGetData); }

TEST(CheckUpdate, ProductsFindTheirUrlNameByFragment) {
    const CProductServices::UrlNameRow table[] = {
        {"Other Tool", "othertool"}, {"tavrin", "first"}, {"Tavrin Pro", "second"}, {nullptr, "after the end"}};
    EXPECT_STREQ(CProductServices::LookUpUrlName("Corvane TAVRIN Pro for Mac", table), "first");
    EXPECT_STREQ(CProductServices::LookUpUrlName("other toolkit", table), "othertool");
    EXPECT_EQ(CProductServices::LookUpUrlName("Something else", table), nullptr);
    const CProductServices::UrlNameRow cut[] = {{"a", nullptr}, {"a", "never"}, {nullptr, nullptr}};
    EXPECT_EQ(CProductServices::LookUpUrlName("a", cut), nullptr);

    CProductServices services;
    services.SetProductInfo("Corvane Tavrin Pro for Mac", nullptr);
    EXPECT_EQ(services.GetProductUrlName(), nullptr);
}

TEST(CheckUpdate, TheAddressIsCutAt511Characters) {
    EXPECT_EQ(CCheckUpdate::DescriptionAddress("http://h", "name"), "http://h/downloads/Mac/name.xml");
    const std::size_t fixed = std::string("/downloads/Mac/.xml").size();
    const std::string fits = "http://" + std::string(511 - fixed - 7 - 1, 'h');
    EXPECT_EQ(CCheckUpdate::DescriptionAddress(fits.c_str(), "n").size(), 511u);
    EXPECT_EQ(CCheckUpdate::DescriptionAddress(fits.c_str(), "n").back(), 'l');
    const std::string cut = CCheckUpdate::DescriptionAddress(fits.c_str(), "nn");
    EXPECT_EQ(cut.size(), 511u);
    EXPECT_EQ(cut.substr(cut.size() - 4), "n.xm");
}

// --- Against a loopback server -------------------------------------------

class CheckUpdateServer : public ::testing::Test {
protected:
    void SetUp() override { m_PreviousTimeout = platform::SetHttpTimeout(kTimeout); }
    void TearDown() override { platform::SetHttpTimeout(m_PreviousTimeout); }

    static Outcome Check(const std::string& server, const char* urlName = "tavrin", double* seconds = nullptr) {
        CCheckUpdate check(nullptr);
        const auto start = std::chrono::steady_clock::now();
        check.ReadDataFromServer(server.c_str(), urlName, kHost, kBuild);
        if (seconds != nullptr)
            *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return {check.m_bUpdateAvailable, check.m_Message.ConstData(), check.m_DownloadPath.ConstData()};
    }

    static constexpr double kTimeout = 0.5;
    double m_PreviousTimeout = 0;
};

TEST_F(CheckUpdateServer, AFullCheckAsksForTheDescriptionOfItsName) {
    const std::string data = Description(Entry("Fix", "150101", "All", "a"));
    LoopbackHttpServer server(HttpAnswer(data));
    ASSERT_TRUE(server.Started());
    const Outcome outcome = Check(server.Address(), "tavrinpro");
    EXPECT_TRUE(outcome.available);
    EXPECT_EQ(outcome.message, Composed("150101", Fix("a"), ""));
    EXPECT_EQ(outcome.download, "http://example.invalid/get.dmg");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /downloads/Mac/tavrinpro.xml HTTP/1.1");
}

TEST_F(CheckUpdateServer, TheStatusIsNotLookedAtAndRedirectsAreNotFollowed) {
    const std::string data = Description(Entry("Fix", "150101", "All", "a"));
    {
        LoopbackHttpServer server(HttpAnswer(data, "500 Internal Server Error"));
        EXPECT_TRUE(Check(server.Address()).available);
    }
    {
        LoopbackHttpServer server(HttpAnswer("<html><body>Not Found</body></html>", "404 Not Found"));
        EXPECT_EQ(Check(server.Address()).message, kCantGetData);
    }
    {
        LoopbackHttpServer server(HttpAnswer("", "302 Found", "Location: /downloads/Mac/other.xml\r\n"));
        EXPECT_EQ(Check(server.Address()).message, kCantGetData);
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST_F(CheckUpdateServer, NoAnswerGivesCantConnectWithinTheTimeOut) {
    {
        double seconds = 0;
        EXPECT_EQ(Check(LoopbackHttpServer::RefusingAddress(), "tavrin", &seconds).message, kCantConnect);
        EXPECT_LT(seconds, kTimeout + 2.0);
    }
    {
        LoopbackHttpServer server("", Reply::Silent);
        double seconds = 0;
        const Outcome outcome = Check(server.Address(), "tavrin", &seconds);
        EXPECT_EQ(outcome.message, kCantConnect);
        EXPECT_FALSE(outcome.available);
        EXPECT_GE(seconds, kTimeout * 0.9);
        EXPECT_LT(seconds, kTimeout + 2.0);
    }
    {
        // A valid answer trickling in too slowly to end within the time-out.
        LoopbackHttpServer server(HttpAnswer(Description(Entry("Fix", "150101", "All", "a"))), Reply::Drip);
        server.SetDrip(1, std::chrono::milliseconds(20));
        double seconds = 0;
        EXPECT_EQ(Check(server.Address(), "tavrin", &seconds).message, kCantConnect);
        EXPECT_LT(seconds, kTimeout + 2.0);
    }
}

TEST_F(CheckUpdateServer, WithoutAUrlNameNothingIsAsked) {
    LoopbackHttpServer server(HttpAnswer(Description(Entry("Fix", "150101", "All", "a"))));
    const std::string previous = SetUpdateServerAddress(server.Address());
    CCheckUpdate check(nullptr);
    check.m_bUpdateAvailable = true;
    check.ReadDataFromInternet(nullptr, kHost, kBuild);
    EXPECT_FALSE(check.m_bUpdateAvailable);
    EXPECT_EQ(std::string(check.m_Message.ConstData()), kCantGetData);
    check.ReadDataFromInternet("", kHost, kBuild);
    EXPECT_EQ(server.Requests().size(), 0u);
    // With a name, the product's own path asks the replaced server.
    check.ReadDataFromInternet("tavrin", kHost, kBuild);
    EXPECT_TRUE(check.m_bUpdateAvailable);
    EXPECT_EQ(server.Requests().size(), 1u);
    SetUpdateServerAddress(previous);
}

}  // namespace
