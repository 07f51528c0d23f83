// Update descriptions: any bytes give one of the check's messages and never
// crash. The nesting walk must see exactly the depth TinyXML builds, or the
// guard in front of the parser could let a deep text through.
#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/xml_nesting.h"
#include "services/check_update.h"

namespace {

std::size_t TreeDepth(const TiXmlNode* node) {
    std::size_t deepest = 0;
    for (const TiXmlElement* child = node->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        const std::size_t depth = 1 + TreeDepth(child);
        if (depth > deepest) deepest = depth;
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The text as the check receives it: the bytes up to the first NUL,
    // followed by the zero bytes it keeps after every text.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    text.append(8, '\0');

    constexpr std::size_t kLimit = 1000;  // inputs stay small: the tree is walked by recursion
    const std::size_t walked = qx::TinyXmlNestingDepth(text.c_str(), kLimit);
    if (walked <= kLimit) {
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        if (TreeDepth(&document) != walked) __builtin_trap();
    }

    CCheckUpdate check(nullptr);
    check.ProcessXML(text.c_str(), "fuzz", "Host", 141105);
    if (check.m_Message.IsEmpty()) __builtin_trap();
    return 0;
}
