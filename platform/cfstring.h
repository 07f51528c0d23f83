// An immutable, reference-counted text object holding valid UTF-8: the
// platform's string type as the framework's string class exchanges it.
// Follows the create rule: whoever creates or retains one releases it.
#pragma once

#include <cstddef>
#include <memory>

namespace platform {

struct CFString;
typedef const CFString* CFStringRef;

// True when `length` bytes are valid UTF-8 (shortest forms only, no
// surrogates, nothing above U+10FFFF); false for null bytes.
bool IsValidUTF8(const char* bytes, std::size_t length);

// A new string from `length` bytes of UTF-8 text, with a count of 1; null
// when the bytes are not valid UTF-8 (overlong forms, surrogates and code
// points above U+10FFFF included) or `bytes` is null.
CFStringRef CFStringCreateWithBytes(const char* bytes, std::size_t length);

// The same from a NUL-terminated text.
CFStringRef CFStringCreateWithCString(const char* text);

// Adds a reference; returns `text`. Null is passed through.
CFStringRef CFRetain(CFStringRef text);

// Drops a reference and deletes the string with the last one. Null is allowed.
void CFRelease(CFStringRef text);

// Length in UTF-16 units, as the platform counts it; 0 for null.
std::size_t CFStringGetLength(CFStringRef text);

// Number of bytes of the UTF-8 form, without a terminator; 0 for null.
std::size_t CFStringGetUTF8Size(CFStringRef text);

// Copies the UTF-8 form and a NUL into `buffer` of `size` bytes. False, with
// nothing written, when the buffer is too small or an argument is null.
bool CFStringGetCString(CFStringRef text, char* buffer, std::size_t size);

// The NUL-terminated UTF-8 form, valid while the string lives ("" for null).
const char* CFStringGetCStringPtr(CFStringRef text);

// Owns one reference for a scope.
struct CFStringReleaser {
    void operator()(CFStringRef text) const { CFRelease(text); }
};
using ScopedCFString = std::unique_ptr<const CFString, CFStringReleaser>;

}  // namespace platform
