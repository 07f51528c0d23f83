// The shape of a tree TinyXML built: what the measuring walk of
// common/xml_nesting.h must predict. Shared by the fuzz target and the tests.
#pragma once

#include <tinyxml.h>

#include <algorithm>
#include <string>

#include "common/xml_nesting.h"

namespace tinyxml_test {

// Recursive, like TinyXML: for inputs the tests and the fuzzer keep small.
inline qx::TinyXmlShape TreeShape(const TiXmlNode* node) {
    qx::TinyXmlShape shape;
    for (const TiXmlElement* child = node->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        const qx::TinyXmlShape below = TreeShape(child);
        std::size_t attributes = 0;
        for (const TiXmlAttribute* a = child->FirstAttribute(); a != nullptr; a = a->Next()) ++attributes;
        shape.depth = std::max(shape.depth, 1 + below.depth);
        shape.attributes = std::max({shape.attributes, below.attributes, attributes});
    }
    return shape;
}

// Parses `text` (which must end in zero bytes, see MeasureTinyXml) as the
// update check does and gives the shape of the tree.
inline qx::TinyXmlShape ParsedShape(const std::string& text) {
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return TreeShape(&document);
}

}  // namespace tinyxml_test
