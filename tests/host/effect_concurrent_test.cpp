// Many effect instances rendering on many threads at once, on both paths,
// with parameter changes between frames: every output equals the output of
// the same work done on one thread. These tests also run under
// ThreadSanitizer (scripts/test.sh, tests named Concurrent*).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "effect_test_support.h"

namespace host {
namespace {

constexpr int kThreads = 8;
constexpr int kFrames = 48;

// A clip of 24x24 frames with flashes of one, two and three frames, a dark
// stretch, and a per-thread shade so threads do not all render the same.
std::vector<Image> WorkClip(int shade) {
    std::vector<int> luma(kFrames, 50 + shade);
    for (int f : {6, 15, 16, 27, 28, 29}) luma[static_cast<size_t>(f)] = 130 + shade;
    for (int f : {38, 39}) luma[static_cast<size_t>(f)] = 3;
    return GreyClip(luma, 24, 24);
}

void Parameterise(FakeHost& host, int shade) {
    host.SetDefaultParams({0.7f, 0.2f, false});
    host.SetParamsFrom(12, {0.5f, 0.0f, shade % 2 == 0});
    host.SetParamsFrom(25, {0.9f, 1.0f / 3.0f, false});
    host.SetParamsFrom(40, {0.45f, 0.333333f, true});
}

// Renders the whole clip in order on the calling thread.
std::vector<Image> RenderAll(bool timeAccess, unsigned id, uint32_t instance, int shade) {
    auto effect = TestPlugin().CreateEffect(id);
    FakeHost host(timeAccess, instance);
    Parameterise(host, shade);
    host.SetClip(WorkClip(shade));
    std::vector<Image> outputs;
    for (int f = 0; f < kFrames; ++f) outputs.push_back(host.RenderCopy(effect.Get(), f));
    std::string why;
    EXPECT_TRUE(host.Balanced(&why)) << why;
    return outputs;
}

class ConcurrentRender : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_NE(TestPlugin().Library(), nullptr) << TestPlugin().Error(); }
};

TEST_P(ConcurrentRender, InstancesOnThreadsMatchOneThread) {
    const bool timeAccess = GetParam();
    std::vector<std::vector<Image>> expected;
    for (int t = 0; t < kThreads; ++t) expected.push_back(RenderAll(timeAccess, NewEffectId(), 100 + t, t));

    std::vector<unsigned> ids;
    for (int t = 0; t < kThreads; ++t) ids.push_back(NewEffectId());
    std::vector<std::vector<Image>> actual(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { actual[t] = RenderAll(timeAccess, ids[t], 200 + t, t); });
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t)
        for (int f = 0; f < kFrames; ++f)
            EXPECT_TRUE(actual[t][f].SamePixels(expected[t][f]))
                << "thread " << t << " frame " << f << ": " << actual[t][f].FirstDifference(expected[t][f]);
}

TEST_P(ConcurrentRender, SharedEffectIdAcrossHostInstances) {
    // One effect id rendered by several host instances at once: the
    // sequential path serialises them on the id's cache, the time-access
    // path shares the memo; either way each sees what it would alone.
    const bool timeAccess = GetParam();
    const std::vector<Image> expected = RenderAll(timeAccess, NewEffectId(), 1, 0);
    const unsigned shared = NewEffectId();
    std::vector<std::vector<Image>> actual(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { actual[t] = RenderAll(timeAccess, shared, 300 + t, 0); });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (int f = 0; f < kFrames; ++f)
            EXPECT_TRUE(actual[t][f].SamePixels(expected[f])) << "thread " << t << " frame " << f;
}

// Libraries built on several threads at once all introduce themselves to
// the one services object: its name, version and count stay whole.
TEST(ConcurrentLibraries, BuiltOnThreadsAtOnce) {
    ASSERT_NE(TestPlugin().Library(), nullptr) << TestPlugin().Error();
    ComPtr<IProductServices> services(TestPlugin().Library()->GetProductServices());
    ASSERT_TRUE(services);
    const unsigned long before = RefCountOf(services.Get());
    constexpr int kPerThread = 16;
    std::vector<std::thread> threads;
    std::atomic<int> built{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&built] {
            for (int i = 0; i < kPerThread; ++i) {
                IEffectLibrary* library = TestPlugin().Loader().GetEffectsLibrary()();
                if (library == nullptr) continue;
                ++built;
                library->Release();  // the services keep theirs
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(built.load(), kThreads * kPerThread);
    // Three references per library built, never given back.
    EXPECT_EQ(RefCountOf(services.Get()), before + 3ul * kThreads * kPerThread);
    EXPECT_STREQ(CallSlot<const char*>(services.Get(), 23), "Corvane Tavrin Pro for Mac");  // GetProductName
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ConcurrentRender, ::testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "TimeAccess" : "Sequential";
                         });

}  // namespace
}  // namespace host
