// The time-access path through the bundle: flash scenarios with the exact
// replacement frame, the red and blue marks, the walks' extent, the memo.
#include <gtest/gtest.h>

#include "effect_test_support.h"

namespace host {
namespace {

// 100 frames of luma 51 (0.2), flashes of luma 128 (0.502) at `flashes`.
std::vector<int> FlashLuma(std::initializer_list<int> flashes, int count = 100) {
    std::vector<int> luma(static_cast<size_t>(count), 51);
    for (int f : flashes) luma[static_cast<size_t>(f)] = 128;
    return luma;
}

// A flash at 98 that brightens further at 99: both rise, so the run
// reaches the clip's last frame.
std::vector<int> RisingEnd() {
    std::vector<int> luma = FlashLuma({98});
    luma[99] = 220;
    return luma;
}

// Frames 10, 11 and 12 of an otherwise flat clip at the given lumas.
std::vector<int> UnevenRun(int at10, int at11, int at12) {
    std::vector<int> luma = FlashLuma({});
    luma[10] = at10;
    luma[11] = at11;
    luma[12] = at12;
    return luma;
}

// A flat clip with a darker frame at `at`.
std::vector<int> DipAt(int at) {
    std::vector<int> luma = FlashLuma({});
    luma[static_cast<size_t>(at)] = 30;
    return luma;
}

class TimeAccess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(TestPlugin().Library(), nullptr) << TestPlugin().Error(); }

    // Renders `frames` of a fresh effect over `luma` and returns what each
    // output equals: a clip frame index, or -1 (red cross), -2 (blue cross), -3 other.
    std::vector<int> Outcomes(const std::vector<int>& luma, const std::vector<int>& frames, ParamValues params,
                              PixelFormat format = PixelFormat_BGRA8) {
        auto effect = TestPlugin().CreateEffect(NewEffectId());
        FakeHost host(true);
        host.SetDefaultParams(params);
        host.SetClip(GreyClip(luma, 16, 16, format));
        std::vector<int> outcomes;
        for (int f : frames) {
            const Image out = host.RenderCopy(effect.Get(), f);
            int outcome = -3;
            for (int k = std::max(0, f - 12); k < std::min(host.FrameCount(), f + 12) && outcome == -3; ++k)
                if (out.SamePixels(host.Clip()[k])) outcome = k;
            if (outcome == -3) {
                const Mark mark = MarkOf(out, host.Clip()[f]);
                outcome = mark == Mark::Red ? -1 : mark == Mark::Blue ? -2 : -3;
            }
            outcomes.push_back(outcome);
        }
        std::string why;
        EXPECT_TRUE(host.Balanced(&why)) << why;
        return outcomes;
    }
};

constexpr int kRed = -1, kBlue = -2;

TEST_F(TimeAccess, SingleFlashIsReplacedByThePreviousFrame) {
    auto effect = TestPlugin().CreateEffect(NewEffectId());
    FakeHost host(true);
    host.SetClip(GreyClip(FlashLuma({10})));
    const Image out = host.RenderCopy(effect.Get(), 10);
    EXPECT_TRUE(out.SamePixels(host.Clip()[9])) << out.FirstDifference(host.Clip()[9]);
    // Each walk stops on its fifth stable step: frames 4 and 16; then the
    // replacement is fetched.
    EXPECT_EQ(host.FetchedFrames(), (std::vector<int>{9, 8, 7, 6, 5, 4, 11, 12, 13, 14, 15, 16, 9}));

    // The memo is warm: a second render fetches only the replacement.
    host.ClearFetchLog();
    EXPECT_TRUE(host.RenderCopy(effect.Get(), 10).SamePixels(host.Clip()[9]));
    EXPECT_EQ(host.FetchedFrames(), std::vector<int>{9});
    std::string why;
    EXPECT_TRUE(host.Balanced(&why)) << why;
}

TEST_F(TimeAccess, Scenarios) {
    const ParamValues defaults{0.7f, 0.2f, false};     // t 0.0559, m 2
    const ParamValues single{0.7f, 0.0f, false};       // m 1
    const ParamValues singleTest{0.7f, 0.0f, true};    // m 1, marks
    const ParamValues defaultsTest{0.7f, 0.2f, true};  // m 2, marks
    struct Case {
        const char* what;
        std::vector<int> luma;
        ParamValues params;
        std::vector<int> frames, expected;
    } cases[] = {
        {"neighbours of a single flash are kept", FlashLuma({10}), defaults, {9, 11, 50}, {9, 11, 50}},
        {"double flash, m 2", FlashLuma({10, 11}), defaults, {10, 11}, {9, 12}},
        {"double flash, m 1: equal sums go to the earlier frame", FlashLuma({10, 11}), single, {10, 11}, {9, 11}},
        {"double flash, m 1, test mode", FlashLuma({10, 11}), singleTest, {10, 11}, {kRed, kBlue}},
        {"single flash, test mode shows the source with a red cross", FlashLuma({10}), defaultsTest, {10}, {kRed}},
        {"frame 0 is never replaced", FlashLuma({0}), defaults, {0}, {0}},
        {"the clip's last frame is never replaced", FlashLuma({99}), defaultsTest, {99}, {99}},
        {"a long flash: only its rising first frame stands out",
         FlashLuma({97, 98, 99}),
         defaultsTest,
         {97, 98},
         {kRed, 98}},
        {"a flagged run reaching the clip's end is kept, unmarked", RisingEnd(), defaultsTest, {98}, {98}},
        {"a flash near the start", FlashLuma({2}), defaults, {2}, {1}},
        {"triple flash, m 2: the first two of equal sums go",
         FlashLuma({10, 11, 12}),
         defaults,
         {10, 11, 12},
         {9, 12, 12}},
        // Each render sees its own window; which plateau frames join a run
        // turns on the six-frame reach after a rise, read both ways.
        {"a seven-frame plateau, m 10",
         FlashLuma({10, 11, 12, 13, 14, 15, 16}),
         ParamValues{0.7f, 1.0f, false},
         {9, 10, 11, 12, 13, 14, 15, 16, 17},
         {9, 9, 11, 9, 16, 16, 15, 16, 17}},
        // Frame 20 dips and frame 21 recovers to the level the window starts
        // at: a rise, but not above the first level, so nothing is flagged.
        {"a recovery to the window's first level is not a flash", DipAt(20), defaults, {21}, {21}},
        // A second flash in the same window starts its own run from its own
        // base, read forwards (the held frame 17 follows its rise at 16)...
        {"a second flash in the window, held: forwards", FlashLuma({10, 16, 17}), defaults, {17}, {18}},
        // ...and backwards (frame 11 of the plateau 10 to 12 is confirmed
        // from the fall after 12, not from the flash at 18).
        {"a flash plateau before another flash: backwards", FlashLuma({10, 11, 12, 18}), defaults, {11}, {12}},
        // Frames 10 to 12 rise, peak and fall: the run is 10 to 12 and only
        // the peak is chosen; its unchosen neighbours compete, the dimmer wins.
        {"uneven run, m 1: the peak takes its dimmer neighbour after it", UnevenRun(128, 153, 115), single, {11}, {12}},
        {"uneven run, m 1: the peak takes its dimmer neighbour before it",
         UnevenRun(115, 153, 128),
         single,
         {11},
         {10}},
        {"uneven run, m 1: neighbours of equal sums, the earlier one", UnevenRun(128, 153, 128), single, {11}, {10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Outcomes(c.luma, c.frames, c.params), c.expected) << c.what;
    }
}

TEST_F(TimeAccess, AFlashInOneQuarterOfTheFrameIsFoundByItsBands) {
    // Only the rows of one quarter brighten, so two bands rise and the other
    // two stay flat: one band flagging is enough, and each walk still runs
    // until every band has settled (frames 4 and 16, as for a whole flash).
    for (int firstRow : {0, 12}) {
        auto effect = TestPlugin().CreateEffect(NewEffectId());
        FakeHost host(true);
        std::vector<Image> clip = GreyClip(FlashLuma({}));
        const uint8_t bright = GreyForLuma(200);
        for (int y = firstRow; y < firstRow + 4; ++y)
            for (int x = 0; x < 16; ++x) clip[10].Set(x, y, {bright, bright, bright, 10});
        host.SetClip(std::move(clip));
        const Image out = host.RenderCopy(effect.Get(), 10);
        EXPECT_TRUE(out.SamePixels(host.Clip()[9])) << "rows from " << firstRow;
        EXPECT_EQ(host.FetchedFrames(), (std::vector<int>{9, 8, 7, 6, 5, 4, 11, 12, 13, 14, 15, 16, 9}))
            << "rows from " << firstRow;
    }
}

TEST_F(TimeAccess, FloatAndBottomUpClips) {
    EXPECT_EQ(Outcomes(FlashLuma({10}), {10, 11}, {}, PixelFormat_BGRA32f), (std::vector<int>{9, 11}));
    EXPECT_EQ(Outcomes(FlashLuma({10}), {10}, {}, PixelFormat_ARGB8), std::vector<int>{9});

    auto effect = TestPlugin().CreateEffect(NewEffectId());
    FakeHost host(true);
    std::vector<Image> clip;
    for (int luma : FlashLuma({10}, 30)) {
        Image frame(15, 16, PixelFormat_BGRA8, 12, true);
        const uint8_t v = GreyForLuma(static_cast<uint8_t>(luma));
        frame.Fill({v, v, v, static_cast<uint8_t>(clip.size())});
        clip.push_back(std::move(frame));
    }
    host.SetClip(std::move(clip));
    Image out(15, 16, PixelFormat_BGRA8, 12, true);
    ASSERT_TRUE(host.Render(effect.Get(), 10, out));
    EXPECT_TRUE(out.SamePixels(host.Clip()[9]));
    EXPECT_TRUE(out.GuardsIntact());
    std::string why;
    EXPECT_TRUE(host.Balanced(&why)) << why;
}

TEST_F(TimeAccess, DarkCurrentFrameFetchesNothing) {
    // Luma 5 sums to 4 x 5 / 255 < 0.09.
    std::vector<int> luma(30, 5);
    luma[10] = 5;
    auto effect = TestPlugin().CreateEffect(NewEffectId());
    FakeHost host(true);
    host.SetClip(GreyClip(luma));
    EXPECT_TRUE(host.RenderCopy(effect.Get(), 10).SamePixels(host.Clip()[10]));
    EXPECT_EQ(host.Counters().getFrame, 0);
}

TEST_F(TimeAccess, ZeroDurationMeansNoForwardWalkAndNoReplacement) {
    auto effect = TestPlugin().CreateEffect(NewEffectId());
    FakeHost host(true);
    host.SetClip(GreyClip(FlashLuma({10}, 30)));
    host.SetCurrentFrame(10);
    Image out(16, 16, PixelFormat_BGRA8);
    FrameParams src = host.Clip()[10].Params(), dst = out.Params();
    RenderInfo info = MakeRenderInfo(10, 30);
    info.dDuration = 0;
    ASSERT_TRUE(effect->Render(&host, &src, &src, &dst, &info));
    EXPECT_TRUE(out.SamePixels(host.Clip()[10]));
    for (int f : host.FetchedFrames()) EXPECT_LT(f, 10) << "forward walk with T = 0";
}

TEST_F(TimeAccess, FailedFetches) {
    auto effect = TestPlugin().CreateEffect(NewEffectId());
    FakeHost host(true);
    host.SetDefaultParams({0.7f, 0.2f, true});
    host.SetClip(GreyClip(FlashLuma({10})));
    host.SetNullFrame(6);
    EXPECT_EQ(MarkOf(host.RenderCopy(effect.Get(), 10), host.Clip()[10]), Mark::Red);
    // A neighbour the host did not deliver is not remembered: asked again.
    host.ClearFetchLog();
    host.RenderCopy(effect.Get(), 10);
    const std::vector<int> again = host.FetchedFrames();
    EXPECT_NE(std::find(again.begin(), again.end(), 6), again.end());
    EXPECT_EQ(std::find(again.begin(), again.end(), 5), again.end()) << "frame 5 was measured before";

    // The replacement cannot be fetched: the source, without a mark.
    host.SetNullFrame(9);
    EXPECT_TRUE(host.RenderCopy(effect.Get(), 10).SamePixels(host.Clip()[10]));
    host.SetDefaultParams({0.7f, 0.2f, false});
    EXPECT_TRUE(host.RenderCopy(effect.Get(), 10).SamePixels(host.Clip()[10]));
    std::string why;
    EXPECT_TRUE(host.Balanced(&why)) << why;
}

TEST_F(TimeAccess, AnUnusableNeighbourRepeatsTheNearerFrame) {
    // Frame 9 is not delivered: it takes frame 10's intensity and level and
    // counts as a stable step, while the next step, from frame 8, is still
    // taken against frame 10. So frame 9 reads as the flash's first frame,
    // as bright as frame 10: the run is 9 to 10. With m 2 both are chosen
    // and frame 10 takes frame 11; with m 1 the tie goes to frame 9 and
    // frame 10 is kept.
    for (const auto& [maxFrames, expected] : {std::pair{0.2f, 11}, std::pair{0.0f, 10}}) {
        auto effect = TestPlugin().CreateEffect(NewEffectId());
        FakeHost host(true);
        host.SetDefaultParams({0.7f, maxFrames, false});
        host.SetClip(GreyClip(FlashLuma({10})));
        host.SetNullFrame(9);
        EXPECT_TRUE(host.RenderCopy(effect.Get(), 10).SamePixels(host.Clip()[expected])) << "max frames " << maxFrames;
        // Backward walk first, then forward; after frame 9 the steps from 8
        // on are stable again, and the walk stops after frame 3 (9 counted
        // once, then reset by the drop at 8, then 7 to 3).
        std::vector<int> fetched = {9, 8, 7, 6, 5, 4, 3, 11, 12, 13, 14, 15, 16};
        if (expected != 10) fetched.push_back(expected);
        EXPECT_EQ(host.FetchedFrames(), fetched);
        std::string why;
        EXPECT_TRUE(host.Balanced(&why)) << why;
    }
}

TEST_F(TimeAccess, NeighboursAreAskedForInTheSourcesPixelFormat) {
    for (const PixelFormat format : {PixelFormat_ARGB8, PixelFormat_BGRA32f, PixelFormat_ARGB32f}) {
        // Frame 10 ends on the replacement fetch, frame 11 on the last walk.
        for (int frame : {10, 11}) {
            auto effect = TestPlugin().CreateEffect(NewEffectId());
            FakeHost host(true);
            host.SetClip(GreyClip(FlashLuma({10}), 16, 16, format));
            EXPECT_TRUE(host.RenderCopy(effect.Get(), frame).SamePixels(host.Clip()[frame == 10 ? 9 : 11]));
            EXPECT_EQ(host.LastRequest().pfPixelFormat, format) << "format " << format << ", frame " << frame;
        }
    }
}

TEST_F(TimeAccess, TheMemoIsKeptPerEffectId) {
    const unsigned id = NewEffectId();
    auto first = TestPlugin().CreateEffect(id);
    FakeHost flashHost(true);
    flashHost.SetClip(GreyClip(FlashLuma({10})));
    EXPECT_TRUE(flashHost.RenderCopy(first.Get(), 10).SamePixels(flashHost.Clip()[9]));
    first.Reset();

    // Another id over a flat clip measures for itself.
    FakeHost flatHost(true);
    flatHost.SetClip(GreyClip(FlashLuma({})));
    auto other = TestPlugin().CreateEffect(NewEffectId());
    EXPECT_TRUE(flatHost.RenderCopy(other.Get(), 10).SamePixels(flatHost.Clip()[10]));
    // The same id, on a new instance, finds the stored bands of the flash:
    // the memo is keyed by id and frame index, not by content.
    auto same = TestPlugin().CreateEffect(id);
    flatHost.ClearFetchLog();
    EXPECT_TRUE(flatHost.RenderCopy(same.Get(), 10).SamePixels(flatHost.Clip()[9]));
    EXPECT_EQ(flatHost.FetchedFrames(), std::vector<int>{9});
}

}  // namespace
}  // namespace host
