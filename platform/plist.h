// Property lists through libplist: a dictionary read from XML (or from a
// file), string values looked up and set, and the dictionary written back as
// an XML property list. Anything that is not a well-formed XML property list
// with a dictionary at its root (unreadable, truncated, too deeply nested,
// not UTF-8, another root type) reads as absent.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Deeper nesting of arrays and dictionaries than this reads as absent, so
// the parser's recursion stays bounded.
inline constexpr int kPlistMaxNestingDepth = 256;
// Larger files read as absent.
inline constexpr std::size_t kPlistMaxFileSize = 8u << 20;

class PlistDictionary {
public:
    // An empty dictionary.
    PlistDictionary();
    ~PlistDictionary();
    PlistDictionary(PlistDictionary&& other) noexcept;
    PlistDictionary& operator=(PlistDictionary&& other) noexcept;
    PlistDictionary(const PlistDictionary&) = delete;
    PlistDictionary& operator=(const PlistDictionary&) = delete;

    // The root dictionary of XML property-list text; nullopt otherwise.
    static std::optional<PlistDictionary> FromXml(const char* data, std::size_t size);
    // The same from a file's bytes; nullopt when the file cannot be read.
    static std::optional<PlistDictionary> FromFile(const std::string& path);

    // The text value of `key`; nullopt when absent or not a text.
    std::optional<std::string> GetString(const std::string& key) const;
    bool HasKey(const std::string& key) const;
    // Sets `key` to a text value, replacing any earlier value.
    void SetString(const std::string& key, const std::string& value);
    std::size_t Size() const;

    // The dictionary as an XML property list; empty on failure.
    std::string ToXml() const;

private:
    explicit PlistDictionary(void* node) : m_pNode(node) {}
    void* m_pNode;  // plist_t of type PLIST_DICT, owned
};

// Reads a whole file (at most `limit` bytes); nullopt when it cannot be
// read or is larger.
std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t limit);

// Replaces `path` with `bytes` atomically: a temporary file in the same
// folder is written, flushed and renamed over the old one, so a crash leaves
// the old or the new content. False when any step fails (the old file then
// stays as it was).
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace platform
