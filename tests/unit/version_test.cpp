// The build number read from a compiler date text, and the version record.
#include "common/version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(BuildNumber, ParsesCompilerDateTexts) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"Nov  5 2014", 141105},
        {"Jan 31 2015", 150131},
        {"Dec 25 1999", 991225},
        {"Mar 10 2005", 50310},   // the year's leading zero is lost
        {"Qux 12 2014", 140012},  // unknown month counts as 0
        {"nov  5 2014", 140005},  // months match case-sensitively
        {"Feb  1 2000", 201},
        {"Sep 30 2026", 260930},
        {"Nov  5 201", 0},  // 10 characters: too short
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(QxParseBuildDate(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(BuildNumber, EveryMonthInOrder) {
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 0; m < 12; ++m) {
        char text[12];
        std::snprintf(text, sizeof text, "%s 15 2021", months[m]);
        EXPECT_EQ(QxParseBuildDate(text), 210015 + (m + 1) * 100) << text;
    }
}

TEST(BuildNumber, OfThisBuildIsAPlausibleDate) {
    const int build = g_QxGetCurrentBuildNumber();
    const int month = build / 100 % 100;
    const int day = build % 100;
    EXPECT_GE(build / 10000, 26);  // not before this code was written
    EXPECT_TRUE(month >= 1 && month <= 12) << build;
    EXPECT_TRUE(day >= 1 && day <= 31) << build;
}

// The build rewrites the date header whenever the date changes; a build
// number taken from an older compile (the date of the last time version.cpp
// happened to be rebuilt) would differ from it.
TEST(BuildNumber, IsTheDateTheLatestBuildWrote) {
    std::ifstream header(TAVRIN_BINARY_DIR "/generated/tavrin_build_date.h");
    ASSERT_TRUE(header) << "no generated build date header";
    std::stringstream text;
    text << header.rdbuf();
    const std::string content = text.str();
    const std::size_t open = content.find("QX_BUILD_DATE \"");
    ASSERT_NE(open, std::string::npos) << content;
    const std::string date = content.substr(open + 15, 11);
    EXPECT_EQ(g_QxGetCurrentBuildNumber(), QxParseBuildDate(date.c_str())) << date;
}

TEST(VersionRecord, IsVersionThreeZeroWithACopyrightLine) {
    EXPECT_EQ(g_VersionInf.nVersion, 3);
    EXPECT_EQ(g_VersionInf.nRevision, 0);
    // Read by value: the record is packed, so the pointer field is misaligned
    // and must not be bound to a reference.
    const char* copyright = g_VersionInf.pCopyRight;
    ASSERT_NE(copyright, nullptr);
    EXPECT_NE(std::strstr(copyright, "Copyright"), nullptr);
}

}  // namespace
