/*
 * Each string keeps its UTF-8 bytes together with a UTF-16 length that is counted once, when the
 * bytes are checked at creation. A new string starts with a count of 1. CFRetain and CFRelease
 * move that count, and the last release deletes the string. The accessors only read the stored
 * fields and give 0, "" or false for null.
 */
#include "platform/cfstring.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace platform {

struct CFString {
    // Starts at 1 for the creator; mutable so retain and release can work through a const handle.
    mutable std::atomic<uint32_t> count{1};
    std::string utf8;
    // Stored at creation, so CFStringGetLength never walks the bytes.
    std::size_t utf16Length = 0;
};

namespace {

// Checks `bytes` as UTF-8 (RFC 3629: shortest forms only, no surrogates,
// nothing above U+10FFFF) and counts its UTF-16 units. False when invalid.
bool MeasureUTF8(const unsigned char* bytes, std::size_t length, std::size_t& utf16Length) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        std::size_t extra;
        uint32_t cp;
        uint32_t min;
        if (lead < 0x80) {
            ++units;
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // The lead byte needs `extra` bytes after it: with extra 2 at i, length - i must be at
        // least 3.
        if (length - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char c = bytes[i + k];
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // cp < min rejects overlong forms: C0 80 decodes to 0, below 0x80.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        // F0 9F 98 80 decodes to U+1F600, which needs a surrogate pair, so it counts 2 units.
        units += cp >= 0x10000 ? 2 : 1;
        i += extra + 1;
    }
    utf16Length = units;
    return true;
}

}  // namespace

bool IsValidUTF8(const char* bytes, std::size_t length) {
    std::size_t units = 0;
    return bytes != nullptr && MeasureUTF8(reinterpret_cast<const unsigned char*>(bytes), length, units);
}

CFStringRef CFStringCreateWithBytes(const char* bytes, std::size_t length) {
    if (bytes == nullptr) return nullptr;
    std::size_t units = 0;
    if (!MeasureUTF8(reinterpret_cast<const unsigned char*>(bytes), length, units)) return nullptr;
    CFString* text = new (std::nothrow) CFString;
    if (text == nullptr) return nullptr;
    text->utf8.assign(bytes, length);
    text->utf16Length = units;
    return text;
}

CFStringRef CFStringCreateWithCString(const char* text) {
    return text == nullptr ? nullptr : CFStringCreateWithBytes(text, std::strlen(text));
}

CFStringRef CFRetain(CFStringRef text) {
    if (text != nullptr) text->count.fetch_add(1, std::memory_order_relaxed);
    return text;
}

void CFRelease(CFStringRef text) {
    // fetch_sub returns the count before the drop, so 1 means this was the last reference; acq_rel
    // makes other holders' earlier accesses happen before the delete.
    if (text != nullptr && text->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete text;
}

std::size_t CFStringGetLength(CFStringRef text) { return text == nullptr ? 0 : text->utf16Length; }

std::size_t CFStringGetUTF8Size(CFStringRef text) { return text == nullptr ? 0 : text->utf8.size(); }

bool CFStringGetCString(CFStringRef text, char* buffer, std::size_t size) {
    // The NUL needs one more byte: 5 bytes of text need size 6.
    if (text == nullptr || buffer == nullptr || size <= text->utf8.size()) return false;
    std::memcpy(buffer, text->utf8.c_str(), text->utf8.size() + 1);
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef text) { return text == nullptr ? "" : text->utf8.c_str(); }

}  // namespace platform
