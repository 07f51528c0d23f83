#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "services/product_services.h"

namespace {

// Every byte starts as 0xAB and only nSize is then set, so a field that GetHostInfoEx does not
// write keeps that fill.
HostInfoEx Record(uint32_t size) {
    HostInfoEx record;
    std::memset(&record, 0xAB, sizeof record);
    record.nSize = size;
    return record;
}

char s_Copyright[] = "(c) Editor";

// The record is packed to 4 bytes: its pointers are copied out before the
// assertions bind references to them.
struct Fields {
    uint32_t nSize;
    const char* pHostName;
    const char* pHelpFile;
    uint32_t dwCaps;
    uint32_t dwInstanceID;
    int32_t nVersion;
    int32_t nBuild;
    const char* pCopyRight;
    uint64_t nReserved;
};

Fields Read(const HostInfoEx& record) {
    return Fields{
        record.nSize,        record.pHostName,           record.pHelpFile,         record.dwCaps,
        record.dwInstanceID, record.NLEVersion.nVersion, record.NLEVersion.nBuild, record.NLEVersion.pCopyRight,
        record.nReserved};
}

TEST(HostInfo, EmptyBeforeAnyHostCall) {
    CProductServices services;
    EXPECT_STREQ(services.GetHostName(), "");
    HostInfoEx record = Record(56);
    services.GetHostInfoEx(&record);
    const Fields f = Read(record);
    EXPECT_EQ(f.nSize, 56u);
    ASSERT_NE(f.pHostName, nullptr);
    ASSERT_NE(f.pHelpFile, nullptr);
    EXPECT_STREQ(f.pHostName, "");
    EXPECT_STREQ(f.pHelpFile, "");
    EXPECT_EQ(f.dwCaps, 0u);
    EXPECT_EQ(f.dwInstanceID, 0u);
    EXPECT_EQ(f.nVersion, 0);
    EXPECT_EQ(f.nBuild, 0);
    EXPECT_EQ(f.pCopyRight, nullptr);
    EXPECT_EQ(f.nReserved, 0u);
}

// Null texts in a plain HostInfo become empty strings, and each call passes the host name on to
// the usage statistics.
TEST(HostInfo, SetHostInfoTakesNullTextsAsEmptyAndFeedsTheUsageRecord) {
    CProductServices services;
    EXPECT_TRUE(services.SetHostInfo(HostInfo{"Editor", "http://help", 1, 7}));
    EXPECT_STREQ(services.GetHostName(), "Editor");
    EXPECT_EQ(services.GetUsageStatistics().HostName(), QxString("Editor"));
    EXPECT_TRUE(services.SetHostInfo(HostInfo{nullptr, nullptr, 0, 0}));
    EXPECT_STREQ(services.GetHostName(), "");
    EXPECT_TRUE(services.GetUsageStatistics().HostName().IsEmpty());
    EXPECT_TRUE(services.GetHelpLocation().IsEmpty());
}

TEST(HostInfo, ExtendedRecordsCountFrom56Bytes) {
    // Sizes 0 and 55 fall below 56 and are ignored in both directions. 56 and 64 are both
    // accepted, so a larger record also counts as extended.
    for (const uint32_t size : {0u, 55u, 56u, 64u}) {
        CProductServices services;
        // A name is set first, so an ignored SetHostInfoEx shows as the name staying Before.
        services.SetHostInfo(HostInfo{"Before", "", 0, 0});
        HostInfoEx record = Record(size);
        record.pHostName = "Editor";
        record.pHelpFile = "Help";
        record.dwCaps = 1;
        record.dwInstanceID = 9;
        record.NLEVersion = QxProductVersion{10, 2, 141105, s_Copyright};
        services.SetHostInfoEx(&record);
        EXPECT_STREQ(services.GetHostName(), size >= 56 ? "Editor" : "Before") << size;
        EXPECT_EQ(Read(record).nSize, size) << "the size field is never written";

        HostInfoEx out = Record(size);
        const HostInfoEx untouched = out;
        services.GetHostInfoEx(&out);
        if (size < 56) {
            // A whole-record byte comparison: a short record has to come back with no byte
            // changed, not even the fill.
            EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0) << size;
            continue;
        }
        const Fields f = Read(out);
        EXPECT_EQ(f.nSize, size);
        EXPECT_STREQ(f.pHelpFile, "Help");
        EXPECT_EQ(f.dwCaps, 1u);
        EXPECT_EQ(f.dwInstanceID, 9u);
        EXPECT_EQ(f.nVersion, 10);
        EXPECT_EQ(f.nBuild, 141105);
        ASSERT_NE(f.pCopyRight, nullptr);
        EXPECT_STREQ(f.pCopyRight, "(c) Editor");
        EXPECT_NE(f.pCopyRight, s_Copyright) << "the text is kept as a copy";
        EXPECT_EQ(f.nReserved, 0u);
    }
    // Null record pointers passed to both calls are expected to return without effect; the test
    // passes by not crashing.
    CProductServices services;
    services.SetHostInfoEx(nullptr);
    services.GetHostInfoEx(nullptr);
}

TEST(HostInfo, RecordHandedBackUnchangedKeepsEverything) {
    CProductServices services;
    HostInfoEx record = Record(56);
    record.pHostName = "Editor";
    record.pHelpFile = "Help";
    record.dwCaps = 3;
    record.dwInstanceID = 4;
    record.NLEVersion = QxProductVersion{1, 2, 3, s_Copyright};
    services.SetHostInfoEx(&record);

    HostInfoEx filled = Record(56);
    services.GetHostInfoEx(&filled);
    // The next Get has to show the same texts, so the service has to read these aliasing pointers
    // before it replaces its strings.
    services.SetHostInfoEx(&filled);  // its texts point into the kept strings
    HostInfoEx again = Record(56);
    services.GetHostInfoEx(&again);
    const Fields f = Read(again);
    EXPECT_STREQ(f.pHostName, "Editor");
    EXPECT_STREQ(f.pHelpFile, "Help");
    ASSERT_NE(f.pCopyRight, nullptr);
    EXPECT_STREQ(f.pCopyRight, "(c) Editor");
}

// Texts that point into the kept strings (a record GetHostInfoEx filled,
// its pointers crossed) are read before any kept string is replaced.
TEST(HostInfo, TextsPointingIntoTheKeptStringsAreCopiedFirst) {
    // Indexes into the kept texts. Each case points the three input fields at kept strings in a
    // crossed order.
    enum Text { kName, kHelp, kCopy };
    // In the second case, name comes from the kept help and help from the kept name. A service
    // that replaced its name before reading the help pointer would lose "Editor name".
    const struct {
        Text name, help, copyright;
        const char* expected[3];
    } cases[] = {
        {kName, kName, kCopy, {"Editor name", "Editor name", "(c) Editor"}},
        {kHelp, kName, kCopy, {"Help folder", "Editor name", "(c) Editor"}},
        {kName, kHelp, kName, {"Editor name", "Help folder", "Editor name"}},
        {kCopy, kCopy, kHelp, {"(c) Editor", "(c) Editor", "Help folder"}},
    };
    for (const bool extended : {false, true}) {
        for (const auto& c : cases) {
            CProductServices services;
            HostInfoEx record = Record(56);
            record.pHostName = "Editor name";
            record.pHelpFile = "Help folder";
            record.NLEVersion = QxProductVersion{1, 0, 0, s_Copyright};
            services.SetHostInfoEx(&record);
            HostInfoEx filled = Record(56);
            services.GetHostInfoEx(&filled);
            const Fields kept = Read(filled);
            const char* texts[] = {kept.pHostName, kept.pHelpFile, kept.pCopyRight};
            if (extended) {
                filled.pHostName = texts[c.name];
                filled.pHelpFile = texts[c.help];
                filled.NLEVersion.pCopyRight = const_cast<char*>(texts[c.copyright]);
                services.SetHostInfoEx(&filled);
            } else {
                services.SetHostInfo(HostInfo{texts[c.name], texts[c.help], 0, 0});
            }
            HostInfoEx out = Record(56);
            services.GetHostInfoEx(&out);
            const Fields f = Read(out);
            EXPECT_STREQ(f.pHostName, c.expected[0]);
            EXPECT_STREQ(f.pHelpFile, c.expected[1]);
            EXPECT_STREQ(f.pCopyRight, extended ? c.expected[2] : "(c) Editor");
        }
    }
}

TEST(HostInfo, NullCopyrightEmptiesItAndPlainSetKeepsTheEditorVersion) {
    CProductServices services;
    HostInfoEx record = Record(56);
    record.pHostName = "Editor";
    record.pHelpFile = "Help";
    record.NLEVersion = QxProductVersion{7, 0, 0, s_Copyright};
    services.SetHostInfoEx(&record);

    services.SetHostInfo(HostInfo{"Other", "http://x", 1, 2});
    HostInfoEx out = Record(56);
    services.GetHostInfoEx(&out);
    const Fields f = Read(out);
    EXPECT_STREQ(f.pHostName, "Other");
    EXPECT_STREQ(f.pHelpFile, "http://x");
    EXPECT_EQ(f.nVersion, 7);
    EXPECT_STREQ(f.pCopyRight, "(c) Editor");

    record.NLEVersion.pCopyRight = nullptr;
    services.SetHostInfoEx(&record);
    services.GetHostInfoEx(&out);
    EXPECT_EQ(Read(out).pCopyRight, nullptr);
}

}  // namespace
