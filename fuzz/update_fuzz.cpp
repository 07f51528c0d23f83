// Update descriptions: any bytes give one of the check's messages and never
// crash. The measuring walk must see exactly the depth and attribute counts
// TinyXML builds, or the guard in front of the parser could let a text
// through that TinyXML cannot take.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/xml_nesting.h"
#include "fuzz/tinyxml_tree_shape.h"
#include "services/check_update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The text as the check receives it: the bytes up to the first NUL,
    // followed by the zero bytes it keeps after every text.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    text.append(8, '\0');

    constexpr std::size_t kLimit = 1000;  // inputs stay small: the tree is walked by recursion
    const qx::TinyXmlShape walked = qx::MeasureTinyXml(text.c_str(), kLimit, kLimit);
    if (walked.depth <= kLimit && walked.attributes <= kLimit) {
        const qx::TinyXmlShape built = tinyxml_test::ParsedShape(text);
        if (built.depth != walked.depth || built.attributes != walked.attributes) __builtin_trap();
    }

    CCheckUpdate check(nullptr);
    check.ProcessXML(text.c_str(), "fuzz", "Host", 141105);
    if (check.m_Message.IsEmpty()) __builtin_trap();
    return 0;
}
