// The settings store: one text value per key in the property-list file of a
// settings domain, looked up in the user's, the local and the local network
// preference folders and written in the user's; and the four setting flags
// kept on top of it.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/cfstring.h"
#include "platform/file_io.h"
#include "platform/plist.h"
#include "platform/preferences.h"
#include "services/product_services.h"

namespace {

// Flags are read into buffers of this size with a limit one below it, so a
// value of 59 bytes or more reads as not found.
constexpr int kFlagBufferSize = 60;
constexpr int kFlagLimit = 59;

// Writers in this process take turns, so that two read-merge-write cycles on
// one file never lose each other's key.
std::mutex s_WriteMutex;

bool IsTrue(const char* value) { return value[0] == 'y'; }

// Keys and values cross to the property list as UTF-8 text; other bytes
// are refused rather than written into a file no reader could parse.
bool IsUTF8(const char* text) { return platform::IsValidUTF8(text, std::strlen(text)); }

std::optional<platform::PlistDictionary> ReadDictionary(const std::string& folder, const std::string& fileName) {
    if (folder.empty()) return std::nullopt;
    return platform::PlistDictionary::FromFile(folder + "/" + fileName);
}

// One lock file per folder: settings file names can be too long to take a
// suffix of their own.
std::string LockFilePath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    return folder + "/.corvane-settings.lock";
}

}  // namespace

void CProductServices::Normalize(char* out, const char* domain) {
    int length = 0;
    for (const char* p = domain; p != nullptr && *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool passes = (c < 0x80 && std::isalnum(c)) || c == '.' || c == '_' || c == '-';
        if (passes && length < 259) out[length++] = static_cast<char>(std::tolower(c));
    }
    out[length] = '\0';
}

std::string CProductServices::SettingsFileName(const char* domain) {
    char normalized[260] = {};
    Normalize(normalized, domain);
    char fileName[260] = {};
    std::snprintf(fileName, 259, "com.corvane.%s.plist", normalized);
    return fileName;
}

bool CProductServices::GetRegistryKey(const char* domain, const char* key, char* buffer, int size) {
    if (key == nullptr || !IsUTF8(key)) return false;
    const std::string fileName = SettingsFileName(domain);
    const std::string localFolder = platform::FindPreferencesFolder(platform::PreferenceDomain::Local, false);
    const std::string candidates[] = {
        platform::FindPreferencesFolder(platform::PreferenceDomain::User, false),
        localFolder,
        localFolder.empty() ? std::string() : localFolder + "/" + platform::kNetworkPreferencesSubfolder,
    };
    for (const std::string& folder : candidates) {
        std::optional<platform::PlistDictionary> dictionary = ReadDictionary(folder, fileName);
        if (!dictionary || !dictionary->HasKey(key)) continue;
        // The first file that holds the key decides, even with a value that
        // is not a text.
        std::optional<std::string> value = dictionary->GetString(key);
        if (!value || buffer == nullptr || size <= 0) return false;
        if (value->size() + 1 > static_cast<std::size_t>(size)) return false;
        std::memcpy(buffer, value->c_str(), value->size() + 1);
        return true;
    }
    return false;
}

bool CProductServices::SetRegistryKey(const char* domain, const char* key, const char* value) {
    if (key == nullptr || value == nullptr || !IsUTF8(key) || !IsUTF8(value)) return false;
    const std::string fileName = SettingsFileName(domain);
    std::lock_guard<std::mutex> lock(s_WriteMutex);
    const std::string folder = platform::FindPreferencesFolder(platform::PreferenceDomain::User, true);
    if (folder.empty()) return false;
    // A settings file that is a link (dotfile managers link them) is
    // written through to its target, in the target's folder.
    const std::optional<std::string> path = platform::ResolveSymbolicLinks(folder + "/" + fileName);
    if (!path) return false;
    // Other processes (a second editor) merge into the same files: their
    // read-merge-write cycles take turns on a lock file beside the file.
    const platform::FileLock fileLock(LockFilePath(*path));
    if (!fileLock.Locked()) return false;
    std::optional<platform::PlistDictionary> dictionary = platform::PlistDictionary::FromFile(*path);
    // A file that cannot be read (another format, a FIFO, a damaged file)
    // is moved aside rather than replaced, so its keys are not lost.
    if (!dictionary && platform::PathExists(*path) && !platform::MoveAside(*path)) return false;
    if (!dictionary) dictionary.emplace();
    dictionary->SetString(key, value);
    const std::string xml = dictionary->ToXml();
    // The new file takes its folder's owner and mode before it replaces the old.
    return !xml.empty() && platform::WriteFileAtomically(*path, xml, platform::FileOwnership::FromFolder);
}

void CProductServices::FixPermissions(const char* path) {
    if (path == nullptr) return;
    platform::CopyFolderOwnership(path);
}

bool CProductServices::ReadFlag(const char* domain, const char* key, bool& value) {
    char buffer[kFlagBufferSize] = {};
    if (!GetRegistryKey(domain, key, buffer, kFlagLimit)) return false;
    value = IsTrue(buffer);
    return true;
}

void CProductServices::WriteFlag(const char* domain, const char* key, bool value) {
    SetRegistryKey(domain, key, value ? "yes" : "no");
}

bool CProductServices::KnobsDragVertical() { return m_bKnobsDragVertical.load(std::memory_order_relaxed); }

bool CProductServices::CropOverscan() { return m_bCropOverscan.load(std::memory_order_relaxed); }

bool CProductServices::GetForcedCPUForCurrent() { return m_bForcedCPUForCurrent.load(std::memory_order_relaxed); }

bool CProductServices::GetForcedCPUForAll() { return m_bForcedCPUForAll.load(std::memory_order_relaxed); }

bool CProductServices::ForceUseCPU() { return GetForcedCPUForCurrent() || GetForcedCPUForAll(); }

void CProductServices::UpdateGPUFlags() {
    bool value = false;
    if (ReadFlag("Common", "Forced CPU", value)) m_bForcedCPUForAll.store(value, std::memory_order_relaxed);
    if (ReadFlag(ProductName().ConstData(), "Forced CPU", value))
        m_bForcedCPUForCurrent.store(value, std::memory_order_relaxed);
}

bool CProductServices::ReloadSettings() {
    bool value = false;
    if (ReadFlag("Common", "Knobs Drag Vertical", value)) m_bKnobsDragVertical.store(value, std::memory_order_relaxed);
    if (ReadFlag("Common", "Crop Overscan", value)) m_bCropOverscan.store(value, std::memory_order_relaxed);
    UpdateGPUFlags();
    return true;
}

void CProductServices::SetDragVertical(bool value) {
    m_bKnobsDragVertical.store(value, std::memory_order_relaxed);
    WriteFlag("Common", "Knobs Drag Vertical", value);
}

void CProductServices::SetCropOverscan(bool value) {
    m_bCropOverscan.store(value, std::memory_order_relaxed);
    WriteFlag("Common", "Crop Overscan", value);
}

void CProductServices::SetForcedCPUForCurrent(bool value) {
    m_bForcedCPUForCurrent.store(value, std::memory_order_relaxed);
    WriteFlag(ProductName().ConstData(), "Forced CPU", value);
}

void CProductServices::SetForcedCPUForAll(bool value) {
    m_bForcedCPUForAll.store(value, std::memory_order_relaxed);
    WriteFlag("Common", "Forced CPU", value);
}
