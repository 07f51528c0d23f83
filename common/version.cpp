#include "common/version.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// QX_BUILD_DATE: the build date in __DATE__'s form, from a header every
// build rewrites when the date has changed, so an incremental build is never
// dated by an older compile of this file.
#include "tavrin_build_date.h"

namespace {
char s_szCopyright[] = "Copyright (C) 2026 Corvane. All rights reserved.";

// The decimal number at the start of `text` as atoi reads it, with
// out-of-range values clamped rather than undefined.
long ReadNumber(const char* text) { return std::strtol(text, nullptr, 10); }
}  // namespace

QxProductVersion g_VersionInf = {3, 0, 0, s_szCopyright};

int QxParseBuildDate(const char* text) {
    if (text == nullptr) return 0;
    std::string date(text);
    if (date.size() < 11) return 0;
    // The blanks after the month and after the day end those fields.
    date[3] = '\0';
    date[6] = '\0';
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        if (std::strncmp(date.c_str(), kMonths[m], 3) == 0) {
            month = m + 1;
            break;
        }
    }
    const long day = ReadNumber(date.c_str() + 4);
    const long year = ReadNumber(date.c_str() + 9);
    // Unsigned arithmetic wraps instead of overflowing on absurd years; any
    // real compiler date stays far inside the range.
    const uint64_t build =
        static_cast<uint64_t>(year) * 10000u + static_cast<uint64_t>(month) * 100u + static_cast<uint64_t>(day);
    return static_cast<int>(static_cast<uint32_t>(build));
}

int g_QxGetCurrentBuildNumber() { return QxParseBuildDate(QX_BUILD_DATE); }
