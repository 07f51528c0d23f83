// Property lists through libplist: a dictionary read from XML or binary
// property-list bytes (or from a file), string values looked up and set, and
// the dictionary written back as an XML property list. Anything that is not
// a well-formed property list with a dictionary at its root (unreadable,
// truncated, too deeply nested, text in an encoding other than UTF-8 or a
// declared ISO-8859-1, another root type) reads as absent.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_io.h"

namespace platform {

// Deeper nesting of arrays and dictionaries than this reads as absent, so
// the parser's recursion stays bounded.
inline constexpr int kPlistMaxNestingDepth = 256;
// Larger files read as absent.
inline constexpr std::size_t kPlistMaxFileSize = 8u << 20;
// Larger binary property lists read as absent: the binary parser recurses
// once per nesting level without a limit of its own; 16 KiB bound the depth
// to a few thousand levels, settings files are far smaller.
inline constexpr std::size_t kPlistMaxBinarySize = 16u << 10;

class PlistDictionary {
public:
    // An empty dictionary.
    PlistDictionary();
    ~PlistDictionary();
    PlistDictionary(PlistDictionary&& other) noexcept;
    PlistDictionary& operator=(PlistDictionary&& other) noexcept;
    PlistDictionary(const PlistDictionary&) = delete;
    PlistDictionary& operator=(const PlistDictionary&) = delete;

    // The root dictionary of XML property-list text in UTF-8, or in
    // ISO-8859-1 when its XML declaration says so; nullopt otherwise.
    static std::optional<PlistDictionary> FromXml(const char* data, std::size_t size);
    // The same from XML or binary property-list bytes.
    static std::optional<PlistDictionary> FromData(const char* data, std::size_t size);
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

    // Takes over a parsed dictionary node (plist_t).
    static PlistDictionary Adopt(void* node) { return PlistDictionary(node); }

private:
    explicit PlistDictionary(void* node) : m_pNode(node) {}
    void* m_pNode;  // plist_t of type PLIST_DICT, owned
};

}  // namespace platform
