// How TinyXML would shape a text: how deep it nests elements and the most
// attributes it gives one element. TinyXML parses and frees each element by
// recursion, one level per element, so a text from outside with thousands
// of nested elements would exhaust the stack; and it looks for a duplicate
// among an element's attributes one by one, so an element with a hundred
// thousand attributes takes minutes. Callers measure a text here first and
// refuse one that goes beyond what they need.
#pragma once

#include <cstddef>

namespace qx {

// Zero bytes to put after a text from outside before TinyXML parses or
// measures it: its parser steps over a UTF-8 sequence's whole length even
// when the text ends inside it, up to three bytes past the terminating NUL,
// and reads on from there.
inline constexpr std::size_t kTinyXmlZeroTail = 8;

struct TinyXmlShape {
    std::size_t depth = 0;       // 0: no element; 1: a root without children
    std::size_t attributes = 0;  // the most on one element

    bool operator==(const TinyXmlShape&) const = default;
};

// Measures `text` (NUL-terminated) as TinyXML's parser reads it with its
// default encoding. Elements and attributes TinyXML keeps from a text it
// cannot finish count as well, as they do in its tree. The walk uses no
// recursion and stops as soon as a figure passes its limit; that figure is
// then the limit + 1.
TinyXmlShape MeasureTinyXml(const char* text, std::size_t depthLimit, std::size_t attributeLimit);

}  // namespace qx
