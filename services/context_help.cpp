/*
 * Opens context help for a numbered topic in one of two ways, chosen by the host's help location.
 * A location beginning with "http" is completed by CompleteWebHelpAddress with the stored web-help
 * name, the language "En" and the topic, then opened as a URL. Any other location names a resource
 * subfolder whose ContextMap plist maps topic numbers to pages beside it. SetWebHelpName and
 * OpenHelp share m_szWebHelpName under m_CritSect.
 */
#include "services/context_help.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/bundle.h"
#include "platform/launch.h"
#include "platform/plist.h"
#include "services/product_services.h"

namespace services {

namespace {

constexpr const char* kHelpLanguage = "En";

bool Holds(const QxString& address, const char* key) {
    // Compared with maxLen, the result IndexOfIgnoreCase gives when the key is absent.
    return address.IndexOfIgnoreCase(QxString(key, QxString::maxLen), 0) != QxString::maxLen;
}

}  // namespace

bool IsWebHelpLocation(const QxString& location) {
    return location.Size() >= 4 && QxString(location.ConstData(), 4).EqualsIgnoreCase(QxString("http", 4));
}

QxString CompleteWebHelpAddress(const QxString& location, const char* webHelpName, const char* language,
                                unsigned topic) {
    QxString address = location;
    // Example: a location L with no '?', name "Fx" and topic 42 becomes
    // L?dummy=0&collection=Fx&platform=Mac&nle=FinalCut&language=En&id=42. The dummy key lets
    // every later key begin with '&'.
    if (address.IndexOf(QxString("?", 1), 0) == QxString::maxLen) address += "?dummy=0";
    if (webHelpName != nullptr && webHelpName[0] != '\0' && !Holds(address, "collection=")) {
        address += "&collection=";
        address += webHelpName;
    }
    if (!Holds(address, "platform=")) address += "&platform=Mac";
    if (!Holds(address, "nle=")) address += "&nle=FinalCut";
    if (!Holds(address, "language=")) {
        address += "&language=";
        address += language;
    }
    address += "&id=";
    address += QxString().FromDword(topic);
    return address;
}

}  // namespace services

void CProductServices::OpenHelp(OpaqueWindowPtr* /*parent*/, unsigned id, bool /*flag*/) {
    const QxString location = GetHelpLocation();
    if (services::IsWebHelpLocation(location)) {
        char webHelpName[sizeof m_szWebHelpName];
        {
            std::lock_guard<CCritSect> lock(m_CritSect);
            // The name is copied under the lock, which is released before the browser is asked.
            // The copy stays terminated because SetWebHelpName always leaves the last byte zero.
            std::memcpy(webHelpName, m_szWebHelpName, sizeof webHelpName);
        }
        const QxString address = services::CompleteWebHelpAddress(location, webHelpName, services::kHelpLanguage, id);
        platform::OpenURL(std::string(address.ConstData(), address.Size()));
        return;
    }

    // Local help: the map in the help location's subfolder of the resources
    // turns the topic into a page beside the map.
    const std::string map = platform::CopyResourcePath(GetResourceBundle(), "ContextMap", "xml", location.ConstData());
    // A missing map, an unreadable plist, an unknown topic or an empty page each end the call
    // without opening anything.
    if (map.empty()) return;
    std::optional<platform::PlistDictionary> dictionary = platform::PlistDictionary::FromFile(map);
    if (!dictionary) return;
    char key[16] = {};
    // The plist's keys are topic numbers in decimal: topic 42 looks up "42".
    std::snprintf(key, sizeof key, "%d", static_cast<int>(id));
    std::optional<std::string> page = dictionary->GetString(key);
    if (!page || page->empty()) return;
    // The page must stay inside the map's folder.
    const std::filesystem::path relative = std::filesystem::path(*page).lexically_normal();
    // After normalisation a page such as "a/../../x.html" begins with "..", and an absolute page
    // would replace the folder in the join below; both are refused.
    if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") return;
    const std::filesystem::path pagePath = std::filesystem::path(map).parent_path() / relative;
    platform::OpenHelpPage(platform::FileURLFromPath(pagePath.string()));
}

void CProductServices::SetWebHelpName(const char* name) {
    // Every library built sets it, perhaps on several threads at once.
    std::lock_guard<CCritSect> lock(m_CritSect);
    // Zeroing the whole buffer and then copying at most size minus one bytes keeps the last byte
    // NUL for any name. A long name is cut, and null leaves the name empty.
    std::memset(m_szWebHelpName, 0, sizeof m_szWebHelpName);
    if (name != nullptr) std::strncpy(m_szWebHelpName, name, sizeof m_szWebHelpName - 1);
}

void CProductServices::SetLanguage(const char* /*language*/) {}  // help is always in English
