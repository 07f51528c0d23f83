/*
 * Fetches a product's update description over HTTP, parses it with TinyXML and leaves the outcome
 * in CCheckUpdate's fields: whether an update applies, one message for the user and the download
 * path. ReadDataFromInternet takes the server from GetUpdateServerAddress, which a replacement
 * held under a mutex can override, and hands on to ReadDataFromServer. ReadDataFromServer builds
 * the address and passes a received body to ProcessXML. ProcessXML measures the text before
 * parsing, then collects the Fix and Feature entries dated after the running build that name this
 * host or "All". The fixed wording of each message comes from kMessages, translated when a helper
 * is set.
 */
#include "services/check_update.h"

#include <tinyxml.h>

#include <cstdio>
#include <mutex>

#include "common/xml_nesting.h"
#include "platform/http.h"

#ifndef TAVRIN_UPDATE_SERVER
#error "TAVRIN_UPDATE_SERVER names the update server (a CMake cache setting)"
#endif

namespace {

// Text looks a row of kMessages up by position, so these enumerators must stay in the same order
// as the table's rows.
enum Message {
    CantConnect,
    CantGetData,
    MostCurrentVersion,
    LatestVersion,
    BuildWord,
    ListOfBugs,
    ListOfFeatures,
    Note
};

// Passed to the helper as kind, key and default text; with no helper, text is used as it stands.
struct MessageText {
    EffectLangItemType kind;
    const char* key;
    const char* text;
};

const MessageText kMessages[] = {
    {LangItem_UpdateMessage, "CantConnect", "Can't connect to the server. Please check your internet connection."},
    {LangItem_UpdateMessage, "CantGetData", "Can't get data about new updates from the server."},
    {LangItem_UpdateMessage, "MostCurrentVersion", "You have the most current version."},
    {LangItem_UpdateMessage, "LatestVersion", "Latest available version"},
    {LangItem_ButtonCaption, "Build", "Build"},
    {LangItem_UpdateMessage, "ListOfBugs", "List of bugs that are fixed:"},
    {LangItem_UpdateMessage, "ListOfFeatures", "List of features that are added:"},
    {LangItem_UpdateMessage, "Note", "Note that the NLE must be closed for the install to take place."},
};

// Well above a real description, which has three levels and three attributes per element. Input
// past either limit is refused before TinyXML parses it.
constexpr std::size_t kMaxNesting = 64;
constexpr std::size_t kMaxAttributes = 64;

// Guards s_ServerReplacement, so a replacement set on one thread and a check reading it on another
// never touch the string at the same time.
std::mutex s_ServerMutex;
std::string s_ServerReplacement;  // empty: the build setting

// TinyXML answers null for a missing attribute; the empty string lets callers append and compare
// it without checks.
const char* AttributeOf(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value != nullptr ? value : "";
}

}  // namespace

// The copy is made under the lock, so the caller's string stays valid after a later
// SetUpdateServerAddress.
std::string GetUpdateServerAddress() {
    std::lock_guard<std::mutex> lock(s_ServerMutex);
    return s_ServerReplacement.empty() ? std::string(TAVRIN_UPDATE_SERVER) : s_ServerReplacement;
}

std::string SetUpdateServerAddress(std::string address) {
    std::lock_guard<std::mutex> lock(s_ServerMutex);
    // The swap hands the previous replacement back through the by-value parameter. An empty
    // argument leaves the replacement empty, which GetUpdateServerAddress reads as the build
    // setting.
    std::swap(address, s_ServerReplacement);
    return address;
}

CCheckUpdate::CCheckUpdate(TranslationHelper* helper) : m_pTranslationHelper(helper) {}

CCheckUpdate::~CCheckUpdate() = default;

QxString CCheckUpdate::Text(int message) const {
    // message must be a Message value; it indexes the table directly.
    const MessageText& entry = kMessages[message];
    if (m_pTranslationHelper == nullptr) return QxString(entry.text);
    // The helper answers from a buffer of its own that the next look-up
    // reuses, so the text is copied at once.
    return QxString(m_pTranslationHelper->TranslateCommon(entry.kind, entry.key, entry.text, nullptr));
}

bool CCheckUpdate::CompareNLENames(const QxString& hostName, const QxString& nleName) const {
    // Example: for host "Foo", an NLE of "all" or "FOO" matches, while "Bar" or a missing NLE
    // attribute (read as empty) does not.
    return nleName.EqualsIgnoreCase(QxString("All")) || nleName.EqualsIgnoreCase(hostName);
}

std::string CCheckUpdate::DescriptionAddress(const char* serverAddress, const char* urlName) {
    // snprintf cuts an over-long address and always terminates it; null parts become empty
    // strings.
    char address[512];
    std::snprintf(address, sizeof address, "%s/downloads/Mac/%s.xml", serverAddress != nullptr ? serverAddress : "",
                  urlName != nullptr ? urlName : "");
    return address;
}

void CCheckUpdate::ReadDataFromInternet(const char* urlName, const char* hostName, int build) {
    ReadDataFromServer(GetUpdateServerAddress().c_str(), urlName, hostName, build);
}

void CCheckUpdate::ReadDataFromServer(const char* serverAddress, const char* urlName, const char* hostName, int build) {
    // Cleared first, so a failed check never leaves an earlier result standing; every path below
    // sets m_Message.
    m_bUpdateAvailable = false;
    if (urlName == nullptr || *urlName == '\0') {
        // Nothing names this product's description on the server.
        m_Message = Text(CantGetData);
        return;
    }
    // Preset so that the Failed case can return without setting it.
    m_Message = Text(CantConnect);
    const platform::HttpResponse response = platform::HttpGet(DescriptionAddress(serverAddress, urlName));
    switch (response.outcome) {
        case platform::HttpOutcome::Failed:
            return;
        case platform::HttpOutcome::TooLarge:
            m_Message = Text(CantGetData);
            return;
        case platform::HttpOutcome::Received:
            ProcessXML(response.body.c_str(), urlName, hostName, build);
            return;
    }
}

void CCheckUpdate::ProcessXML(const char* data, const char* /*urlName*/, const char* hostName, int build) {
    if (data == nullptr) {
        m_Message = Text(CantGetData);
        return;
    }
    std::string text(data);
    text.append(qx::kTinyXmlZeroTail, '\0');
    // A description nests three levels and gives an element three
    // attributes. TinyXML recurses once per level and compares each new
    // attribute with every earlier one of its element, so a text from outside
    // far beyond that is refused before it can exhaust the stack or stall.
    const qx::TinyXmlShape shape = qx::MeasureTinyXml(text.c_str(), kMaxNesting, kMaxAttributes);
    // Either limit exceeded turns the whole description away with the CantGetData message.
    if (shape.depth > kMaxNesting || shape.attributes > kMaxAttributes) {
        m_Message = Text(CantGetData);
        return;
    }
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    // Only the first top-level Version element is read. A Version without a Download child skips
    // the Build entries as well and ends with the up-to-date message.
    const TiXmlElement* root = document.FirstChildElement("Version");
    if (root == nullptr) {
        m_Message = Text(CantGetData);
        return;
    }

    const QxString host(hostName);
    std::string version;
    std::string latestDate;
    // Tracks the newest date above build across all entries, including those for other hosts.
    // latestDate keeps that date's attribute text as written, for the message.
    int greatestDate = 0;
    // Built in std::string: QxString keeps no spare capacity, and a long
    // description would make appending line by line quadratic.
    std::string fixes;
    std::string features;

    if (const TiXmlElement* download = root->FirstChildElement("Download")) {
        m_DownloadPath = QxString(AttributeOf(download, "Path"));
        if (const TiXmlElement* buildElement = root->FirstChildElement("Build")) {
            version = AttributeOf(buildElement, "Version");
            struct Kind {
                const char* element;
                const char* prefix;
                std::string* list;
            };
            // Each kept entry starts a new line with its kind's prefix. All fixes are gathered
            // before any feature.
            const Kind kinds[] = {{"Fix", "\n \xEF ", &fixes}, {"Feature", "\n -", &features}};
            for (const Kind& kind : kinds) {
                for (const TiXmlElement* entry = buildElement->FirstChildElement(kind.element); entry != nullptr;
                     entry = entry->NextSiblingElement(kind.element)) {
                    const char* dateText = AttributeOf(entry, "Date");
                    // Example: with build 20100301, an entry dated 20100215 is skipped, and one
                    // dated 20100410 is kept and becomes greatestDate.
                    const int date = QxString(dateText).GetLong(0);
                    if (date <= build) continue;
                    if (date > greatestDate) {
                        greatestDate = date;
                        latestDate = dateText;
                    }
                    // The date was recorded before this test, so the build shown can come from an
                    // entry for another host that adds no line of its own.
                    if (!CompareNLENames(host, QxString(AttributeOf(entry, "NLE")))) continue;
                    m_bUpdateAvailable = true;
                    kind.list->append(kind.prefix);
                    kind.list->append(AttributeOf(entry, "String"));
                }
            }
        }
    }

    if (!m_bUpdateAvailable) {
        m_Message = Text(MostCurrentVersion);
        return;
    }
    // Example: version "2.1" and date "20100410" give "Latest available version 2.1 Build
    // 20100410." in English. The bug list, the feature list and the note follow, each after two
    // blank lines.
    std::string message = std::string(Text(LatestVersion).ConstData()) + " " + version + " " +
                          Text(BuildWord).ConstData() + " " + latestDate + ".";
    if (!fixes.empty()) message += std::string("\n\n\n") + Text(ListOfBugs).ConstData() + "\n" + fixes;
    if (!features.empty()) message += std::string("\n\n\n") + Text(ListOfFeatures).ConstData() + "\n" + features;
    message += std::string("\n\n\n") + Text(Note).ConstData();
    m_Message = QxString(message.c_str(), message.size());
}
