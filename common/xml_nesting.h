// How deep TinyXML would nest elements when it parses a text. TinyXML parses
// and frees each element by recursion, one level per element, so a text from
// outside with thousands of nested elements would exhaust the stack. Callers
// ask here first and refuse a text that nests deeper than they need.
#pragma once

#include <cstddef>

namespace qx {

// The deepest element nesting TinyXML reaches parsing `text` (NUL-terminated)
// with its default encoding: 0 for no element, 1 for a root without children.
// The walk stops as soon as it passes `limit` and then answers limit + 1; it
// uses no recursion of its own. Elements that TinyXML starts but cannot
// finish count as well, as they do on its stack.
std::size_t TinyXmlNestingDepth(const char* text, std::size_t limit);

}  // namespace qx
