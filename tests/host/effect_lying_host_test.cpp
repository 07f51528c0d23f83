// Hosts that lie to the effect: frames whose pixels do not fit their format,
// neighbours delivered in another layout than asked, a clip without end
// whose brightness never settles, and a clip whose layout changes between
// frames. The render must end quickly, never hand the host memory it did
// not fill, and never report success for a destination it did not write.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <utility>

#include "effect_limits.h"
#include "effect_test_support.h"

namespace host {
namespace {

class LyingHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(TestPlugin().Library(), nullptr) << TestPlugin().Error(); }
};

TEST_F(LyingHost, FramesThatDoNotFitTheirFormatAreRefusedAndNothingIsWritten) {
    // Each case alters the host's description of one side of an otherwise
    // good 16x16 8-bit render.
    struct Case {
        const char* what;
        int format, depth;
        int span = 0;  // 0: the buffer's own
    } cases[] = {{"format 2", 2, 4},
                 {"format 5", 5, 4},
                 {"format 99", 99, 16},
                 {"format -1", -1, 4},
                 {"8-bit pixels of 3 bytes", PixelFormat_BGRA8, 3},
                 {"float pixels of 4 bytes", PixelFormat_ARGB32f, 4},
                 {"float pixels of 15 bytes", PixelFormat_BGRA32f, 15},
                 {"one-channel 8-bit of 0 bytes", PixelFormat_Gray8, 0},
                 {"row step INT_MIN", PixelFormat_BGRA8, 4, INT_MIN}};
    for (bool timeAccess : {true, false}) {
        for (bool onSource : {true, false}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << (onSource ? " on the source" : " on the destination")
                                                << (timeAccess ? ", time access" : ", sequential"));
                auto effect = TestPlugin().CreateEffect(NewEffectId());
                FakeHost host(timeAccess);
                host.SetClip(GreyClip({50, 120}));
                host.SetCurrentFrame(1);
                Image out(16, 16, PixelFormat_BGRA8);
                out.Fill({1, 2, 3, 4});
                const Image before = out;
                FrameParams src = host.Clip()[1].Params(), dst = out.Params();
                FrameParams& altered = onSource ? src : dst;
                altered.pfPixelFormat = static_cast<PixelFormat>(c.format);
                altered.nDepth = c.depth;
                if (c.span != 0) altered.nByteSpan = c.span;
                RenderInfo info = MakeRenderInfo(1, 2);
                EXPECT_FALSE(effect->Render(&host, &src, &src, &dst, &info));
                EXPECT_TRUE(out.SamePixels(before)) << out.FirstDifference(before);
                EXPECT_TRUE(out.GuardsIntact());
            }
        }
    }

    // One-channel frames that hold their format render as before: they are
    // never bright, so the source is copied.
    for (const auto& [format, depth] : {std::pair{PixelFormat_Gray8, 1}, std::pair{PixelFormat_Gray32f, 4}}) {
        auto effect = TestPlugin().CreateEffect(NewEffectId());
        FakeHost host(true);
        host.SetClip(GreyClip({120}));
        Image out(16, 16, PixelFormat_BGRA8);
        out.Fill({1, 2, 3, 4});
        FrameParams src = host.Clip()[0].Params(), dst = out.Params();
        for (FrameParams* side : {&src, &dst}) side->pfPixelFormat = format, side->nDepth = depth;
        RenderInfo info = MakeRenderInfo(0, 1);
        EXPECT_TRUE(effect->Render(&host, &src, &src, &dst, &info)) << "format " << format;
        EXPECT_EQ(out.Row(15)[15], host.Clip()[0].Row(15)[15]) << "format " << format;
    }
}

// Serves any frame index of a clip without end, alternating dark and bright
// so that the brightness never settles; after `giveUp` requests it delivers
// nothing more, so that an unbounded walk still ends (on five unusable
// neighbours) and the test can count it.
class StrobeHost : public FakeHost {
public:
    StrobeHost() : FakeHost(true), m_Dark(GreyImage(16, 16, 50, 0)), m_Bright(GreyImage(16, 16, 120, 1)) {}

    void* GetFrame(RenderInfo* wanted, FrameParams* frame) override {
        m_Requested.push_back(FrameIndexOf(*wanted));
        if (m_Requested.size() > kGiveUp) return nullptr;
        *frame = (m_Requested.back() % 2 == 0 ? m_Bright : m_Dark).Params();
        ++m_Outstanding;
        return this;
    }
    int ReleaseFrame(void* handle, FrameParams*) override {
        if (handle == this) --m_Outstanding;
        return 1;
    }

    static constexpr size_t kGiveUp = 2000;
    Image m_Dark, m_Bright;
    std::vector<int> m_Requested;
    int m_Outstanding = 0;
};

TEST_F(LyingHost, WalksOverABrightnessThatNeverSettlesStopAtTheReach) {
    // Frame index, and the clip's length in frames (0: a duration without end).
    struct Case {
        int frame;
        int length;
    } cases[] = {{2000000000, 0}, {INT_MAX - 5, 0}, {30, 1000}, {10, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " of " << c.length);
        auto effect = TestPlugin().CreateEffect(NewEffectId());
        StrobeHost host;
        Image out(16, 16, PixelFormat_BGRA8);
        FrameParams src = host.m_Bright.Params(), dst = out.Params();
        RenderInfo info = MakeRenderInfo(c.frame, c.length);
        if (c.length == 0) info.dDuration = INFINITY;
        ASSERT_TRUE(effect->Render(&host, &src, &src, &dst, &info));
        EXPECT_EQ(host.m_Outstanding, 0);

        // Every frame of the reach is walked, and nothing beyond it is asked
        // for (a replacement, if any, lies inside it).
        const long long first = std::max(0LL, static_cast<long long>(c.frame) - kTimeAccessReach);
        const long long last = std::min(static_cast<long long>(c.length == 0 ? INT_MAX : c.length) - 1,
                                        static_cast<long long>(c.frame) + kTimeAccessReach);
        ASSERT_LE(host.m_Requested.size(), static_cast<size_t>(last - first + 1));
        std::set<long long> walked;
        for (int index : host.m_Requested) {
            EXPECT_GE(index, first);
            EXPECT_LE(index, last);
            walked.insert(index);
        }
        walked.insert(c.frame);
        EXPECT_EQ(walked.size(), static_cast<size_t>(last - first + 1));
    }
}

// The kinds of frame a host may deliver in place of the one asked for.
struct Delivery {
    const char* what;
    std::function<void(FrameParams&)> alter;
};

std::vector<Delivery> WrongDeliveries() {
    return {{"narrower", [](FrameParams& f) { f.nWidth -= 1; }},
            {"shorter", [](FrameParams& f) { f.nHeight -= 1; }},
            {"wider pixels", [](FrameParams& f) { f.nDepth = 8; }},
            {"other format", [](FrameParams& f) { f.pfPixelFormat = PixelFormat_ARGB8; }},
            {"flipped", [](FrameParams& f) { f.bFlipped = true; }},
            {"null buffer", [](FrameParams& f) { f.pBuffer = nullptr; }},
            {"row step INT_MIN", [](FrameParams& f) { f.nByteSpan = INT_MIN; }}};
}

TEST_F(LyingHost, NeighboursNotDeliveredAsAskedAreNotMeasured) {
    // A single flash at frame 10; every neighbour comes back in another
    // layout. None may be measured: all are unusable, each walk stops on its
    // fifth, nothing stands out, and the source is kept.
    for (const Delivery& delivery : WrongDeliveries()) {
        SCOPED_TRACE(delivery.what);
        auto effect = TestPlugin().CreateEffect(NewEffectId());
        FakeHost host(true);
        std::vector<int> luma(30, 51);
        luma[10] = 128;
        host.SetClip(GreyClip(luma));
        host.SetDeliveryTamper([&](int, FrameParams& served) { delivery.alter(served); });
        EXPECT_TRUE(host.RenderCopy(effect.Get(), 10).SamePixels(host.Clip()[10]));
        EXPECT_EQ(host.FetchedFrames(), (std::vector<int>{9, 8, 7, 6, 5, 11, 12, 13, 14, 15}));
        std::string why;
        EXPECT_TRUE(host.Balanced(&why)) << why;

        // Not remembered either: once the host delivers properly, the flash
        // is found and replaced.
        host.SetDeliveryTamper(nullptr);
        EXPECT_TRUE(host.RenderCopy(effect.Get(), 10).SamePixels(host.Clip()[9]));
    }
}

TEST_F(LyingHost, AReplacementNotDeliveredAsAskedLeavesTheSource) {
    // Frame 9 is measured as asked, then comes back in another layout when
    // fetched as the replacement: the source is output, unmarked in test
    // mode too, and the frame is handed back.
    for (bool testMode : {false, true}) {
        for (const Delivery& delivery : WrongDeliveries()) {
            SCOPED_TRACE(testing::Message() << delivery.what << (testMode ? ", test mode" : ""));
            auto effect = TestPlugin().CreateEffect(NewEffectId());
            FakeHost host(true);
            host.SetDefaultParams({0.7f, 0.2f, testMode});
            std::vector<int> luma(30, 51);
            luma[10] = 128;
            host.SetClip(GreyClip(luma));
            int requestsOf9 = 0;
            host.SetDeliveryTamper([&](int index, FrameParams& served) {
                if (index == 9 && ++requestsOf9 == 2) delivery.alter(served);
            });
            EXPECT_TRUE(host.RenderCopy(effect.Get(), 10).SamePixels(host.Clip()[10]));
            EXPECT_EQ(requestsOf9, 2);
            std::string why;
            EXPECT_TRUE(host.Balanced(&why)) << why;
        }
    }
}

TEST_F(LyingHost, ALastGoodFrameOfAnotherLayoutIsNotTheReplacement) {
    // Sequential: frames 0 and 1 are good, frame 2 rises and would take
    // frame 1's picture, but the clip's layout changes at frame 2. The
    // stored picture counts as not stored: the source is output, unmarked.
    struct Case {
        const char* what;
        PixelFormat before, after;
        bool bottomUpAfter;
    } cases[] = {{"8-bit, then float", PixelFormat_BGRA8, PixelFormat_BGRA32f, false},
                 {"float, then 8-bit", PixelFormat_BGRA32f, PixelFormat_BGRA8, false},
                 {"one channel order, then the other", PixelFormat_BGRA8, PixelFormat_ARGB8, false},
                 {"top-down, then bottom-up", PixelFormat_BGRA8, PixelFormat_BGRA8, true}};
    for (bool testMode : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (testMode ? ", test mode" : ""));
            auto effect = TestPlugin().CreateEffect(NewEffectId());
            FakeHost host(false);
            host.SetDefaultParams({0.7f, 0.2f, testMode});
            std::vector<Image> clip = GreyClip({50, 50}, 16, 16, c.before);
            Image flash(16, 16, c.after, 0, c.bottomUpAfter);
            flash.Fill({GreyForLuma(120), GreyForLuma(120), GreyForLuma(120), 2});
            clip.push_back(flash);
            host.SetClip(std::move(clip));
            host.RenderCopy(effect.Get(), 0);
            host.RenderCopy(effect.Get(), 1);
            Image out(16, 16, c.after, 0, c.bottomUpAfter);
            ASSERT_TRUE(host.Render(effect.Get(), 2, out));
            EXPECT_TRUE(out.SamePixels(host.Clip()[2])) << out.FirstDifference(host.Clip()[2]);
            std::string why;
            EXPECT_TRUE(host.Balanced(&why)) << why;
        }
    }
}

}  // namespace
}  // namespace host
