// The sequential path through the bundle: resets, runs, the six-frame rule,
// dark frames, stored frames of another size, host instances and fields.
#include <gtest/gtest.h>

#include <map>

#include "effect_test_support.h"

namespace host {
namespace {

constexpr int kRed = -1, kBlue = -2;

class Sequential : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(TestPlugin().Library(), nullptr) << TestPlugin().Error(); }
};

struct Case {
    const char* what;
    std::vector<int> luma;
    std::vector<int> order;                   // frames in render order
    std::vector<int> expected;                // clip frame shown, or kRed / kBlue
    ParamValues params{};                     // from frame 0
    std::map<int, ParamValues> changes = {};  // from that frame on
};

std::vector<int> RenderCase(const Case& c) {
    auto effect = TestPlugin().CreateEffect(NewEffectId());
    FakeHost host(false);
    host.SetDefaultParams(c.params);
    for (const auto& [frame, values] : c.changes) host.SetParamsFrom(frame, values);
    host.SetClip(GreyClip(c.luma));
    std::vector<int> outcomes;
    for (int f : c.order) {
        const Image out = host.RenderCopy(effect.Get(), f);
        int outcome = -3;
        for (int k = 0; k < host.FrameCount() && outcome == -3; ++k)
            if (out.SamePixels(host.Clip()[k])) outcome = k;
        if (outcome == -3) {
            const Mark mark = MarkOf(out, host.Clip()[f]);
            outcome = mark == Mark::Red ? kRed : mark == Mark::Blue ? kBlue : -3;
        }
        outcomes.push_back(outcome);
    }
    std::string why;
    EXPECT_TRUE(host.Balanced(&why)) << c.what << ": " << why;
    return outcomes;
}

std::vector<int> Iota(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
    return v;
}

TEST_F(Sequential, Scenarios) {
    const ParamValues m10{0.7f, 1.0f, false};
    const ParamValues test{0.7f, 0.2f, true};
    // Frame tags: every frame differs in alpha, so the frame shown is unique.
    const Case cases[] = {
        {"a flash at frame 0 resets and passes", {120, 50, 50}, Iota(3), {0, 1, 2}},
        {"one-frame flash: replaced by the frame before; the next frame drops and passes",
         {50, 50, 50, 120, 50, 50},
         Iota(6),
         {0, 1, 2, 2, 4, 5}},
        {"the same index twice in a row is consecutive", {50, 50, 120, 50}, {0, 1, 2, 2, 3}, {0, 1, 1, 1, 3}},
        {"a skipped index resets", {50, 50, 50, 120, 120}, {0, 1, 2, 4}, {0, 1, 2, 4}},
        {"going back resets", {50, 50, 120, 120, 50}, {0, 1, 3, 2}, {0, 1, 3, 2}},
        {"a parameter change resets", {50, 50, 120}, Iota(3), {0, 1, 2}, {}, {{2, {0.8f, 0.2f, false}}}},
        {"switching test mode resets", {50, 50, 120}, Iota(3), {0, 1, 2}, {}, {{2, {0.7f, 0.2f, true}}}},
        {"unchanged parameters do not reset", {50, 50, 120}, Iota(3), {0, 1, 1}, {}, {{2, {0.7f, 0.2f, false}}}},
        {"a run: replaced up to six frames after the last good frame, then it passes and settles",
         {50, 50, 120, 120, 120, 120, 120, 120, 120, 120},
         Iota(10),
         {0, 1, 1, 1, 1, 1, 1, 1, 8, 9},
         m10},
        {"a run longer than m: the rest passes with a blue cross",
         {50, 50, 120, 120, 120, 120, 50},
         Iota(7),
         {0, 1, kRed, kRed, kBlue, kBlue, 6},
         test},
        {"a dark frame inside a run is replaced too", {50, 50, 120, 2, 50}, Iota(5), {0, 1, 1, 1, 4}},
        {"a dark frame after a settled frame passes and empties the cache, so a flash after it resets",
         {50, 50, 2, 120, 50},
         Iota(5),
         {0, 1, 2, 3, 4}},
        {"a frame close to the last good frame ends the run: each step down stays below t, the last is within t "
         "of the last good frame",
         {50, 50, 60, 57, 54, 52},
         Iota(6),
         {0, 1, 1, 1, 1, 5},
         m10},
        {"a bright frame that drops against the last frame passes and becomes the last good frame",
         {50, 50, 120, 100, 100},
         Iota(5),
         {0, 1, 1, 3, 4}},
        {"a dark frame six frames after the last good frame is replaced",
         {50, 50, 120, 120, 120, 120, 120, 2, 120},
         Iota(9),
         {0, 1, 1, 1, 1, 1, 1, 1, 1},
         m10},
        {"a dark frame seven frames after the last good frame passes and empties the cache: the next frame resets",
         {50, 50, 120, 120, 120, 120, 120, 120, 2, 120},
         Iota(10),
         {0, 1, 1, 1, 1, 1, 1, 1, 8, 9},
         m10},
        {"m 1: only the frame right after the last good frame",
         {50, 50, 120, 120, 50},
         Iota(5),
         {0, 1, 1, 3, 4},
         {0.7f, 0.0f, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(RenderCase(c), c.expected) << c.what;
}

TEST_F(Sequential, CloseIsJudgedOnEveryBand) {
    // 64 rows, and only the last one brightens: band 3 changes by more than
    // t, bands 0 to 2 by less. Frame 2 rises in band 3 alone; frame 3 is
    // frame 2 again (no rise, no drop) and is close to the last good frame
    // in every band but band 3, which is enough to keep it in the run.
    const float t = ReferenceThreshold(0.7f);
    std::vector<Image> clip = GreyClip({50, 50, 50, 50}, 16, 64);
    const uint8_t white = GreyForLuma(255);
    for (int f : {2, 3})
        for (int x = 0; x < 16; ++x) clip[f].Set(x, 63, {white, white, white, static_cast<uint8_t>(f)});
    const Bands good = ReferenceBands(clip[1]), lit = ReferenceBands(clip[2]);
    for (int b = 0; b < 4; ++b) EXPECT_EQ((lit[b] - good[b]) / lit[b] > t, b == 3) << "band " << b;

    auto effect = TestPlugin().CreateEffect(NewEffectId());
    FakeHost host(false);
    host.SetClip(std::move(clip));
    for (int f = 0; f < 4; ++f) {
        const Image out = host.RenderCopy(effect.Get(), f);
        EXPECT_TRUE(out.SamePixels(host.Clip()[f < 2 ? f : 1])) << "frame " << f;
    }
}

TEST_F(Sequential, StoredFrameOfAnotherSizeIsNotUsed) {
    for (bool testMode : {false, true}) {
        auto effect = TestPlugin().CreateEffect(NewEffectId());
        FakeHost host(false);
        host.SetDefaultParams({0.7f, 0.2f, testMode});
        std::vector<Image> clip = GreyClip({50, 50}, 16, 16);
        clip.push_back(GreyImage(20, 20, 120, 2));
        host.SetClip(std::move(clip));
        host.RenderCopy(effect.Get(), 0);
        host.RenderCopy(effect.Get(), 1);
        // Frame 2 rises, but the last good frame is 16x16: the source, unmarked.
        const Image out = host.RenderCopy(effect.Get(), 2);
        EXPECT_TRUE(out.SamePixels(host.Clip()[2])) << (testMode ? "test mode" : "");
    }
}

TEST_F(Sequential, HostInstancesAndFieldsKeepSeparateSlots) {
    // Two host instances interleave their renders of one effect id, B two
    // frames behind A; each sees only its own last and last good frames (a
    // shared pair would make A's frame 2 follow B's frame 0: a reset). The
    // clips are alike because the band memo is keyed by id and index only.
    const unsigned id = NewEffectId();
    auto a = TestPlugin().CreateEffect(id);
    auto b = TestPlugin().CreateEffect(id);
    FakeHost hostA(false, 11), hostB(false, 12);
    hostA.SetClip(GreyClip({50, 50, 120, 50}));
    hostB.SetClip(GreyClip({50, 50, 120, 50}));
    std::vector<int> shownA, shownB;
    auto shown = [](FakeHost& host, IVideoEffect* effect, int f, std::vector<int>& into) {
        const Image out = host.RenderCopy(effect, f);
        for (int k = 0; k < 4; ++k)
            if (out.SamePixels(host.Clip()[k])) into.push_back(k);
    };
    shown(hostA, a.Get(), 0, shownA);
    shown(hostA, a.Get(), 1, shownA);
    for (int f = 0; f < 4; ++f) {
        if (f + 2 < 4) shown(hostA, a.Get(), f + 2, shownA);
        shown(hostB, b.Get(), f, shownB);
    }
    EXPECT_EQ(shownA, (std::vector<int>{0, 1, 1, 3}));
    EXPECT_EQ(shownB, (std::vector<int>{0, 1, 1, 3}));

    // Fields 1 and 2 of one instance are two caches: interleaved renders of
    // the same frames in both fields do not see each other as skips.
    auto effect = TestPlugin().CreateEffect(NewEffectId());
    FakeHost host(false, 13);
    host.SetClip(GreyClip({50, 50, 120, 50}));
    for (int f = 0; f < 4; ++f) {
        for (int16_t field : {int16_t{1}, int16_t{2}}) {
            const Image out = host.RenderCopy(effect.Get(), f, field);
            EXPECT_TRUE(out.SamePixels(host.Clip()[f == 2 ? 1 : f])) << "frame " << f << " field " << field;
        }
    }
}

TEST_F(Sequential, FieldWordOutsideOneToThreeStillRenders) {
    // The assertion report goes to the alert responder, which answers
    // without a display; the render carries on with field 3's cache.
    auto effect = TestPlugin().CreateEffect(NewEffectId());
    FakeHost host(false);
    host.SetClip(GreyClip({50, 50, 120, 50}));
    std::vector<int> shown;
    for (int f = 0; f < 4; ++f) {
        const Image out = host.RenderCopy(effect.Get(), f, f % 2 == 0 ? int16_t{7} : int16_t{3});
        for (int k = 0; k < 4; ++k)
            if (out.SamePixels(host.Clip()[k])) shown.push_back(k);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 1, 3}));
}

}  // namespace
}  // namespace host
