#include "platform/plist.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cfstring.h"

namespace platform {

namespace {

// Skips past `terminator` from `i`; the end of the text when it is missing.
std::size_t SkipPast(const char* data, std::size_t size, std::size_t i, const char* terminator) {
    const std::size_t length = std::strlen(terminator);
    for (; i + length <= size; ++i) {
        if (std::memcmp(data + i, terminator, length) == 0) return i + length;
    }
    return size;
}

bool StartsWith(const char* data, std::size_t size, std::size_t i, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return i + length <= size && std::memcmp(data + i, prefix, length) == 0;
}

// The deepest nesting of <array> and <dict> elements in XML text. Comments,
// CDATA sections, processing instructions and declarations are skipped, so
// closing tags hidden in them cannot lower the count.
int NestingDepth(const char* data, std::size_t size) {
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;
    while (i < size) {
        if (data[i] != '<') {
            ++i;
            continue;
        }
        if (StartsWith(data, size, i, "<!--")) {
            i = SkipPast(data, size, i + 4, "-->");
        } else if (StartsWith(data, size, i, "<![CDATA[")) {
            i = SkipPast(data, size, i + 9, "]]>");
        } else if (StartsWith(data, size, i, "<?")) {
            i = SkipPast(data, size, i + 2, "?>");
        } else if (StartsWith(data, size, i, "<!")) {
            i = SkipPast(data, size, i + 2, ">");
        } else {
            const bool closing = StartsWith(data, size, i, "</");
            std::size_t nameStart = i + (closing ? 2 : 1);
            std::size_t end = SkipPast(data, size, nameStart, ">");
            const bool selfClosing = end >= 2 && end <= size && data[end - 2] == '/';
            const bool container =
                StartsWith(data, size, nameStart, "array") || StartsWith(data, size, nameStart, "dict");
            if (container && !selfClosing) {
                if (closing) {
                    if (depth > 0) --depth;
                } else if (++depth > deepest) {
                    deepest = depth;
                }
            }
            i = end;
        }
    }
    return deepest;
}

// The value of the encoding attribute of an XML declaration at the start of
// the text; empty when there is no declaration or no such attribute.
std::string DeclaredEncoding(const char* data, std::size_t size) {
    if (!StartsWith(data, size, 0, "<?xml")) return std::string();
    const std::size_t end = SkipPast(data, size, 5, "?>");
    const std::string declaration(data, end);
    const std::size_t at = declaration.find("encoding");
    if (at == std::string::npos) return std::string();
    std::size_t i = at + 8;
    while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '=')) ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return std::string();
    const std::size_t close = declaration.find(declaration[i], i + 1);
    if (close == std::string::npos) return std::string();
    std::string name = declaration.substr(i + 1, close - i - 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

bool IsLatin1Name(const std::string& name) {
    for (const char* alias : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1", "cp819", "ibm819",
                              "iso-ir-100", "csisolatin1"}) {
        if (name == alias) return true;
    }
    return false;
}

// ISO-8859-1 text as UTF-8, its declaration rewritten to say so.
std::string Latin1ToUtf8(const char* data, std::size_t size) {
    const std::size_t end = SkipPast(data, size, 5, "?>");
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    text.reserve(size + size / 4);
    for (std::size_t i = end; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::optional<PlistDictionary> DictionaryOf(plist_t root) {
    if (root == nullptr) return std::nullopt;
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return std::nullopt;
    }
    return PlistDictionary::Adopt(root);
}

constexpr char kBinaryMagic[] = "bplist00";

}  // namespace

PlistDictionary::PlistDictionary() : m_pNode(plist_new_dict()) {}

PlistDictionary::~PlistDictionary() {
    if (m_pNode != nullptr) plist_free(static_cast<plist_t>(m_pNode));
}

PlistDictionary::PlistDictionary(PlistDictionary&& other) noexcept : m_pNode(other.m_pNode) { other.m_pNode = nullptr; }

PlistDictionary& PlistDictionary::operator=(PlistDictionary&& other) noexcept {
    if (this != &other) {
        if (m_pNode != nullptr) plist_free(static_cast<plist_t>(m_pNode));
        m_pNode = other.m_pNode;
        other.m_pNode = nullptr;
    }
    return *this;
}

std::optional<PlistDictionary> PlistDictionary::FromXml(const char* data, std::size_t size) {
    if (data == nullptr || size == 0 || size > kPlistMaxFileSize || size > UINT32_MAX) return std::nullopt;
    if (NestingDepth(data, size) > kPlistMaxNestingDepth) return std::nullopt;
    const std::string encoding = DeclaredEncoding(data, size);
    if (IsLatin1Name(encoding)) {
        // Files other programs wrote in ISO-8859-1: every byte is a character.
        const std::string text = Latin1ToUtf8(data, size);
        if (text.size() > UINT32_MAX) return std::nullopt;
        plist_t root = nullptr;
        plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &root);
        return DictionaryOf(root);
    }
    if (!encoding.empty() && encoding != "utf-8" && encoding != "utf8" && encoding != "us-ascii" &&
        encoding != "ascii") {
        return std::nullopt;  // an encoding this reader does not convert
    }
    // The parser takes any bytes; text that is not UTF-8 is no well-formed
    // property list, and keeping it would only be written back broken.
    if (!IsValidUTF8(data, size)) return std::nullopt;
    plist_t root = nullptr;
    plist_from_xml(data, static_cast<uint32_t>(size), &root);
    return DictionaryOf(root);
}

std::optional<PlistDictionary> PlistDictionary::FromData(const char* data, std::size_t size) {
    if (data == nullptr || size == 0 || size > kPlistMaxFileSize) return std::nullopt;
    if (!StartsWith(data, size, 0, kBinaryMagic)) return FromXml(data, size);
    if (size > kPlistMaxBinarySize) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data, static_cast<uint32_t>(size), &root);
    std::optional<PlistDictionary> dictionary = DictionaryOf(root);
    if (!dictionary) return std::nullopt;
    // Read back through the XML reader, so a binary list passes the same
    // checks (nesting, UTF-8 texts) as a text one.
    const std::string xml = dictionary->ToXml();
    return FromXml(xml.data(), xml.size());
}

std::optional<PlistDictionary> PlistDictionary::FromFile(const std::string& path) {
    std::optional<std::string> bytes = ReadFileBytes(path, kPlistMaxFileSize);
    if (!bytes) return std::nullopt;
    return FromData(bytes->data(), bytes->size());
}

std::optional<std::string> PlistDictionary::GetString(const std::string& key) const {
    if (m_pNode == nullptr) return std::nullopt;
    plist_t item = plist_dict_get_item(static_cast<plist_t>(m_pNode), key.c_str());
    if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(item, &length);
    if (text == nullptr) return std::string();
    // A text with a NUL inside cannot be handed on as a C text: not a text.
    if (std::memchr(text, '\0', length) != nullptr) return std::nullopt;
    return std::string(text, length);
}

bool PlistDictionary::HasKey(const std::string& key) const {
    return m_pNode != nullptr && plist_dict_get_item(static_cast<plist_t>(m_pNode), key.c_str()) != nullptr;
}

void PlistDictionary::SetString(const std::string& key, const std::string& value) {
    if (m_pNode == nullptr) m_pNode = plist_new_dict();
    plist_dict_set_item(static_cast<plist_t>(m_pNode), key.c_str(), plist_new_string(value.c_str()));
}

std::size_t PlistDictionary::Size() const {
    return m_pNode != nullptr ? plist_dict_get_size(static_cast<plist_t>(m_pNode)) : 0;
}

std::string PlistDictionary::ToXml() const {
    if (m_pNode == nullptr) return std::string();
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(m_pNode), &xml, &length);
    if (xml == nullptr) return std::string();
    std::string result(xml, length);
    std::free(xml);
    return result;
}

}  // namespace platform
