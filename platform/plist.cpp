#include "platform/plist.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The parser takes any bytes; text that is not UTF-8 is no well-formed
    // property list, and keeping it would only be written back broken.
    if (!IsValidUTF8(data, size)) return std::nullopt;
    plist_t root = nullptr;
    plist_from_xml(data, static_cast<uint32_t>(size), &root);
    if (root == nullptr) return std::nullopt;
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return std::nullopt;
    }
    return PlistDictionary(root);
}

std::optional<PlistDictionary> PlistDictionary::FromFile(const std::string& path) {
    std::optional<std::string> bytes = ReadFileBytes(path, kPlistMaxFileSize);
    if (!bytes) return std::nullopt;
    return FromXml(bytes->data(), bytes->size());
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

std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t limit) {
    // Non-blocking, so a FIFO at the path is refused below instead of waiting
    // for a writer; a regular file reads the same either way.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > limit) {
        close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        if (bytes.size() + static_cast<std::size_t>(got) > limit) {
            close(fd);
            return std::nullopt;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return bytes;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    std::vector<char> temporary(path.begin(), path.end());
    const char suffix[] = ".tmp-XXXXXX";
    temporary.insert(temporary.end(), suffix, suffix + sizeof suffix);  // with the NUL
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno != EINTR) ok = false;
        } else {
            written += static_cast<std::size_t>(put);
        }
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.data(), path.c_str()) == 0;
    if (!ok) unlink(temporary.data());
    return ok;
}

}  // namespace platform
