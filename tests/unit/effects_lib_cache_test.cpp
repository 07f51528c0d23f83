// Frame caches: slots and their null objects, picture reuse versus
// reallocation, the stored parameter set, and the per-key wrapper's expiry
// on the replaceable clock (never by sleeping).
#include "common/effects_lib_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"

namespace {

constexpr PixelFormat Format(int f) { return static_cast<PixelFormat>(f); }

struct Record {
    int index = -1;
    float bands[4] = {0, 0, 0, 0};
};

using Cache = CEffectsLibCache<Record>;
using CacheMT = CEffectsLibCacheMT<Record>;

// A wrapped B,G,R,A frame over its own pixels, each byte `fill`.
struct Source {
    Source(int w, int h, uint8_t fill) : pixels(static_cast<size_t>(w * h * 4), fill) {
        frame.Init(pixels.data(), w, h, w * 4, 4, Format(0), false);
    }
    std::vector<uint8_t> pixels;
    CFrame frame;
};

TEST(EffectsLibCache, OutOfRangeAndStoragelessReadNullObjects) {
    Cache cache(2);
    EXPECT_EQ(&cache.GetFrame(2), &Cache::NullFrame());
    EXPECT_EQ(&cache.UserData(5), &Cache::NullUserData());
    EXPECT_NE(&cache.GetFrame(1), &Cache::NullFrame());  // an empty slot is still the slot
    EXPECT_EQ(cache.GetFrame(1).m_pBuffer, nullptr);
    EXPECT_EQ(cache.UserData(1).index, -1);
    EXPECT_EQ(cache.m_nParamCount, 0xFFFFFFFFu);

    Cache none(0);
    Source s(4, 4, 1);
    Record r{7, {}};
    none.SetFrame(s.frame, 0, &r);
    none.Reset(0);
    none.Reset(kCacheAll);
    EXPECT_EQ(&none.GetFrame(0), &Cache::NullFrame());
    EXPECT_EQ(none.UserData(0).index, -1);
    EXPECT_EQ(none.m_nParamCount, 0xFFFFFFFFu);
    EXPECT_EQ(Cache::NullFrame().m_pBuffer, nullptr);
}

TEST(EffectsLibCache, SetFrameReusesOrReallocatesTheSlot) {
    Cache cache(2);
    Source a(720, 480, 0x11);
    Record r{3, {1, 2, 3, 4}};
    cache.SetFrame(a.frame, 1, &r);
    CFrame& slot = cache.GetFrame(1);
    ASSERT_NE(slot.m_pBuffer, nullptr);
    EXPECT_TRUE(slot.m_bLocalAlloc);
    EXPECT_NE(slot.m_pBuffer, a.frame.m_pBuffer);  // an owned copy
    EXPECT_EQ(slot.m_pBuffer[719 * 4 + 479 * slot.m_nByteSpan], 0x11);
    EXPECT_EQ(cache.UserData(1).index, 3);
    unsigned char* const first = slot.m_pBuffer;

    Source b(720, 480, 0x22);
    cache.SetFrame(b.frame, 1, nullptr);  // same size: reused; record kept
    EXPECT_EQ(slot.m_pBuffer, first);
    EXPECT_EQ(slot.m_pBuffer[5], 0x22);
    EXPECT_EQ(cache.UserData(1).index, 3);

    Source c(1280, 720, 0x33);
    cache.SetFrame(c.frame, 1, &r);  // another size: reallocated
    EXPECT_EQ(slot.m_nWidth, 1280);
    EXPECT_EQ(slot.m_nHeight, 720);
    EXPECT_EQ(slot.m_pBuffer[1279 * 4 + 719 * slot.m_nByteSpan], 0x33);

    // Same size but 16-byte pixels: copying into the 4-byte slot would run
    // past its rows, so the slot is reallocated.
    std::vector<float> floats(1280 * 720 * 4, 0.5f);
    CFrame f;
    f.Init(reinterpret_cast<unsigned char*>(floats.data()), 1280, 720, 1280 * 16, 16, Format(3), false);
    cache.SetFrame(f, 1, &r);
    EXPECT_EQ(slot.m_nDepth, 16);
    EXPECT_EQ(reinterpret_cast<float*>(slot.m_pBuffer + 719 * slot.m_nByteSpan)[1279 * 4 + 3], 0.5f);

    CFrame empty;
    cache.SetFrame(empty, 1, &r);  // no buffer: the slot is emptied
    EXPECT_EQ(slot.m_pBuffer, nullptr);
    EXPECT_EQ(cache.UserData(1).index, -1);

    cache.SetFrame(a.frame, 2, &r);  // out of range: nothing
    EXPECT_EQ(cache.UserData(2).index, -1);
}

TEST(EffectsLibCache, SlotFollowsTheOrientationAndHoldsNothingAfterARefusedCopy) {
    Cache cache(1);
    Source a(8, 4, 0x11);
    Record r{3, {}};
    cache.SetFrame(a.frame, 0, &r);
    CFrame& slot = cache.GetFrame(0);
    unsigned char* const picture = slot.m_pBuffer;

    // Same layout the other way up: the picture is reused, and its rows now
    // run as the new frame's do.
    Source b(8, 4, 0x22);
    b.frame.m_bFlipped = true;
    cache.SetFrame(b.frame, 0, &r);
    EXPECT_EQ(slot.m_pBuffer, picture);
    EXPECT_TRUE(slot.m_bFlipped);

    // A frame whose pixels are too small for its format cannot be copied:
    // the slot keeps no picture (no unwritten pixels pass for it) and its
    // record is left as it was.
    for (const int format : {3, 2}) {
        Source narrow(8, 4, 0x33);
        narrow.frame.m_pfPixelFormat = Format(format);
        Record other{9, {}};
        cache.SetFrame(narrow.frame, 0, &other);
        EXPECT_EQ(slot.m_pBuffer, nullptr) << "format " << format;
        EXPECT_EQ(cache.UserData(0).index, 3) << "format " << format;
        cache.SetFrame(a.frame, 0, &r);
    }
}

TEST(EffectsLibCache, ResetAllMarksParametersUnsetAndKeepsTheCount) {
    Cache cache(2);
    Source a(8, 8, 1);
    Record r{4, {}};
    cache.SetFrame(a.frame, 0, &r);
    cache.SetFrame(a.frame, 1, &r);
    cache.m_nParamCount = 3;
    for (int i = 0; i < 3; ++i) cache.m_Params[i] = {{.nValue = i}, static_cast<uint32_t>(ParamType_Float)};

    cache.Reset(0);
    EXPECT_EQ(cache.GetFrame(0).m_pBuffer, nullptr);
    EXPECT_NE(cache.GetFrame(1).m_pBuffer, nullptr);
    EXPECT_EQ(cache.m_Params[1].Value.nValue, 1);  // a single slot leaves parameters alone

    cache.Reset(kCacheAll);
    EXPECT_EQ(cache.GetFrame(1).m_pBuffer, nullptr);
    EXPECT_EQ(cache.UserData(1).index, -1);
    EXPECT_EQ(cache.m_nParamCount, 3u);
    for (const CacheParam& p : cache.m_Params) {
        EXPECT_EQ(p.Value.dwRaw[0], 0xFFFFFFFFu);
        EXPECT_EQ(p.Value.dwRaw[1], 0xFFFFFFFFu);
        EXPECT_EQ(p.nType, static_cast<uint32_t>(ParamType_Unset));
    }
}

TEST(EffectsLibCacheMT, KeysKeepTheirCachesUntilIdleForMoreThan10000ms) {
    platform::ManualClock clock;
    CacheMT mt(2);
    mt.m_nKey = 1;
    CEffectsLibCache<Record>* const one = mt.GetCacheForCurrentThread(true).pCache;
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->m_nCapacity, 2u);
    mt.m_nKey = 2;
    CEffectsLibCache<Record>* const two = mt.GetCacheForCurrentThread(true).pCache;
    EXPECT_NE(two, one);

    // Alternating keys keep both caches: each comes back after 8000 ms.
    for (int i = 0; i < 6; ++i) {
        clock.Advance(4000);
        mt.m_nKey = 1 + i % 2;
        EXPECT_EQ(mt.GetCacheForCurrentThread(false).pCache, i % 2 == 0 ? one : two);
    }
    EXPECT_EQ(mt.m_Caches.size(), 2u);

    // Key 2 was used last; exactly 10000 ms later it is kept...
    const uint64_t lastUse = clock.Now();
    clock.Advance(10000);
    mt.m_nKey = 9;
    EXPECT_EQ(mt.GetCacheForCurrentThread(false).pCache, nullptr);
    EXPECT_EQ(mt.m_Caches.size(), 1u);  // key 1, idle 14000 ms, is gone
    EXPECT_EQ(mt.m_Caches[0].pCache, two);
    // ...and one millisecond more drops it, at a call under any key.
    clock.Advance(1);
    EXPECT_EQ(clock.Now() - lastUse, 10001u);
    mt.FreeExpiredCaches();
    EXPECT_TRUE(mt.m_Caches.empty());

    // The next use under that key starts with a new, empty cache.
    mt.m_nKey = 2;
    const CacheInfo<Record> fresh = mt.GetCacheForCurrentThread(true);
    ASSERT_NE(fresh.pCache, nullptr);
    EXPECT_EQ(fresh.nKey, 2u);
    EXPECT_EQ(fresh.pCache->GetFrame(0).m_pBuffer, nullptr);
}

TEST(EffectsLibCacheMT, IdleTimeIsMeasuredAcrossTheWrapOfTheMillisecondClock) {
    // The cache keeps 32-bit milliseconds; 4000 ms before they wrap a cache
    // is used, and the idle time is taken modulo 2^32 after the wrap.
    platform::ManualClock clock((uint64_t{1} << 32) - 4000);
    CacheMT mt(1);
    mt.m_nKey = 5;
    CEffectsLibCache<Record>* const cache = mt.GetCacheForCurrentThread(true).pCache;
    clock.Advance(10000);
    EXPECT_EQ(qx::CacheMilliseconds(), 6000u);
    mt.FreeExpiredCaches();  // idle exactly 10000 ms: kept
    ASSERT_EQ(mt.m_Caches.size(), 1u);
    EXPECT_EQ(mt.m_Caches[0].pCache, cache);
    clock.Advance(1);
    mt.FreeExpiredCaches();
    EXPECT_TRUE(mt.m_Caches.empty());
}

TEST(EffectsLibCacheMT, FoundEntryCarriesThePreviousUse) {
    platform::ManualClock clock(5000);
    CacheMT mt(1);
    mt.m_nKey = 3;
    EXPECT_EQ(mt.GetCacheForCurrentThread(true).nLastUse, 5000u);
    clock.Advance(250);
    EXPECT_EQ(mt.GetCacheForCurrentThread(true).nLastUse, 5000u);
    EXPECT_EQ(mt.GetCacheForCurrentThread(true).nLastUse, 5250u);
    const CacheInfo<Record> none = (mt.m_nKey = 4, mt.GetCacheForCurrentThread(false));
    EXPECT_EQ(none.pCache, nullptr);
    EXPECT_EQ(none.nKey, 0u);
}

TEST(EffectsLibCacheMT, GetFrameCopiesOnlyIntoAMatchingFrame) {
    platform::ManualClock clock;
    CacheMT mt(2);
    mt.m_nKey = 7;
    Source stored(6, 4, 0x44);
    mt.GetCacheForCurrentThread(true).pCache->SetFrame(stored.frame, 0, nullptr);

    Source out(6, 4, 0);
    EXPECT_TRUE(mt.GetFrame(0, out.frame));
    EXPECT_EQ(out.pixels, stored.pixels);

    Source other(5, 4, 0);
    EXPECT_FALSE(mt.GetFrame(0, other.frame));
    EXPECT_EQ(other.pixels, std::vector<uint8_t>(5 * 4 * 4, 0));
    CFrame empty;
    EXPECT_FALSE(mt.GetFrame(0, empty));
    EXPECT_FALSE(mt.GetFrame(1, out.frame));  // empty slot
    EXPECT_FALSE(mt.GetFrame(9, out.frame));  // out of range

    // A float picture of the same size does not fit 8-bit pixels: the copy is
    // refused and so is the read, rather than reporting untouched pixels as
    // the cached frame.
    std::vector<float> floats(6 * 4 * 4, 0.5f);
    CFrame wide;
    wide.Init(reinterpret_cast<unsigned char*>(floats.data()), 6, 4, 6 * 16, 16, Format(3), false);
    mt.GetCacheForCurrentThread(true).pCache->SetFrame(wide, 1, nullptr);
    Source narrow(6, 4, 0x21);
    EXPECT_FALSE(mt.GetFrame(1, narrow.frame));
    EXPECT_EQ(narrow.pixels, std::vector<uint8_t>(6 * 4 * 4, 0x21));

    // Frames the copy would accept but that are laid out otherwise: other
    // channel order, wider pixels, float samples, the other orientation.
    // Each would receive the picture misread, partly unwritten or upside
    // down, so each is refused and left as it was.
    struct Layout {
        const char* what;
        int depth, format;
        bool flipped;
    } layouts[] = {{"other channel order", 4, 1, false},
                   {"wider pixels", 16, 0, false},
                   {"float samples", 16, 3, false},
                   {"bottom-up", 4, 0, true}};
    for (const Layout& layout : layouts) {
        std::vector<uint8_t> pixels(static_cast<size_t>(6 * 4 * layout.depth), 0x21);
        CFrame target;
        target.Init(pixels.data(), 6, 4, 6 * layout.depth, layout.depth, Format(layout.format), layout.flipped);
        EXPECT_FALSE(mt.GetFrame(0, target)) << layout.what;
        EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0x21)) << layout.what;
    }

    mt.Release();
    EXPECT_EQ(mt.m_nCapacity, 0u);
    EXPECT_TRUE(mt.m_Caches.empty());
    // Afterwards caches have no storage and reads fail quietly.
    EXPECT_FALSE(mt.GetFrame(0, out.frame));
    EXPECT_FALSE(mt.GetCacheForCurrentThread(true).pCache->HasStorage());
}

}  // namespace
