// The framework's own strings: QxString, an owned byte string (a length and
// a heap buffer, nothing shared, no spare capacity), and QxUnicodeString,
// whose only use is turning wide text into a QxString.
//
// The comparison rules are this class's own, not those of std::string:
// comparisons stop at a NUL inside the text, and the ordering puts longer
// strings first (see operator<).
#pragma once

#include <cstddef>
#include <cstdint>

#include "effect_interfaces.h"
#include "platform/cfstring.h"

class QxString {
public:
    // As a length: measure the C text. As a count for Substr: to the end.
    // As a search result: not found.
    static constexpr std::size_t maxLen = SIZE_MAX;

    QxString() = default;
    QxString(const char* text, unsigned long n = maxLen);
    QxString(char* text, unsigned long n = maxLen) : QxString(static_cast<const char*>(text), n) {}
    // Wide text in the multibyte encoding of the current locale.
    QxString(const wchar_t* text, unsigned long n = maxLen);
    QxString(const QxString& other);
    QxString(QxString&& other) noexcept;
    QxString& operator=(const QxString& other);
    QxString& operator=(QxString&& other) noexcept;
    virtual ~QxString();

    // Replaces the content with `n` bytes of `text` (which may point into
    // this string's own buffer); a null text or zero n leaves it empty.
    void init(const char* text, unsigned long n);
    void Clear();

    std::size_t Size() const { return m_nLength; }
    bool IsEmpty() const { return m_nLength == 0; }
    bool IsSet() const { return m_nLength != 0; }
    bool HasOf(unsigned long i) const { return i < m_nLength; }
    // The buffer itself: null for an empty string.
    char* Data() { return m_pBuffer; }
    const char* Data() const { return m_pBuffer; }
    // Never null: "" for an empty string.
    const char* ConstData() const { return m_pBuffer != nullptr ? m_pBuffer : ""; }
    // 0 past the end.
    char operator[](unsigned long i) const { return i < m_nLength ? m_pBuffer[i] : '\0'; }

    bool Equals(const QxString& other) const;
    bool EqualsIgnoreCase(const QxString& other) const;
    bool operator==(const QxString& other) const { return Equals(other); }
    // Longer strings first; equal lengths byte-wise; the empty string last.
    bool operator<(const QxString& other) const;

    // Positions are byte offsets; maxLen means not found.
    unsigned long IndexOf(const QxString& sub, unsigned long from = 0) const;
    unsigned long IndexOfIgnoreCase(const QxString& sub, unsigned long from = 0) const;
    unsigned long IndexLastOf(const QxString& sub) const;
    QxString Substr(unsigned long pos, unsigned long n = maxLen) const;

    void Append(const QxString& other);
    QxString& operator+=(const QxString& other);
    QxString& operator+=(const char* text);
    QxString operator+(const QxString& other) const;
    QxString operator+(const char* text) const;
    // Each occurrence of `find`, left to right, without rescanning the
    // inserted text. An empty `find` gives an unchanged copy.
    QxString Replace(const QxString& find, const QxString& with) const;
    // ASCII letters only; bytes from 0x80 up are kept.
    QxString ToUpper() const;

    // Decimal number at the start of the text (leading blanks, optional
    // sign); `def` when there is none. GetLong keeps the low 32 bits.
    int GetLong(int def) const;
    unsigned int GetULong(unsigned int def) const;
    QxString& FromInt(int value);
    QxString& FromDword(unsigned int value);
    // xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, lower case, no braces.
    QxString& FromGUID(const _GUID& id);

    // A new platform string the caller releases; null when the bytes are
    // not valid UTF-8.
    platform::CFStringRef GetCFString() const;
    // The UTF-8 form of `text`; empty for null or an empty text.
    QxString& FromCFString(platform::CFStringRef text);

private:
    std::size_t m_nLength = 0;
    char* m_pBuffer = nullptr;  // m_nLength + 1 bytes, NUL-terminated; null when empty
};

class QxUnicodeString {
public:
    static constexpr std::size_t maxLen = SIZE_MAX;

    QxUnicodeString() = default;
    QxUnicodeString(const wchar_t* text, unsigned long n = maxLen);
    QxUnicodeString(const QxUnicodeString& other);
    QxUnicodeString& operator=(const QxUnicodeString& other);
    virtual ~QxUnicodeString();

    void init(const wchar_t* text, unsigned long n);
    std::size_t Size() const { return m_nLength; }
    const wchar_t* Data() const { return m_pBuffer; }

    // The text in the multibyte encoding of the process's current locale;
    // empty when it cannot be converted. At most twice the character count
    // in bytes: a longer form is cut at the last whole character that fits.
    QxString ToUTF8() const;

private:
    std::size_t m_nLength = 0;
    wchar_t* m_pBuffer = nullptr;
};
