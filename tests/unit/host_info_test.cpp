#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "services/product_services.h"

namespace {

HostInfoEx Record(uint32_t size) {
    HostInfoEx record;
    std::memset(&record, 0xAB, sizeof record);
    record.nSize = size;
    return record;
}

char s_Copyright[] = "(c) Editor";

TEST(HostInfo, EmptyBeforeAnyHostCall) {
    CProductServices services;
    EXPECT_STREQ(services.GetHostName(), "");
    HostInfoEx record = Record(56);
    services.GetHostInfoEx(&record);
    EXPECT_EQ(record.nSize, 56u);
    ASSERT_NE(record.pHostName, nullptr);
    ASSERT_NE(record.pHelpFile, nullptr);
    EXPECT_STREQ(record.pHostName, "");
    EXPECT_STREQ(record.pHelpFile, "");
    EXPECT_EQ(record.dwCaps, 0u);
    EXPECT_EQ(record.dwInstanceID, 0u);
    EXPECT_EQ(record.NLEVersion.nVersion, 0);
    EXPECT_EQ(record.NLEVersion.nBuild, 0);
    EXPECT_EQ(record.NLEVersion.pCopyRight, nullptr);
    EXPECT_EQ(record.nReserved, 0u);
}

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
    for (const uint32_t size : {0u, 55u, 56u, 64u}) {
        CProductServices services;
        services.SetHostInfo(HostInfo{"Before", "", 0, 0});
        HostInfoEx record = Record(size);
        record.pHostName = "Editor";
        record.pHelpFile = "Help";
        record.dwCaps = 1;
        record.dwInstanceID = 9;
        record.NLEVersion = QxProductVersion{10, 2, 141105, s_Copyright};
        services.SetHostInfoEx(&record);
        EXPECT_STREQ(services.GetHostName(), size >= 56 ? "Editor" : "Before") << size;
        EXPECT_EQ(record.nSize, size) << "the size field is never written";

        HostInfoEx out = Record(size);
        const HostInfoEx untouched = out;
        services.GetHostInfoEx(&out);
        if (size < 56) {
            EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0) << size;
            continue;
        }
        EXPECT_EQ(out.nSize, size);
        EXPECT_STREQ(out.pHelpFile, "Help");
        EXPECT_EQ(out.dwCaps, 1u);
        EXPECT_EQ(out.dwInstanceID, 9u);
        EXPECT_EQ(out.NLEVersion.nVersion, 10);
        EXPECT_EQ(out.NLEVersion.nBuild, 141105);
        ASSERT_NE(out.NLEVersion.pCopyRight, nullptr);
        EXPECT_STREQ(out.NLEVersion.pCopyRight, "(c) Editor");
        EXPECT_NE(out.NLEVersion.pCopyRight, s_Copyright) << "the text is kept as a copy";
        EXPECT_EQ(out.nReserved, 0u);
    }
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
    services.SetHostInfoEx(&filled);  // its texts point into the kept strings
    HostInfoEx again = Record(56);
    services.GetHostInfoEx(&again);
    EXPECT_STREQ(again.pHostName, "Editor");
    EXPECT_STREQ(again.pHelpFile, "Help");
    ASSERT_NE(again.NLEVersion.pCopyRight, nullptr);
    EXPECT_STREQ(again.NLEVersion.pCopyRight, "(c) Editor");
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
    EXPECT_STREQ(out.pHostName, "Other");
    EXPECT_STREQ(out.pHelpFile, "http://x");
    EXPECT_EQ(out.NLEVersion.nVersion, 7);
    EXPECT_STREQ(out.NLEVersion.pCopyRight, "(c) Editor");

    record.NLEVersion.pCopyRight = nullptr;
    services.SetHostInfoEx(&record);
    services.GetHostInfoEx(&out);
    EXPECT_EQ(out.NLEVersion.pCopyRight, nullptr);
}

}  // namespace
