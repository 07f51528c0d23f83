// QxString / QxUnicodeString: construction, the NUL-stopping comparisons,
// the longer-first ordering, searches, building and numbers.
#include "common/qx_string.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <map>
#include <string>

namespace {

// Builds the std::string from Size() bytes, not from ConstData() alone, so inner NUL bytes stay in
// the comparisons and failure messages.
std::string Bytes(const QxString& s) { return std::string(s.ConstData(), s.Size()); }

// All three empty forms (a null pointer with a length, a zero length, the default) hold no buffer
// through Data(), yet ConstData() still gives a readable empty C string, so callers can pass it
// without a null check.
TEST(QxString, ConstructionLengthsAndNullBuffer) {
    // maxLen as the length means reading up to the terminating NUL, which gives 3 for "abc".
    EXPECT_EQ(QxString("abc", QxString::maxLen).Size(), 3u);
    EXPECT_EQ(Bytes(QxString("abcdef", 2)), "ab");
    for (const QxString& empty : {QxString(static_cast<const char*>(nullptr), 5), QxString("abc", 0), QxString()}) {
        EXPECT_TRUE(empty.IsEmpty());
        EXPECT_FALSE(empty.IsSet());
        EXPECT_EQ(empty.Data(), nullptr);
        ASSERT_NE(empty.ConstData(), nullptr);
        EXPECT_STREQ(empty.ConstData(), "");
    }
    // An explicit length copies an inner NUL like any other byte.
    const QxString withNul("a\0b", 3);
    EXPECT_EQ(withNul.Size(), 3u);
    EXPECT_EQ(withNul[2], 'b');
    // Data()[3] is one past Size(): the owned buffer keeps a terminating NUL after the copied
    // bytes.
    EXPECT_EQ(withNul.Data()[3], '\0');
}

// Indexing at or past Size() yields '\0' instead of failing, even on the empty string, and
// HasOf(n) holds only while n is below Size().
TEST(QxString, PositionsPastTheEnd) {
    const QxString s("abc");
    EXPECT_EQ(s[2], 'c');
    EXPECT_EQ(s[3], '\0');
    EXPECT_EQ(QxString()[0], '\0');
    EXPECT_TRUE(s.HasOf(2));
    EXPECT_FALSE(s.HasOf(3));
}

TEST(QxString, CopyAssignAndSelfReference) {
    QxString a("hello");
    QxString b(a);
    EXPECT_NE(a.Data(), b.Data());  // owned, never shared
    // Self-assignment must leave the text intact.
    b = b;
    EXPECT_EQ(Bytes(b), "hello");
    b = QxString();
    EXPECT_EQ(b.Data(), nullptr);
    // init from the string's own buffer must read it before freeing it.
    a.init(a.Data() + 1, 3);
    EXPECT_EQ(Bytes(a), "ell");
    a.Clear();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.Data(), nullptr);
}

// Equality needs equal sizes and then compares only up to the first NUL. "a\0b" and "a\0c" (size 3
// each) match because nothing after the inner NUL is read, "abc" and "ab" differ by size alone,
// and two empty strings are equal.
TEST(QxString, EqualsStopsAtNulAndNeedsEqualLengths) {
    struct Case {
        QxString a, b;
        bool equal, equalIgnoreCase;
    } cases[] = {
        {QxString(), QxString(), true, true},
        {QxString("abc"), QxString("abd"), false, false},
        {QxString("a\0b", 3), QxString("a\0c", 3), true, true},
        {QxString("abc"), QxString("ab"), false, false},
        {QxString("All"), QxString("aLL"), false, true},
        {QxString("x"), QxString(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Bytes(c.a) + " / " + Bytes(c.b));
        EXPECT_EQ(c.a.Equals(c.b), c.equal);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a.EqualsIgnoreCase(c.b), c.equalIgnoreCase);
    }
}

// Longer strings sort first, and bytes are compared only between equal lengths, so "abcd" < "zz"
// and the empty string comes last. "" < "" is false, which keeps the ordering strict.
TEST(QxString, OrderingLongerFirstThenBytewiseEmptyLast) {
    struct Case {
        const char *a, *b;
        bool less;
    } cases[] = {
        {"abcd", "zz", true}, {"zz", "abcd", false}, {"ab", "ac", true}, {"ac", "ab", false},
        {"x", "", true},      {"", "x", false},      {"", "", false},    {"ab", "ab", false},
    };
    for (const Case& c : cases) EXPECT_EQ(QxString(c.a) < QxString(c.b), c.less) << c.a << " < " << c.b;

    // As a map key (the usage record's use): equivalence is Equals.
    std::map<QxString, int> counts;
    // The repeated "aa" increments the same entry, so equal strings share one key.
    for (const char* key : {"b", "aa", "", "a", "aa", "ccc"}) ++counts[QxString(key)];
    std::string order;
    for (const auto& [key, n] : counts) order.append("[").append(Bytes(key)).append("]").append(std::to_string(n));
    // Traced: "ccc" (length 3), then "aa" counted twice, then the length-1 keys with "a" before
    // "b", and the empty key last.
    EXPECT_EQ(order, "[ccc]1[aa]2[a]1[b]1[]1");
}

TEST(QxString, IndexOfTable) {
    // maxLen is the not-found result and, in the last case, a start position past any text.
    const unsigned long none = QxString::maxLen;
    struct Case {
        const char* text;
        const char* sub;
        unsigned long from;
        unsigned long expected;
    } cases[] = {
        {"abcb", "b", 0, 1},  {"abcb", "b", 2, 3}, {"abcb", "b", 4, none}, {"abcb", "bcbx", 0, none},
        {"abcb", "cb", 0, 2}, {"abcb", "", 0, 0},  {"abcb", "", 3, 3},     {"abcb", "", 4, none},
        {"", "", 0, none},    {"", "a", 0, none},  {"aaa", "aa", 1, 1},    {"abcb", "b", none, none},
    };
    // An empty needle is found at the start position only while that position is below Size():
    // "abcb" from 3 gives 3, from 4 gives none, and an empty text never matches. "aa" in "aaa"
    // from 1 matches at positions 1 and 2.
    for (const Case& c : cases)
        EXPECT_EQ(QxString(c.text).IndexOf(QxString(c.sub), c.from), c.expected)
            << "'" << c.sub << "' in '" << c.text << "' from " << c.from;

    // The case-insensitive search finds "CD" at 2, where IndexOf on the next line reports none.
    EXPECT_EQ(QxString("abcd").IndexOfIgnoreCase(QxString("CD"), 0), 2u);
    EXPECT_EQ(QxString("abcd").IndexOf(QxString("CD"), 0), none);
}

TEST(QxString, IndexLastOfTable) {
    const unsigned long none = QxString::maxLen;
    struct Case {
        const char* text;
        const char* sub;
        unsigned long expected;
    } cases[] = {
        {"abcb", "b", 3},    {"acd", "b", none}, {"abcb", "", 4},   {"", "", 0},
        {"ab", "abc", none}, {"abab", "ab", 2},  {"abc", "abc", 0},
    };
    // Here an empty needle is found at Size() itself ("abcb" gives 4, "" gives 0). A needle longer
    // than the text gives none, and "ab" in "abab" yields the last start, 2.
    for (const Case& c : cases)
        EXPECT_EQ(QxString(c.text).IndexLastOf(QxString(c.sub)), c.expected)
            << "'" << c.sub << "' in '" << c.text << "'";
}

TEST(QxString, SubstrTable) {
    struct Case {
        unsigned long pos, n;
        const char* expected;
    } cases[] = {
        {2, QxString::maxLen, "cd"}, {4, 1, ""}, {1, 2, "bc"}, {0, 0, ""}, {3, 5, "d"}, {9, 1, ""},
    };
    const QxString s("abcd");
    // Substr clamps its count: "abcd" from 3 for 5 gives "d". A start at or past Size() gives an
    // empty result.
    for (const Case& c : cases) EXPECT_EQ(Bytes(s.Substr(c.pos, c.n)), c.expected) << c.pos << "," << c.n;
    // An empty Substr result holds no buffer, like the empty constructors.
    EXPECT_EQ(s.Substr(4, 1).Data(), nullptr);
}

TEST(QxString, AppendAndConcatenation) {
    QxString s("ab");
    // Appending a string to itself doubles it, so Append must read its source before replacing the
    // buffer.
    s.Append(s);
    EXPECT_EQ(Bytes(s), "abab");
    const char* before = s.Data();
    s.Append(QxString());
    // A null C string appends nothing.
    s += static_cast<const char*>(nullptr);
    EXPECT_EQ(s.Data(), before);  // nothing appended, buffer kept

    QxString e;
    e += "x";
    EXPECT_EQ(Bytes(e), "x");
    const QxString base("a");
    // operator+ builds a new string and leaves base as "a".
    EXPECT_EQ(Bytes(base + QxString("b") + "c"), "abc");
    EXPECT_EQ(Bytes(base), "a");
    // Inner NULs survive concatenation byte for byte.
    EXPECT_EQ(Bytes(QxString("x\0y", 3) + QxString("\0", 1)), std::string("x\0y\0", 4));
}

TEST(QxString, ReplaceTable) {
    struct Case {
        const char *text, *find, *with, *expected;
    } cases[] = {
        {"aba", "a", "xa", "xabxa"},  // inserted text is not searched again
        {"abc", "zz", "y", "abc"},   {"", "a", "b", ""},
        {"aaaa", "aa", "a", "aa"},                             // non-overlapping, left to right
        {"abcabc", "bc", "", "aa"},  {"abc", "", "x", "abc"},  // an empty search string replaces nothing
        {"abc", "abc", "Q", "Q"},
    };
    for (const Case& c : cases) {
        const QxString text(c.text);
        EXPECT_EQ(Bytes(text.Replace(QxString(c.find), QxString(c.with))), c.expected)
            << c.text << " / " << c.find << " -> " << c.with;
        // Replace works on a copy: the source is checked unchanged after every case.
        EXPECT_EQ(Bytes(text), c.text);
    }
}

TEST(QxString, ToUpperOnlyAsciiLetters) {
    // Only ASCII a to z are raised. Digits, punctuation and bytes from 0x80 up pass through
    // unchanged.
    EXPECT_EQ(Bytes(QxString("aB1-z").ToUpper()), "AB1-Z");
    const std::string high =
        "\xe4\xb5\xff"
        "a";
    EXPECT_EQ(Bytes(QxString(high.c_str()).ToUpper()),
              "\xe4\xb5\xff"
              "A");
    EXPECT_TRUE(QxString().ToUpper().IsEmpty());
}

TEST(QxString, GetLongAndGetULong) {
    struct Case {
        const char* text;
        int expected;
    } longs[] = {
        {"", 7},           {"x1", 7}, {" 42abc", 42}, {"-5", -5},
        {"4294967297", 1}, {"+8", 8}, {"-", 7},       {"2147483648", INT32_MIN},
    };
    // GetLong returns its argument 7 when no digit can be read (empty, a leading letter, a lone
    // sign), skips leading spaces and stops at the first non-digit. "4294967297" gives 1 and
    // "2147483648" gives INT32_MIN, so only the low 32 bits of the value are kept.
    for (const Case& c : longs) EXPECT_EQ(QxString(c.text).GetLong(7), c.expected) << "'" << c.text << "'";

    struct UCase {
        const char* text;
        unsigned expected;
    } ulongs[] = {
        {"12", 12}, {"abc", 9}, {"", 9}, {"4294967295", 4294967295u}, {"-1", 4294967295u}, {"  7x", 7},
    };
    // GetULong falls back to 9 in the same way, and "-1" wraps to 4294967295.
    for (const UCase& c : ulongs) EXPECT_EQ(QxString(c.text).GetULong(9), c.expected) << "'" << c.text << "'";
}

TEST(QxString, NumberAndIdentifierFormatting) {
    QxString s("old");
    // FromInt returns the string itself for chaining and replaces the old text "old".
    EXPECT_EQ(&s.FromInt(-12), &s);
    EXPECT_EQ(Bytes(s), "-12");
    // The most negative int is printed in full.
    EXPECT_EQ(Bytes(s.FromInt(INT32_MIN)), "-2147483648");
    EXPECT_EQ(Bytes(s.FromDword(4294967295u)), "4294967295");
    EXPECT_EQ(Bytes(s.FromGUID(IID_IUnknown)), "00000000-0000-0000-c000-000000000046");
    EXPECT_EQ(Bytes(s.FromGUID(IID_EffectLibrary)), "9b8d0b5f-065a-46b1-889c-f057934ce8a4");
    _GUID wide = IID_VideoHostGL;
    wide.Data1 |= 0xFFFFFFFF00000000ul;  // only the low 32 bits are written
    EXPECT_EQ(Bytes(s.FromGUID(wide)), "3c31de30-7f89-4a56-ab76-b050b29f29cb");
}

TEST(QxString, PlatformStringRoundTrip) {
    const char* utf8 =
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe2\x82\xac \xf0\x9f\x8e\xac";
    const QxString source(utf8);
    // ScopedCFString takes ownership of the CFString that GetCFString returns.
    platform::ScopedCFString text(source.GetCFString());
    ASSERT_NE(text, nullptr);
    // Starting from "stale" shows that FromCFString replaces the contents rather than appending to
    // them.
    QxString back("stale");
    back.FromCFString(text.get());
    EXPECT_EQ(Bytes(back), utf8);

    platform::ScopedCFString empty(QxString().GetCFString());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(back.FromCFString(empty.get()).IsEmpty());
    back = source;
    // A null CFString empties the string as well.
    EXPECT_TRUE(back.FromCFString(nullptr).IsEmpty());

    // Bytes that cannot be converted give a null CFString, not a partial one.
    EXPECT_EQ(QxString("\xc3(").GetCFString(), nullptr);
}

TEST(QxUnicodeString, WideTextToBytes) {
    // The wide constructor narrows to bytes. maxLen reads up to the wide NUL, and a count takes
    // that many characters.
    EXPECT_EQ(Bytes(QxString(L"?dummy=0", QxString::maxLen)), "?dummy=0");
    EXPECT_EQ(Bytes(QxString(L"abcdef", 3)), "abc");
    EXPECT_TRUE(QxString(static_cast<const wchar_t*>(nullptr), 3).IsEmpty());
    EXPECT_TRUE(QxUnicodeString(L"", QxUnicodeString::maxLen).ToUTF8().IsEmpty());

    QxUnicodeString w(L"xyz");
    QxUnicodeString copy(w);
    // init with a null source empties the string and drops its buffer, while the earlier copy
    // keeps its own text.
    w.init(nullptr, 4);
    EXPECT_EQ(w.Size(), 0u);
    EXPECT_EQ(w.Data(), nullptr);
    EXPECT_EQ(Bytes(copy.ToUTF8()), "xyz");
}

// Outside ASCII the locale decides; the byte limit of twice the character
// count cuts a longer form at the last whole character.
TEST(QxUnicodeString, LocaleConversionAndLimit) {
    // The conversion depends on LC_CTYPE, so the current setting is saved and restored for the
    // tests that follow.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    const std::string oneEuro = QxUnicodeString(L"a\u00fc\u20ac\u20ac").ToUTF8().ConstData();
    // Two characters allow 4 bytes: the first euro takes 3, and the second would reach 6, so only
    // one is kept.
    const std::string twoEuros = QxUnicodeString(L"\u20ac\u20ac").ToUTF8().ConstData();
    std::setlocale(LC_CTYPE, "C");
    const bool emptyInC = QxUnicodeString(L"\u20ac").ToUTF8().IsEmpty();
    // Restored before any expectation is checked.
    std::setlocale(LC_CTYPE, previous.c_str());

    EXPECT_EQ(oneEuro, "a\xc3\xbc\xe2\x82\xac");  // 6 of 8 bytes; the second euro would pass the limit
    EXPECT_EQ(twoEuros, "\xe2\x82\xac");
    EXPECT_TRUE(emptyInC);  // not representable: empty, not partial
}

}  // namespace
