#include "common/xml_nesting.h"

#include <tinyxml.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qx {

namespace {

// TinyXML's own scanning helpers, so that the walk reads white space, names
// and every node that is not an element exactly as the parser does.
class Scan : public TiXmlBase {
public:
    using TiXmlBase::IsAlpha;
    using TiXmlBase::ReadName;
    using TiXmlBase::SkipWhiteSpace;
    using TiXmlBase::StringEqual;
};

enum class Node { None, Declaration, Comment, CData, Unknown, Element };

// The node TinyXML would make at `p`, in the order it tells them apart.
Node Identify(const char* p, TiXmlEncoding encoding) {
    p = Scan::SkipWhiteSpace(p, encoding);
    if (p == nullptr || *p != '<') return Node::None;
    if (Scan::StringEqual(p, "<?xml", true, encoding)) return Node::Declaration;
    if (Scan::StringEqual(p, "<!--", false, encoding)) return Node::Comment;
    if (Scan::StringEqual(p, "<![CDATA[", false, encoding)) return Node::CData;
    if (Scan::StringEqual(p, "<!", false, encoding)) return Node::Unknown;
    if (Scan::IsAlpha(static_cast<unsigned char>(p[1]), encoding) || p[1] == '_') return Node::Element;
    return Node::Unknown;
}

// Parses a node other than an element with TinyXML's own code. A declaration
// is handed back so the document level can take its encoding.
const char* ParseLeaf(Node node, const char* p, TiXmlEncoding encoding, std::string* declaredEncoding) {
    switch (node) {
        case Node::Declaration: {
            TiXmlDeclaration declaration;
            p = declaration.Parse(p, nullptr, encoding);
            if (declaredEncoding != nullptr) *declaredEncoding = declaration.Encoding();
            return p;
        }
        case Node::Comment:
            return TiXmlComment().Parse(p, nullptr, encoding);
        case Node::CData: {
            TiXmlText text("");
            text.SetCDATA(true);
            return text.Parse(p, nullptr, encoding);
        }
        default:
            return TiXmlUnknown().Parse(p, nullptr, encoding);
    }
}

class Walk {
public:
    Walk(TiXmlEncoding encoding, std::size_t depthLimit, std::size_t attributeLimit, TinyXmlShape& shape)
        : m_Encoding(encoding), m_nDepthLimit(depthLimit), m_nAttributeLimit(attributeLimit), m_Shape(shape) {}

    // One element from its '<' to its end, the way TinyXML's element parser
    // and its value reader take it, with the open elements kept in a list in
    // place of the parser's recursion. Null when TinyXML would fail (or the
    // limit is passed), which ends its whole parse.
    const char* Element(const char* p) {
        const std::size_t base = m_Open.size();
        if (!Open(p)) return nullptr;
        while (m_Open.size() > base) {
            // Inside the innermost open element: text, nodes and child
            // elements until its end tag.
            const char* withWhiteSpace = p;
            p = Scan::SkipWhiteSpace(p, m_Encoding);
            if (p == nullptr || *p == '\0') return nullptr;
            if (*p != '<') {
                TiXmlText text("");
                p = text.Parse(TiXmlBase::IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, m_Encoding);
            } else if (Scan::StringEqual(p, "</", false, m_Encoding)) {
                const std::string& endTag = m_Open.back();
                if (!Scan::StringEqual(p, endTag.c_str(), false, m_Encoding)) return nullptr;
                p = Scan::SkipWhiteSpace(p + endTag.size(), m_Encoding);
                if (p == nullptr || *p != '>') return nullptr;
                ++p;
                m_Open.pop_back();
            } else {
                const Node node = Identify(p, m_Encoding);
                if (node == Node::None) return nullptr;
                if (node == Node::Element) {
                    if (!Open(p)) return nullptr;
                } else {
                    p = ParseLeaf(node, p, m_Encoding, nullptr);
                }
            }
            if (p == nullptr) return nullptr;
        }
        return p;
    }

private:
    // Reads a start tag at `p`. An empty element ("<a/>") ends here; any
    // other goes on the open list. False when TinyXML would fail.
    bool Open(const char*& p) {
        m_Shape.depth = std::max(m_Shape.depth, m_Open.size() + 1);
        if (m_Shape.depth > m_nDepthLimit) return false;
        p = Scan::SkipWhiteSpace(p, m_Encoding);
        p = Scan::SkipWhiteSpace(p + 1, m_Encoding);
        std::string name;
        p = Scan::ReadName(p, &name, m_Encoding);
        if (p == nullptr || *p == '\0') return false;
        std::vector<std::string> attributes;
        for (;;) {
            p = Scan::SkipWhiteSpace(p, m_Encoding);
            if (p == nullptr || *p == '\0') return false;
            if (*p == '/') {
                if (p[1] != '>') return false;
                p += 2;
                return true;
            }
            if (*p == '>') {
                ++p;
                m_Open.push_back("</" + name);
                return true;
            }
            TiXmlAttribute attribute;
            p = attribute.Parse(p, nullptr, m_Encoding);
            if (p == nullptr || *p == '\0') return false;
            // A second attribute of one name fails the parse; it is not kept.
            if (std::find(attributes.begin(), attributes.end(), attribute.NameTStr()) != attributes.end()) return false;
            attributes.push_back(attribute.NameTStr());
            m_Shape.attributes = std::max(m_Shape.attributes, attributes.size());
            if (m_Shape.attributes > m_nAttributeLimit) return false;
        }
    }

    const TiXmlEncoding m_Encoding;
    const std::size_t m_nDepthLimit;
    const std::size_t m_nAttributeLimit;
    TinyXmlShape& m_Shape;
    std::vector<std::string> m_Open;  // the end tags of the open elements
};

}  // namespace

TinyXmlShape MeasureTinyXml(const char* p, std::size_t depthLimit, std::size_t attributeLimit) {
    TinyXmlShape shape;
    if (p == nullptr || *p == '\0') return shape;
    // The document level, as TinyXML's document parser: a UTF-8 byte-order
    // mark or the first declaration settles the encoding.
    TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN;
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) encoding = TIXML_ENCODING_UTF8;
    p = Scan::SkipWhiteSpace(p, encoding);
    while (p != nullptr && *p != '\0') {
        const Node node = Identify(p, encoding);
        if (node == Node::None) break;
        if (node == Node::Element) {
            // The encoding cannot change inside an element, so one walk per
            // top-level element sees it as TinyXML does.
            p = Walk(encoding, depthLimit, attributeLimit, shape).Element(p);
        } else {
            std::string declared;
            p = ParseLeaf(node, p, encoding, &declared);
            if (node == Node::Declaration && encoding == TIXML_ENCODING_UNKNOWN) {
                encoding =
                    (declared.empty() || Scan::StringEqual(declared.c_str(), "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
                     Scan::StringEqual(declared.c_str(), "UTF8", true, TIXML_ENCODING_UNKNOWN))
                        ? TIXML_ENCODING_UTF8
                        : TIXML_ENCODING_LEGACY;
            }
        }
        p = Scan::SkipWhiteSpace(p, encoding);
    }
    return shape;
}

}  // namespace qx
