/*
 * Implements QxString as a length plus an owned, NUL-terminated heap buffer that is null whenever
 * the length is 0, and QxUnicodeString as its wide counterpart, used to convert wide text. Most
 * changes go through init, which builds the new copy before freeing the old buffer; Append does
 * the same, so arguments pointing into the string itself work. FindForward serves both the
 * case-sensitive and case-insensitive searches, and Replace is built on IndexOf. Numbers and GUIDs
 * are formatted with snprintf into stack buffers.
 */
#include "common/qx_string.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

QxString::QxString(const char* text, unsigned long n) {
    if (text == nullptr) return;
    // An explicit n copies exactly n bytes, even past a NUL; only maxLen measures the text with
    // strlen.
    init(text, n == maxLen ? std::strlen(text) : n);
}

QxString::QxString(const wchar_t* text, unsigned long n) {
    if (text == nullptr) return;
    // A failed conversion gives an empty temporary, so this string stays empty.
    const QxString converted = QxUnicodeString(text, n).ToUTF8();
    init(converted.m_pBuffer, converted.m_nLength);
}

QxString::QxString(const QxString& other) { init(other.m_pBuffer, other.m_nLength); }

// The moved-from string is left empty with a null buffer, so its destructor frees nothing.
QxString::QxString(QxString&& other) noexcept : m_nLength(other.m_nLength), m_pBuffer(other.m_pBuffer) {
    other.m_nLength = 0;
    other.m_pBuffer = nullptr;
}

QxString& QxString::operator=(const QxString& other) {
    if (this != &other) init(other.m_pBuffer, other.m_nLength);
    return *this;
}

QxString& QxString::operator=(QxString&& other) noexcept {
    if (this != &other) {
        delete[] m_pBuffer;
        m_nLength = other.m_nLength;
        m_pBuffer = other.m_pBuffer;
        other.m_nLength = 0;
        other.m_pBuffer = nullptr;
    }
    return *this;
}

QxString::~QxString() { delete[] m_pBuffer; }

void QxString::init(const char* text, unsigned long n) {
    // The new buffer is filled before the old one goes, so a text taken from
    // this string's own buffer stays readable during the copy.
    char* buffer = nullptr;
    // A zero count gives a null buffer rather than an empty allocation, keeping the
    // null-when-empty rule.
    if (text != nullptr && n != 0) {
        buffer = new char[n + 1];
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    } else {
        n = 0;
    }
    delete[] m_pBuffer;
    m_pBuffer = buffer;
    m_nLength = n;
}

void QxString::Clear() { init(nullptr, 0); }

bool QxString::Equals(const QxString& other) const {
    if (m_nLength != other.m_nLength) return false;
    // Both are empty here, and both buffers are null, so no comparison is made.
    if (m_nLength == 0) return true;
    return std::strncmp(m_pBuffer, other.m_pBuffer, m_nLength) == 0;
}

bool QxString::EqualsIgnoreCase(const QxString& other) const {
    if (m_nLength != other.m_nLength) return false;
    if (m_nLength == 0) return true;
    return ::strncasecmp(m_pBuffer, other.m_pBuffer, m_nLength) == 0;
}

bool QxString::operator<(const QxString& other) const {
    // Equal nonzero lengths compare byte-wise; otherwise the longer string is less. "abc" < "zz"
    // is true, "" < "a" is false, and "a" < "" is true.
    if (other.m_nLength != 0 && m_nLength == other.m_nLength)
        return std::strncmp(m_pBuffer, other.m_pBuffer, m_nLength) < 0;
    return other.m_nLength < m_nLength;
}

namespace {

// The first position from `from` at which `sub` matches `text` under `compare`
// (strncmp or strncasecmp: the match stops at a NUL, as Equals does).
template <class Compare>
unsigned long FindForward(const char* text, std::size_t length, const char* sub, std::size_t subLength,
                          unsigned long from, Compare compare) {
    // A start at or past the end fails even for an empty sub, and a sub longer than the text
    // cannot fit.
    if (from >= length || subLength > length) return QxString::maxLen;
    // The last start tried is length - subLength: a text of 5 bytes and a sub of 2 try positions 0
    // to 3. An empty sub matches at from itself.
    for (std::size_t p = from; p <= length - subLength; ++p) {
        if (subLength == 0 || compare(text + p, sub, subLength) == 0) return p;
    }
    return QxString::maxLen;
}

}  // namespace

unsigned long QxString::IndexOf(const QxString& sub, unsigned long from) const {
    return FindForward(m_pBuffer, m_nLength, sub.m_pBuffer, sub.m_nLength, from,
                       [](const char* a, const char* b, std::size_t n) { return std::strncmp(a, b, n); });
}

unsigned long QxString::IndexOfIgnoreCase(const QxString& sub, unsigned long from) const {
    return FindForward(m_pBuffer, m_nLength, sub.m_pBuffer, sub.m_nLength, from,
                       [](const char* a, const char* b, std::size_t n) { return ::strncasecmp(a, b, n); });
}

unsigned long QxString::IndexLastOf(const QxString& sub) const {
    if (sub.m_nLength > m_nLength) return maxLen;
    // An empty sub matches at the end, giving the text's length rather than maxLen.
    if (sub.m_nLength == 0) return m_nLength;
    // p counts down from length - subLength to 0; the post-decrement test stops the loop before p
    // wraps below zero.
    for (std::size_t p = m_nLength - sub.m_nLength + 1; p-- > 0;) {
        if (std::strncmp(m_pBuffer + p, sub.m_pBuffer, sub.m_nLength) == 0) return p;
    }
    return maxLen;
}

QxString QxString::Substr(unsigned long pos, unsigned long n) const {
    QxString result;
    if (pos >= m_nLength) return result;
    const std::size_t rest = m_nLength - pos;
    // n is clamped to the bytes left, so "hello".Substr(1, 3) is "ell" and "hello".Substr(3) is
    // "lo".
    result.init(m_pBuffer + pos, n < rest ? n : rest);
    return result;
}

void QxString::Append(const QxString& other) {
    if (other.m_nLength == 0) return;
    const std::size_t length = m_nLength + other.m_nLength;
    char* buffer = new char[length + 1];
    if (m_nLength != 0) std::memcpy(buffer, m_pBuffer, m_nLength);
    std::memcpy(buffer + m_nLength, other.m_pBuffer, other.m_nLength);
    buffer[length] = '\0';
    // Freed only after the copy, so appending a string to itself works.
    delete[] m_pBuffer;
    m_pBuffer = buffer;
    m_nLength = length;
}

QxString& QxString::operator+=(const QxString& other) {
    Append(other);
    return *this;
}

QxString& QxString::operator+=(const char* text) {
    if (text != nullptr) Append(QxString(text, maxLen));
    return *this;
}

QxString QxString::operator+(const QxString& other) const {
    QxString result(*this);
    result.Append(other);
    return result;
}

QxString QxString::operator+(const char* text) const {
    QxString result(*this);
    result += text;
    return result;
}

QxString QxString::Replace(const QxString& find, const QxString& with) const {
    // An empty search string would match at every step without ever
    // advancing past the text; it replaces nothing.
    if (find.m_nLength == 0) return *this;
    // One pass over the original: a match found after an inserted `with`
    // lies wholly in the original's remainder, so this equals rescanning
    // the growing result from just after each insertion.
    std::string out;
    std::size_t copied = 0;
    // Each search starts after the previous match, so matches never overlap: "aa" in "aaa" is
    // found only at 0.
    for (unsigned long i = IndexOf(find, 0); i < m_nLength; i = IndexOf(find, i + find.m_nLength)) {
        out.append(m_pBuffer + copied, i - copied);
        out.append(with.ConstData(), with.m_nLength);
        copied = i + find.m_nLength;
    }
    // copied stays 0 only when nothing matched, because every match moves it past a nonempty find.
    if (copied == 0) return *this;
    out.append(m_pBuffer + copied, m_nLength - copied);
    return QxString(out.data(), out.size());
}

QxString QxString::ToUpper() const {
    QxString result(*this);
    for (std::size_t i = 0; i < result.m_nLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(result.m_pBuffer[i]);
        // Only bytes below 0x80 go through toupper, so bytes of multibyte characters are left as
        // they are.
        if (c < 0x80) result.m_pBuffer[i] = static_cast<char>(std::toupper(c));
    }
    return result;
}

// strtol / strtoul read exactly what sscanf's "%ld" / "%u" read (leading blanks,
// optional sign, decimal digits) but with defined results out of range.
int QxString::GetLong(int def) const {
    if (m_nLength == 0) return def;
    char* end = nullptr;
    // With a 64-bit long, "4294967295" is read whole, and keeping the low 32 bits then gives -1.
    const long value = std::strtol(m_pBuffer, &end, 10);
    // When no digits were read, end stays at the start and the default is returned; text after the
    // digits is ignored.
    if (end == m_pBuffer) return def;
    return static_cast<int>(static_cast<uint32_t>(value));
}

unsigned int QxString::GetULong(unsigned int def) const {
    if (m_nLength == 0) return def;
    char* end = nullptr;
    // strtoul negates a leading minus, so "-1" ends up as UINT_MAX.
    const unsigned long value = std::strtoul(m_pBuffer, &end, 10);
    if (end == m_pBuffer) return def;
    return static_cast<unsigned int>(value);
}

QxString& QxString::FromInt(int value) {
    char text[16];
    // A 32-bit int prints at most 11 characters, which fits in the 16 bytes, so n is the written
    // length.
    const int n = std::snprintf(text, sizeof text, "%d", value);
    init(text, static_cast<unsigned long>(n));
    return *this;
}

QxString& QxString::FromDword(unsigned int value) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%u", value);
    init(text, static_cast<unsigned long>(n));
    return *this;
}

QxString& QxString::FromGUID(const _GUID& id) {
    char text[40];
    // The format yields 36 characters plus the NUL, within the 40 bytes.
    const int n =
        std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                      static_cast<unsigned>(id.Data1 & 0xFFFFFFFFu), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                      id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    init(text, static_cast<unsigned long>(n));
    return *this;
}

// ConstData hands "" rather than null for an empty string.
platform::CFStringRef QxString::GetCFString() const { return platform::CFStringCreateWithCString(ConstData()); }

QxString& QxString::FromCFString(platform::CFStringRef text) {
    Clear();
    // Clearing first means a null or empty platform string, or one that fails to convert, leaves
    // this string empty.
    if (text == nullptr || platform::CFStringGetLength(text) == 0) return *this;
    const std::size_t size = platform::CFStringGetUTF8Size(text) + 1;
    std::unique_ptr<char[]> buffer(new char[size]);
    // The length is taken with strlen, so the copy ends at the first NUL of the converted text.
    if (platform::CFStringGetCString(text, buffer.get(), size)) init(buffer.get(), std::strlen(buffer.get()));
    return *this;
}

// ---------------------------------------------------------------------------

QxUnicodeString::QxUnicodeString(const wchar_t* text, unsigned long n) {
    if (text == nullptr) return;
    init(text, n == maxLen ? std::wcslen(text) : n);
}

QxUnicodeString::QxUnicodeString(const QxUnicodeString& other) { init(other.m_pBuffer, other.m_nLength); }

QxUnicodeString& QxUnicodeString::operator=(const QxUnicodeString& other) {
    if (this != &other) init(other.m_pBuffer, other.m_nLength);
    return *this;
}

QxUnicodeString::~QxUnicodeString() { delete[] m_pBuffer; }

void QxUnicodeString::init(const wchar_t* text, unsigned long n) {
    wchar_t* buffer = nullptr;
    if (text != nullptr && n != 0) {
        buffer = new wchar_t[n + 1];
        std::wmemcpy(buffer, text, n);
        buffer[n] = L'\0';
    } else {
        n = 0;
    }
    delete[] m_pBuffer;
    m_pBuffer = buffer;
    m_nLength = n;
}

QxString QxUnicodeString::ToUTF8() const {
    QxString result;
    if (m_nLength == 0) return result;
    const std::size_t limit = m_nLength * 2;
    // init copies exactly written bytes and adds its own NUL, so it does not matter that wcstombs
    // writes no terminator when it stops at the limit.
    std::unique_ptr<char[]> buffer(new char[limit + 1]);
    // wcstombs stops before a character whose bytes would pass the limit.
    const std::size_t written = std::wcstombs(buffer.get(), m_pBuffer, limit);
    // wcstombs returns (size_t)-1 for a character the locale cannot encode; that result, and zero
    // bytes, both leave the result empty.
    if (written != 0 && written != static_cast<std::size_t>(-1)) result.init(buffer.get(), written);
    return result;
}
