/*
 * Tests the usage record that CProductServices keeps per effect name, read back through
 * GetUsageStatistics as a map (Uses), the announced list (EffectsList) and the host name.
 * UpdateUsageStatistics marks a name as rendered and adds any name not yet present. SetEffectsList
 * replaces the whole record with the listed names at 0. The concurrent test expects every value to
 * stay 0 or 1, so a value says whether a name was rendered since the last announcement, not how
 * many times.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "services/product_services.h"

namespace {

using Uses = std::map<QxString, int>;

// Builds an expected map from literal pairs; if a name is listed twice, the later value wins.
Uses Expect(std::initializer_list<std::pair<const char*, int>> entries) {
    Uses uses;
    for (const auto& [name, value] : entries) uses[QxString(name)] = value;
    return uses;
}

TEST(UsageStatistics, RenderOfAnUnannouncedEffectAddsIt) {
    CProductServices services;
    services.UpdateUsageStatistics("Glow", nullptr);
    // A null name adds no entry, while the empty string does.
    services.UpdateUsageStatistics(nullptr, nullptr);
    services.UpdateUsageStatistics("", nullptr);  // an empty name is a valid key
    EXPECT_EQ(services.GetUsageStatistics().Uses(), Expect({{"Glow", 1}, {"", 1}}));
}

TEST(UsageStatistics, AnnouncementResetsTheRecordToTheListedNames) {
    CProductServices services;
    // "Rendered" is not in the list below, so the announcement drops it, and "A" goes back to 0
    // though it was rendered.
    services.UpdateUsageStatistics("Rendered", nullptr);
    services.UpdateUsageStatistics("A", nullptr);
    const char* names[] = {"A", "B", "A"};
    services.SetEffectsList(names, 3);
    // The map holds each announced name once, while the list keeps the order and duplicates given.
    EXPECT_EQ(services.GetUsageStatistics().Uses(), Expect({{"A", 0}, {"B", 0}}));
    const std::vector<QxString> list = services.GetUsageStatistics().EffectsList();
    ASSERT_EQ(list.size(), 3u) << "duplicates are kept in the list";
    EXPECT_EQ(list[2], QxString("A"));

    services.UpdateUsageStatistics("B", nullptr);
    services.UpdateUsageStatistics("b", nullptr);  // names are exact bytes
    // Rendering an announced name sets it to 1; a name that differs only in case is added as a
    // new, unannounced entry.
    EXPECT_EQ(services.GetUsageStatistics().Uses(), Expect({{"A", 0}, {"B", 1}, {"b", 1}}));
}

TEST(UsageStatistics, IgnoredAndEmptyingAnnouncements) {
    CProductServices services;
    const char* names[] = {"A", nullptr, "C"};
    services.SetEffectsList(names, 3);
    // Null entries inside the array are skipped, not recorded.
    EXPECT_EQ(services.GetUsageStatistics().Uses(), Expect({{"A", 0}, {"C", 0}}));

    services.SetEffectsList(nullptr, 3);  // ignored
    services.SetEffectsList(names, 0);    // ignored
    EXPECT_EQ(services.GetUsageStatistics().Uses().size(), 2u);

    const char* nulls[] = {nullptr, nullptr};
    services.SetEffectsList(nulls, 2);
    // Unlike a null array, an array holding only nulls is applied, so the record ends up empty.
    EXPECT_TRUE(services.GetUsageStatistics().Uses().empty());

    services.SetEffectsList(names, 3);
    services.SetEffectsList(names, -1);  // a negative count empties the record
    EXPECT_TRUE(services.GetUsageStatistics().Uses().empty());
    // A negative count clears the announced list as well as the map.
    EXPECT_TRUE(services.GetUsageStatistics().EffectsList().empty());
}

// Eight threads each render a shared name and their own name 2000 times, while thread 0
// re-announces only "Shared" and thread 1 replaces the host info, each every 100 rounds.
TEST(UsageStatistics, ConcurrentRendersAnnouncementsAndHostChanges) {
    CProductServices services;
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&services, t] {
            const std::string own = "Effect " + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                services.UpdateUsageStatistics("Shared", nullptr);
                services.UpdateUsageStatistics(own.c_str(), nullptr);
                if (t == 0 && i % 100 == 0) {
                    const char* names[] = {"Shared"};
                    services.SetEffectsList(names, 1);
                }
                if (t == 1 && i % 100 == 0) services.SetHostInfo(HostInfo{"Host", "", 0, 0});
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const Uses uses = services.GetUsageStatistics().Uses();
    // The map keeps "Shared" once whether the last write to it was a render or an announcement.
    EXPECT_EQ(uses.count(QxString("Shared")), 1u);
    // Even after 16000 renders of "Shared", each value is still a mark of 0 or 1.
    for (const auto& [name, value] : uses) EXPECT_TRUE(value == 0 || value == 1) << name.ConstData();
    services.UpdateUsageStatistics("Shared", nullptr);
    // A render after all threads are joined sets "Shared" to 1, whichever write came last.
    EXPECT_EQ(services.GetUsageStatistics().Uses().at(QxString("Shared")), 1);
    // The host name set on another thread is read through the same statistics snapshot.
    EXPECT_EQ(services.GetUsageStatistics().HostName(), QxString("Host"));
}

}  // namespace
