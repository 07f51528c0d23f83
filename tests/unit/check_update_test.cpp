/*
 * Exercises the update check from its XML description to its user message.
 * CCheckUpdate::ProcessXML parses a version description, compares entry dates with the running
 * build and fills m_bUpdateAvailable, m_Message and m_DownloadPath; ReadDataFromServer and
 * ReadDataFromInternet fetch that description over the platform HTTP client first. Alongside it,
 * the tests pin the depth and attribute walk qx::MeasureTinyXml against TinyXML's own parse, the
 * URL name lookup, the description address and the HTTP client's cap, scheme and time-out rules.
 * The process-wide HTTP time-out is shared state: CheckUpdateServer shortens it and restores it,
 * and the last test requires the default to be in force.
 */
#include "services/check_update.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "common/xml_nesting.h"
#include "fuzz/tinyxml_tree_shape.h"
#include "loopback_http_server.h"
#include "platform/http.h"
#include "services/product_services.h"

namespace qx {
// gtest finds this printer by argument-dependent lookup, so it must sit in namespace qx beside
// TinyXmlShape; failed EXPECT_EQ on shapes then show depth and attributes instead of raw bytes.
void PrintTo(const TinyXmlShape& shape, std::ostream* out) {
    *out << "depth " << shape.depth << ", attributes " << shape.attributes;
}
}  // namespace qx

namespace {

using loopback_test::HttpAnswer;
using loopback_test::LoopbackHttpServer;
using loopback_test::Reply;

// These are the messages the check gives when it has no translation helper, as Process runs it;
// the expected messages below are built from them.
const std::string kCantConnect = "Can't connect to the server. Please check your internet connection.";
const std::string kCantGetData = "Can't get data about new updates from the server.";
const std::string kMostCurrent = "You have the most current version.";
// kNote ends every message that reports an update, and kBugs and kFeatures head the two lists;
// each of the three starts with three newlines.
const std::string kNote = "\n\n\nNote that the NLE must be closed for the install to take place.";
const std::string kBugs = "\n\n\nList of bugs that are fixed:\n";
const std::string kFeatures = "\n\n\nList of features that are added:\n";

// An entry is newer only when its date, read as a number, is greater than kBuild, so a date equal
// to it reports no update. kHost is the editor name compared with each entry's NLE attribute.
constexpr int kBuild = 141105;
const char* const kHost = "Final Cut";

// A description with "Download" and "Build" around the given entries.
std::string Description(const std::string& entries, const std::string& version = "3.1") {
    // The Download path here is what the download field of an Outcome is later compared with.
    return "<?xml version=\"1.0\"?>\n<Version>\n  <Download Path=\"http://example.invalid/get.dmg\"/>\n"
           "  <Build Version=\"" +
           version + "\">\n" + entries + "  </Build>\n</Version>\n";
}

// A nullptr nle or text leaves that attribute out, which the cases use to test entries without NLE
// or String.
std::string Entry(const char* kind, const std::string& date, const char* nle, const char* text) {
    std::string entry = std::string("    <") + kind + " Date=\"" + date + "\"";
    if (nle != nullptr) entry += std::string(" NLE=\"") + nle + "\"";
    if (text != nullptr) entry += std::string(" String=\"") + text + "\"";
    return entry + "/>\n";
}

// Rebuilds the expected update message: the headline with version 3.1 and the chosen date, the
// fixes list only if fixes is non-empty, then the features list, then kNote. For example,
// Composed("150101", Fix("a"), "") is the headline, kBugs, one fix line and kNote, with no
// features heading.
std::string Composed(const std::string& date, const std::string& fixes, const std::string& features) {
    std::string message = "Latest available version 3.1 Build " + date + ".";
    if (!fixes.empty()) message += kBugs + fixes;
    if (!features.empty()) message += kFeatures + features;
    return message + kNote;
}

// Each list line carries its own leading newline and prefix, so a list of two is simply Fix(a) +
// Fix(b) with no separator.
std::string Fix(const std::string& text) { return "\n \xEF " + text; }
std::string Feature(const std::string& text) { return "\n -" + text; }

// The three results read off a CCheckUpdate after a run.
struct Outcome {
    bool available;
    std::string message;
    std::string download;
};

// Runs ProcessXML without a translation helper, so the messages match the plain constants above;
// the second argument is a placeholder string.
Outcome Process(const char* data, const char* host = kHost, int build = kBuild) {
    CCheckUpdate check(nullptr);
    check.ProcessXML(data, "unused", host, build);
    // Each result is copied into a std::string here, so the Outcome does not depend on check,
    // which is destroyed on return.
    return {check.m_bUpdateAvailable, check.m_Message.ConstData(), check.m_DownloadPath.ConstData()};
}

// One table row; host may be nullptr or empty to test entries that have no NLE attribute.
struct DescriptionCase {
    const char* name;
    std::string data;
    const char* host;
    bool available;
    std::string message;
};

TEST(CheckUpdate, DescriptionsGiveTheirMessage) {
    // As the rows show, an entry is counted for this host when its NLE is "All" in any case or
    // equals the host ignoring case, and an entry without NLE counts only for an empty or null
    // host. An update is reported only when a counted entry is newer than kBuild. The headline
    // date is the greatest over all Fix and Feature entries of every editor; fixes are walked
    // before features, and an equal value keeps the first date text. A body that does not parse as
    // XML, or whose root is not Version, gives kCantGetData; a Version root without Build or
    // Download gives kMostCurrent.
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
    // SCOPED_TRACE adds the row's name to any failure inside the loop, since all rows share the
    // same two EXPECTs.
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Process(c.data.c_str(), c.host);
        EXPECT_EQ(outcome.available, c.available);
        EXPECT_EQ(outcome.message, c.message);
    }
}

// The headline takes 150115, the greatest date. Both fixes are listed in document order, the
// feature for "Other" is dropped, and the lower-case "all" feature is kept.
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

// A null data pointer is answered like an unreadable body, not like a failed connection.
TEST(CheckUpdate, NullDataCannotGiveData) { EXPECT_EQ(Process(nullptr).message, kCantGetData); }

TEST(CheckUpdate, ProductsFindTheirUrlNameByFragment) {
    // The table ends at its first row with a null fragment, so "after the end" is never reached.
    const CProductServices::UrlNameRow table[] = {
        {"Other Tool", "othertool"}, {"tavrin", "first"}, {"Tavrin Pro", "second"}, {nullptr, "after the end"}};
    // The fragment is matched anywhere in the product name and ignoring case, and the first
    // matching row in table order wins: "tavrin" comes before "Tavrin Pro", so the result is
    // "first" even though the longer fragment also matches.
    EXPECT_STREQ(CProductServices::LookUpUrlName("Corvane TAVRIN Pro for Mac", table), "first");
    EXPECT_STREQ(CProductServices::LookUpUrlName("other toolkit", table), "othertool");
    EXPECT_EQ(CProductServices::LookUpUrlName("Something else", table), nullptr);
    // A matching row with a null URL name ends the search with nullptr; the later row with the
    // same fragment is not tried.
    const CProductServices::UrlNameRow cut[] = {{"a", nullptr}, {"a", "never"}, {nullptr, nullptr}};
    EXPECT_EQ(CProductServices::LookUpUrlName("a", cut), nullptr);

    CProductServices services;
    // Pins that this product info gives no URL name; WithoutAUrlNameNothingIsAsked covers what the
    // check does with none.
    services.SetProductInfo("Corvane Tavrin Pro for Mac", nullptr);
    EXPECT_EQ(services.GetProductUrlName(), nullptr);
}

// DescriptionAddress joins server, "/downloads/Mac/", name and ".xml", then cuts the result to 511
// characters.
TEST(CheckUpdate, TheAddressIsCutAt511Characters) {
    EXPECT_EQ(CCheckUpdate::DescriptionAddress("http://h", "name"), "http://h/downloads/Mac/name.xml");
    const std::size_t fixed = std::string("/downloads/Mac/.xml").size();
    // The fixed parts total 19 characters, so fits is 7 + 484 = 491 long. With the name "n" the
    // address is 491 + 19 + 1 = 511 and ends in 'l'. With "nn" it would be 512, so its last
    // character is dropped and it ends in "n.xm".
    const std::string fits = "http://" + std::string(511 - fixed - 7 - 1, 'h');
    EXPECT_EQ(CCheckUpdate::DescriptionAddress(fits.c_str(), "n").size(), 511u);
    EXPECT_EQ(CCheckUpdate::DescriptionAddress(fits.c_str(), "n").back(), 'l');
    const std::string cut = CCheckUpdate::DescriptionAddress(fits.c_str(), "nn");
    EXPECT_EQ(cut.size(), 511u);
    EXPECT_EQ(cut.substr(cut.size() - 4), "n.xm");
}

// --- Outside input that must not hurt -------------------------------------

std::string Nested(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "<a>";
    for (std::size_t i = 0; i < levels; ++i) text += "</a>";
    return text;
}

// Each case checks the walk against a real TinyXML parse (ParsedShape). Depth is the deepest
// nesting, and attributes is the greatest count on any one element. So the walk must copy
// TinyXML's behaviour: comments, CDATA and quoted values hide end tags, an unknown node ends at
// its first '>', and a wrong end tag, a repeated attribute or text after the root stops the count
// there. It must also follow how the encoding in force decides whether a high byte swallows the
// bytes after it.
TEST(XmlShape, TheWalkSeesTheTreeTinyXmlBuilds) {
    const struct {
        const char* name;
        std::string text;
        qx::TinyXmlShape shape;
    } cases[] = {
        {"empty", "", {0, 0}},
        {"no element", "<!-- only a comment -->", {0, 0}},
        {"one empty element", "<a/>", {1, 0}},
        {"siblings", "<a><b/><c><d/></c><e/></a>", {3, 0}},
        {"attributes are counted per element", "<a x='1'><b x='1' y='2' z='3'/><c y='2'/></a>", {2, 3}},
        {"a repeated attribute ends the parse", "<a x='1' y='2' x='3'><b/></a>", {1, 2}},
        {"an element left open still counts", "<a><b><c>", {3, 0}},
        {"end tags in a comment close nothing", "<a><!-- </a></a> --><b><c/></b></a>", {3, 0}},
        {"end tags in CDATA close nothing", "<a><![CDATA[</a>]]><b><c/></b></a>", {3, 0}},
        {"end tags in an attribute close nothing", "<a x='</a>' y=\"/>\"><b><c/></b></a>", {3, 2}},
        {"an unknown node ends at its first '>'", "<a><!DOCTYPE x [<!ENTITY e 'y'>]><b/></a>", {2, 0}},
        {"a declaration inside an element", "<a><?xml version='1.0'?><b><c/></b></a>", {3, 0}},
        {"an end tag of another name ends the parse", "<a><b></a><c><d/></c></b></a>", {2, 0}},
        {"a second root", "<a/><b><c><d/></c></b>", {3, 0}},
        {"text after the root stops the document", "<a/>text<b><c/></b>", {1, 0}},
        {"a lead byte swallows a start tag in UTF-8", "\xef\xbb\xbf<a>\xf0<b><c/></b></a>", {2, 0}},
        {"the same bytes one by one in the legacy encoding", "<a>\xf0<b><c/></b></a>", {3, 0}},
        {"a declared encoding applies after the declaration",
         "<?xml version='1.0' encoding='UTF-8'?><a>\xf0<b/></a>",
         {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        // Eight NUL bytes follow the terminator, so neither reader meets non-zero bytes even if it
        // looks a few bytes past the end.
        text.append(8, '\0');
        // Limits of 100 are far above every case here, so the walk never stops early in this
        // table.
        EXPECT_EQ(qx::MeasureTinyXml(text.c_str(), 100, 100), c.shape);
        EXPECT_EQ(tinyxml_test::ParsedShape(text), c.shape);
    }
}

// One empty element with `count` empty attributes named a0, a1 and so on.
std::string Attributes(std::size_t count) {
    std::string text = "<a";
    for (std::size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=''";
    return text + "/>";
}

TEST(XmlShape, TheWalkStopsPastItsLimits) {
    // The limits are inclusive: exactly 64 gives the true count, and one more stops the count at
    // limit + 1, which is enough for a caller to reject the text.
    EXPECT_EQ(qx::MeasureTinyXml(Nested(64).c_str(), 64, 64), (qx::TinyXmlShape{64, 0}));
    EXPECT_EQ(qx::MeasureTinyXml(Nested(65).c_str(), 64, 64).depth, 65u);
    EXPECT_EQ(qx::MeasureTinyXml(Attributes(64).c_str(), 64, 64), (qx::TinyXmlShape{1, 64}));
    EXPECT_EQ(qx::MeasureTinyXml(Attributes(65).c_str(), 64, 64).attributes, 65u);
    // Far beyond what TinyXML could take: answered at once, without recursion.
    EXPECT_EQ(qx::MeasureTinyXml(Nested(300000).c_str(), 64, 64).depth, 65u);
    EXPECT_EQ(qx::MeasureTinyXml(Attributes(200000).c_str(), 64, 64).attributes, 65u);
    // A null text is measured as an empty tree.
    EXPECT_EQ(qx::MeasureTinyXml(nullptr, 64, 64), (qx::TinyXmlShape{0, 0}));
}

// What the fuzz target found or was seeded with stays a test.
TEST(CheckUpdate, FuzzCorpusGivesAMessageAndTheTrueShape) {
    // The corpus is read from the source tree named by TAVRIN_SOURCE_DIR.
    const std::filesystem::path corpus = std::filesystem::path(TAVRIN_SOURCE_DIR) / "fuzz" / "corpus" / "update_fuzz";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Cuts the text at its first NUL, as the C-string calls below would stop there anyway;
        // when there is no NUL, find gives npos and min keeps the whole text. Then it pads the
        // text as in the table test.
        text.resize(std::min(text.size(), text.find('\0')));
        text.append(8, '\0');
        const qx::TinyXmlShape walked = qx::MeasureTinyXml(text.c_str(), 1000, 1000);
        // TinyXML itself is asked for a shape only when the walk found the text within 1000 levels
        // and 1000 attributes; larger inputs get only the message check.
        if (walked.depth <= 1000 && walked.attributes <= 1000) {
            EXPECT_EQ(walked, tinyxml_test::ParsedShape(text));
        }
        // Whatever branch a file takes, the check must leave some message.
        EXPECT_FALSE(Process(text.c_str()).message.empty());
        ++files;
    }
    // Fails if the corpus folder is empty or missing, so that no file would otherwise be checked.
    EXPECT_GT(files, 0);
}

TEST(CheckUpdate, BadDescriptionsGiveAMessageAndNeverCrash) {
    const std::string entry = "<Fix Date=\"150101\" NLE=\"All\" String=\"a\">";
    auto deep = [&](std::size_t extra) {
        // Version, Build and Fix are three levels; `extra` more inside the entry.
        std::string inner;
        for (std::size_t i = 0; i < extra; ++i) inner += "<x>";
        for (std::size_t i = 0; i < extra; ++i) inner += "</x>";
        return "<Version><Download Path=\"p\"/><Build Version=\"3.1\">" + entry + inner + "</Fix></Build></Version>";
    };
    // Version, Build and Fix plus 61 more levels make 64, the most the check accepts; 62 more make
    // 65, and the description is refused as no data.
    EXPECT_EQ(Process(deep(61).c_str()).message, Composed("150101", Fix("a"), ""));
    EXPECT_EQ(Process(deep(62).c_str()).message, kCantGetData);
    // 200000 levels are refused the same way as 65.
    EXPECT_EQ(Process(("<Version>" + Nested(200000) + "</Version>").c_str()).message, kCantGetData);
    auto wide = [](std::size_t extra) {
        // Date, NLE and String are three attributes; `extra` more on the entry.
        std::string fix = "<Fix Date=\"150101\" NLE=\"All\" String=\"a\"";
        for (std::size_t i = 0; i < extra; ++i) fix += " x" + std::to_string(i) + "=\"\"";
        return "<Version><Download Path=\"p\"/><Build Version=\"3.1\">" + fix + "/></Build></Version>";
    };
    // Three attributes plus 61 more make 64 on the entry and pass; one more is refused.
    EXPECT_EQ(Process(wide(61).c_str()).message, Composed("150101", Fix("a"), ""));
    EXPECT_EQ(Process(wide(62).c_str()).message, kCantGetData);
    EXPECT_EQ(Process(wide(150000).c_str()).message, kCantGetData);

    // Bytes that are not UTF-8 reach the message as they are.
    const std::string latin1 = Description(Entry("Fix", "150101", "All", "Caf\xe9 \xff\xfe"));
    // The high bytes of String are copied into the message unchanged.
    EXPECT_EQ(Process(latin1.c_str()).message, Composed("150101", Fix("Caf\xe9 \xff\xfe"), ""));
    // A text that ends inside a UTF-8 sequence, after a byte-order mark.
    for (const char* tail : {"\xf0", "\xe2\x82", "\xc3"}) {
        const std::string cut = "\xef\xbb\xbf<Version><Build Version=\"1\">" + std::string(tail);
        // Each cut text still parses up to the cut as a Version root with a Build and no Download,
        // which gives kMostCurrent rather than kCantGetData.
        EXPECT_EQ(Process(cut.c_str()).message, kMostCurrent);
    }
    // A cut description gives what TinyXML read before the cut: here an entry
    // whose String attribute was not finished.
    EXPECT_EQ(
        Process("<Version><Download Path=\"p\"/><Build Version=\"3.1\"><Fix Date=\"150101\" NLE=\"All\" Str").message,
        Composed("150101", Fix(""), ""));
}

// TinyXML steps past the terminating NUL when a text ends inside a UTF-8
// sequence. The text is put right before an unreadable page: a read past
// its end faults.
TEST(CheckUpdate, ATextEndingInsideAUtf8SequenceIsNotReadPastItsEnd) {
    // Two pages are mapped and the second is made unreadable. Each text, with its NUL, is copied
    // so the NUL is the last readable byte, so any read beyond it faults and crashes the test
    // instead of passing quietly.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    auto* base =
        static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    for (const std::string text : {"\xef\xbb\xbf<Version><Build Version=\"1\">\xf0", "\xef\xbb\xbf<Version>\xe2\x82",
                                   "\xef\xbb\xbf<Version a='\xf0"}) {
        // The start offset is page minus (size + 1), so the copy ends exactly at the boundary of
        // the protected page.
        char* edge = base + page - (text.size() + 1);
        std::memcpy(edge, text.c_str(), text.size() + 1);
        EXPECT_FALSE(Process(edge).message.empty());
    }
    // Unmaps both pages, including the protected one.
    munmap(base, 2 * page);
}

// A translation client that answers every key with its key and kind.
class KeyTranslator : public IUnknown, public IMultiLingual {
public:
    // Hands out only IMultiLingual; every other interface gets a null pointer and E_NOINTERFACE.
    HRESULT QueryInterface(const _GUID& iid, void** out) override {
        if (IsEqualGUID(iid, IID_IMultiLingual)) {
            *out = static_cast<IMultiLingual*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The translator lives on the test's stack, so both reference counts are fixed at 1 and
    // nothing is freed through them.
    unsigned long AddRef() override { return 1; }
    unsigned long Release() override { return 1; }
    int TranslateEffect(const char*, EffectLangItemType, const char*, const char*, const char*, char*, int) override {
        return 0;
    }
    // Writes "[key:kind]" so the expected strings show exactly which key and kind the check asked
    // for; snprintf cuts the text to size. Returning 1 reports success.
    int TranslateCommon(const char*, EffectLangItemType kind, const char* key, char* buffer, int size) override {
        std::snprintf(buffer, static_cast<std::size_t>(size), "[%s:%d]", key, static_cast<int>(kind));
        return 1;
    }
    const char* GetLang() override { return "En"; }
    bool InitControlSetFromXml(_tagUIExtraControlSet*) override { return false; }
};

// The parts the check adds itself (the version, the date, the list lines and their prefixes) stay
// untranslated, while every fixed phrase goes through TranslateCommon.
TEST(CheckUpdate, MessagesComeThroughTheTranslationClient) {
    KeyTranslator translator;
    TranslationHelper helper(static_cast<IUnknown*>(&translator));
    CCheckUpdate check(&helper);
    const std::string data = Description(Entry("Fix", "150101", "All", "a") + Entry("Feature", "150102", "All", "b"));
    check.ProcessXML(data.c_str(), nullptr, kHost, kBuild);
    EXPECT_STREQ(check.m_Message.ConstData(),
                 "[LatestVersion:8] 3.1 [Build:10] 150102.\n\n\n[ListOfBugs:8]\n\n \xEF a\n\n\n[ListOfFeatures:8]\n\n "
                 "-b\n\n\n[Note:8]");
    check.ProcessXML("not xml", nullptr, kHost, kBuild);
    EXPECT_STREQ(check.m_Message.ConstData(), "[CantGetData:8]");
    // The third run starts with the flag cleared by hand.
    check.m_bUpdateAvailable = false;
    check.ProcessXML(Description("").c_str(), nullptr, kHost, kBuild);
    EXPECT_STREQ(check.m_Message.ConstData(), "[MostCurrentVersion:8]");
    // RefusingAddress gives an address whose connection is refused, so the CantConnect key is
    // asked for.
    check.ReadDataFromServer(LoopbackHttpServer::RefusingAddress().c_str(), "x", kHost, kBuild);
    EXPECT_STREQ(check.m_Message.ConstData(), "[CantConnect:8]");
}

// --- Against a loopback server -------------------------------------------

class CheckUpdateServer : public ::testing::Test {
protected:
    // Shortens the process-wide time-out to kTimeout so no-answer cases end within a second.
    // TearDown puts the previous value back, and the full time-out test relies on that.
    void SetUp() override { m_PreviousTimeout = platform::SetHttpTimeout(kTimeout); }
    void TearDown() override { platform::SetHttpTimeout(m_PreviousTimeout); }

    // Times only ReadDataFromServer, with a steady clock so changes to the wall clock cannot skew
    // the result.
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
    // Only the request line is compared: the path is the DescriptionAddress of the given name,
    // asked once.
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /downloads/Mac/tavrinpro.xml HTTP/1.1");
}

TEST_F(CheckUpdateServer, TheStatusIsNotLookedAtAndRedirectsAreNotFollowed) {
    const std::string data = Description(Entry("Fix", "150101", "All", "a"));
    {
        LoopbackHttpServer server(HttpAnswer(data, "500 Internal Server Error"));
        // The 500 status is not looked at: a valid body still reports an update.
        EXPECT_TRUE(Check(server.Address()).available);
    }
    {
        LoopbackHttpServer server(HttpAnswer("<html><body>Not Found</body></html>", "404 Not Found"));
        EXPECT_EQ(Check(server.Address()).message, kCantGetData);
    }
    {
        LoopbackHttpServer server(HttpAnswer("", "302 Found", "Location: /downloads/Mac/other.xml\r\n"));
        // The 302 is not followed: its empty body gives no data, and the server sees only the
        // first request.
        EXPECT_EQ(Check(server.Address()).message, kCantGetData);
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST_F(CheckUpdateServer, NoAnswerGivesCantConnectWithinTheTimeOut) {
    {
        double seconds = 0;
        EXPECT_EQ(Check(LoopbackHttpServer::RefusingAddress(), "tavrin", &seconds).message, kCantConnect);
        // A refused connection fails at once; the bound only has to stay under the time-out plus a
        // margin.
        EXPECT_LT(seconds, kTimeout + 2.0);
    }
    {
        LoopbackHttpServer server("", Reply::Silent);
        double seconds = 0;
        const Outcome outcome = Check(server.Address(), "tavrin", &seconds);
        EXPECT_EQ(outcome.message, kCantConnect);
        EXPECT_FALSE(outcome.available);
        // A silent server keeps the check waiting about the whole time-out; the factor 0.9 leaves
        // room for timer slack.
        EXPECT_GE(seconds, kTimeout * 0.9);
        EXPECT_LT(seconds, kTimeout + 2.0);
    }
    {
        // A valid answer trickling in too slowly to end within the time-out.
        LoopbackHttpServer server(HttpAnswer(Description(Entry("Fix", "150101", "All", "a"))), Reply::Drip);
        // Next to the slow case below, SetDrip(64, 5 ms), these arguments are 256 times slower,
        // too slow for the answer to finish within 0.5 s.
        server.SetDrip(1, std::chrono::milliseconds(20));
        double seconds = 0;
        EXPECT_EQ(Check(server.Address(), "tavrin", &seconds).message, kCantConnect);
        EXPECT_LT(seconds, kTimeout + 2.0);
    }
}

TEST_F(CheckUpdateServer, WithoutAUrlNameNothingIsAsked) {
    LoopbackHttpServer server(HttpAnswer(Description(Entry("Fix", "150101", "All", "a"))));
    // Points the update server at the loopback server and keeps the previous address so it can be
    // restored at the end.
    const std::string previous = SetUpdateServerAddress(server.Address());
    CCheckUpdate check(nullptr);
    check.m_bUpdateAvailable = true;
    // With a null name, no request is made: the flag, set to true beforehand, is cleared and the
    // message is kCantGetData.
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

// With these drip arguments, the short description arrives well within the 0.5 s time-out and is
// read as usual.
TEST_F(CheckUpdateServer, ASlowAnswerThatEndsWithinTheTimeOutCounts) {
    LoopbackHttpServer server(HttpAnswer(Description(Entry("Fix", "150101", "All", "a"))), Reply::Drip);
    server.SetDrip(64, std::chrono::milliseconds(5));
    EXPECT_TRUE(Check(server.Address()).available);
}

TEST_F(CheckUpdateServer, BodiesAreCappedAtOneMebibyte) {
    using platform::HttpOutcome;
    // fits is exactly the cap, so each pair of cases is at the cap and one byte over it.
    const std::string fits(platform::kHttpMaxBody, 'x');
    const struct {
        const char* name;
        std::string answer;
        HttpOutcome outcome;
    } cases[] = {
        {"announced, at the cap", HttpAnswer(fits), HttpOutcome::Received},
        {"announced, one byte over", HttpAnswer(fits + "x"), HttpOutcome::TooLarge},
        {"unannounced, at the cap", "HTTP/1.0 200 OK\r\n\r\n" + fits, HttpOutcome::Received},
        {"unannounced, one byte over", "HTTP/1.0 200 OK\r\n\r\n" + fits + "x", HttpOutcome::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server(c.answer);
        const platform::HttpResponse response = platform::HttpGet(server.Address() + "/a.xml");
        EXPECT_EQ(response.outcome, c.outcome);
        // A body over the cap is dropped whole, not cut, so TooLarge comes with an empty body.
        EXPECT_EQ(response.body.size(), c.outcome == HttpOutcome::Received ? fits.size() : 0u);
    }
    // A huge description is no data for the check.
    LoopbackHttpServer server(HttpAnswer("<Version>" + std::string(3 * platform::kHttpMaxBody, ' ') + "</Version>"));
    // A body over the cap reaches the check as no data, kCantGetData, not as a failed connection.
    EXPECT_EQ(Check(server.Address()).message, kCantGetData);
}

TEST_F(CheckUpdateServer, OnlyPlainHttpIsAsked) {
    LoopbackHttpServer server(HttpAnswer(Description(Entry("Fix", "150101", "All", "a"))));
    // Keeps the loopback host and port but changes the scheme to https.
    const std::string https = "https" + server.Address().substr(4);
    EXPECT_EQ(platform::HttpGet(https + "/a.xml").outcome, platform::HttpOutcome::Failed);
    EXPECT_EQ(platform::HttpGet("file:///etc/hostname").outcome, platform::HttpOutcome::Failed);
    // The length 19 keeps the embedded NUL in the address, which the client refuses.
    EXPECT_EQ(platform::HttpGet(std::string("http://127.0.0.1\0/x", 19)).outcome, platform::HttpOutcome::Failed);
    EXPECT_EQ(Check(https).message, kCantConnect);
    // No refused address reached the server.
    EXPECT_EQ(server.Requests().size(), 0u);
}

TEST_F(CheckUpdateServer, TheBodyIsReadUpToItsFirstNul) {
    const std::string data = Description(Entry("Fix", "150101", "All", "a"));
    {
        LoopbackHttpServer server(HttpAnswer(data + std::string("\0<junk", 6)));
        // Everything after the first NUL is ignored, so the junk does not spoil the description.
        EXPECT_TRUE(Check(server.Address()).available);
    }
    {
        LoopbackHttpServer server(HttpAnswer(std::string("\0", 1) + data));
        // A leading NUL leaves an empty body, which gives kCantGetData.
        EXPECT_EQ(Check(server.Address()).message, kCantGetData);
    }
}

TEST(HttpTimeout, TenSecondsUnlessChanged) {
    // SetHttpTimeout returns the value it replaces, which is put back at the end.
    const double previous = platform::SetHttpTimeout(2.5);
    EXPECT_EQ(platform::GetHttpTimeout(), 2.5);
    // Zero, negative, infinite and NaN values each set the time-out back to 10 s.
    for (const double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        platform::SetHttpTimeout(bad);
        EXPECT_EQ(platform::GetHttpTimeout(), 10.0);
    }
    platform::SetHttpTimeout(previous);
}

// The one check of the real time-out: a server that never answers is given
// up after 10 s.
TEST(CheckUpdateFullTimeout, ASilentServerIsGivenUpAfterTenSeconds) {
    // Requires the default time-out, so no earlier test may have left its own value in force.
    ASSERT_EQ(platform::GetHttpTimeout(), platform::kHttpDefaultTimeout);
    LoopbackHttpServer server("", Reply::Silent);
    CCheckUpdate check(nullptr);
    const auto start = std::chrono::steady_clock::now();
    check.ReadDataFromServer(server.Address().c_str(), "tavrin", kHost, kBuild);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(std::string(check.m_Message.ConstData()), kCantConnect);
    // The bounds allow 0.1 s early and 3 s late around the 10 s time-out.
    EXPECT_GE(seconds, 9.9);
    EXPECT_LT(seconds, 13.0);
}

}  // namespace
