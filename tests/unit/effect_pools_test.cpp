// The effect's process-wide pools: the band memo (fetch once per id and
// index, failed fetches retried) and the frame-cache pool of the sequential
// path (caches per id and field word, stored parameters, dropping).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "effect/tavrin.h"
#include "platform/alert.h"

namespace {

std::atomic<unsigned> g_nNextId{0x7000};
unsigned NewId() { return g_nNextId++; }

// A host with one uniform 8x8 frame per index, parameters from an array.
class StubHost : public IVideoHost {
public:
    HRESULT QueryInterface(const _GUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    unsigned long AddRef() override { return 1; }
    unsigned long Release() override { return 1; }
    int GetParam(int index, EffectParam* value, int type) override {
        ++getParam;
        lastParamType = type;
        if (index >= 0 && index < 3) std::memcpy(value, &params[index], sizeof(EffectParam));
        return 0;
    }
    void Gap_IVideoHost_1() override {}
    void* GetFrame(RenderInfo* wanted, FrameParams* frame) override {
        ++getFrame;
        lastWanted = *wanted;
        lastRequest = *frame;
        if (failFetch) return nullptr;
        std::memset(pixels, level, sizeof pixels);
        *frame = FrameParams{pixels, 8, 8, 32, 4, 0, 0, PixelFormat_BGRA8, false};
        ++outstanding;
        return this;
    }
    int ReleaseFrame(void* handle, FrameParams*) override {
        if (handle == this) --outstanding;
        return 0;
    }
    void Gap_IVideoHost_2() override {}
    HostInfo GetHostInfo() override { return HostInfo{"stub", "", 0, instance}; }

    EffectParam params[3] = {};
    uint8_t pixels[8 * 8 * 4] = {};
    uint8_t level = 200;
    bool failFetch = false;
    uint32_t instance = 1;
    int getParam = 0, getFrame = 0, outstanding = 0, lastParamType = -1;
    RenderInfo lastWanted{};
    FrameParams lastRequest{};
};

// A frame laid out as the stub host's frames: neighbours are asked for
// like it.
const CFrame& StubFrame() {
    static uint8_t pixels[8 * 8 * 4] = {};
    static CFrame frame;
    frame.Init(pixels, 8, 8, 32, 4, PixelFormat_BGRA8, false);
    return frame;
}

RenderInfo ClipInfo() {
    RenderInfo info{};
    info.nSize = 64;
    info.dwFlags = 0x4;
    info.nReserved = 77;
    info.dTime = 0.4;
    info.dDuration = 4.0;
    info.dFrameRate = 25.0;
    info.nFrameIndex = 10;
    info.sField = 2;
    return info;
}

TEST(EffectMemo, FetchesOncePerIdAndIndex) {
    CTavrin effect;
    effect.SetId(NewId());
    StubHost host;
    RenderInfo info = ClipInfo();

    const Intensities first = effect.GetAverageIntensity(12, &host, &info, StubFrame());
    EXPECT_EQ(host.getFrame, 1);
    EXPECT_EQ(host.outstanding, 0);
    EXPECT_GT(first[1], 0.7f);

    // The request: a copy of the caller's record aimed at frame 12.
    EXPECT_EQ(host.lastWanted.dwFlags, 0x14u);
    EXPECT_EQ(host.lastWanted.nFrameIndex, 12);
    EXPECT_DOUBLE_EQ(host.lastWanted.dTime, 12 / 25.0);
    EXPECT_EQ(host.lastWanted.dReserved1, 1.0);
    EXPECT_EQ(host.lastWanted.dReserved2, 1.0);
    EXPECT_EQ(host.lastWanted.nReserved, 77);
    EXPECT_EQ(host.lastWanted.sField, 2);
    EXPECT_EQ(host.lastWanted.dDuration, 4.0);
    EXPECT_EQ(host.lastRequest.pBuffer, nullptr);
    EXPECT_EQ(host.lastRequest.nWidth, 0);
    EXPECT_EQ(host.lastRequest.pfPixelFormat, PixelFormat_BGRA8);

    // A hit returns the stored bands even though the pixels changed.
    host.level = 0;
    const Intensities again = effect.GetAverageIntensity(12, &host, &info, StubFrame());
    EXPECT_EQ(host.getFrame, 1);
    EXPECT_EQ(std::memcmp(&again, &first, sizeof first), 0);

    // Another id keeps its own entries.
    CTavrin other;
    other.SetId(NewId());
    const Intensities dark = other.GetAverageIntensity(12, &host, &info, StubFrame());
    EXPECT_EQ(host.getFrame, 2);
    EXPECT_EQ(dark[1], 0.0f);
}

TEST(EffectMemo, FailedFetchIsNotStored) {
    CTavrin effect;
    effect.SetId(NewId());
    StubHost host;
    RenderInfo info = ClipInfo();
    host.failFetch = true;
    const Intensities failed = effect.GetAverageIntensity(3, &host, &info, StubFrame());
    for (float band : failed.m_fBands) EXPECT_EQ(band, -1.0f);
    host.failFetch = false;
    const Intensities fetched = effect.GetAverageIntensity(3, &host, &info, StubFrame());
    EXPECT_EQ(host.getFrame, 2);
    EXPECT_GT(fetched[0], 0.0f);
    EXPECT_EQ(host.outstanding, 0);
}

TEST(EffectMemo, FrameFormsByPixelFormat) {
    CTavrin effect;
    effect.SetId(NewId());
    std::vector<uint8_t> pixels(8 * 8 * 4, 255);
    const struct {
        PixelFormat format;
        float band1;
    } cases[] = {{PixelFormat_BGRA8, 254.0f / 255.0f},
                 {PixelFormat_ARGB8, 254.0f / 255.0f},
                 {PixelFormat_Gray8, 0.0f},
                 // Four bytes a pixel but a float format: not read past the rows.
                 {PixelFormat_BGRA32f, 0.0f}};
    int index = 0;
    for (const auto& c : cases) {
        CFrame frame;
        frame.Init(pixels.data(), 8, 8, 32, 4, c.format, false);
        EXPECT_NEAR(effect.GetAverageIntensity(index, frame)[1], c.band1, 1e-6f) << c.format;
        // Stored whatever it gave, unknown formats included.
        CFrame empty;
        EXPECT_NEAR(effect.GetAverageIntensity(index, empty)[1], c.band1, 1e-6f);
        ++index;
    }
}

// Counts assertion reports, answering Ignore.
struct ReportCounter {
    int reports = 0;
    platform::ScopedAlertResponder responder{[this](const platform::Alert& alert) {
        if (alert.header == "Assertion failed") ++reports;
        return platform::AlertResponse::Default;
    }};
};

TEST(EffectFrameCachePool, FieldWordsSelectCaches) {
    CTavrin effect;
    const unsigned id = NewId();
    effect.SetId(id);
    ReportCounter counter;
    const auto one = effect.GetCache({id, 1});
    const auto two = effect.GetCache({id, 2});
    const auto three = effect.GetCache({id, 3});
    EXPECT_NE(one, two);
    EXPECT_NE(two, three);
    EXPECT_NE(one, three);
    EXPECT_EQ(counter.reports, 0);
    for (int32_t bad : {0, 4, -1, static_cast<int32_t>(0x80000000u)}) {
        EXPECT_EQ(effect.GetCache({id, bad}), three) << bad;
    }
    EXPECT_EQ(counter.reports, 4);
    // One entry per id, shared by every instance with that id.
    CTavrin twin;
    twin.SetId(id);
    EXPECT_EQ(twin.GetCache({id, 1}), one);
}

TEST(EffectFrameCachePool, StoredParametersAndDropping) {
    CTavrin effect;
    const unsigned id = NewId();
    effect.SetId(id);
    StubHost host;
    host.params[0].fValue = 0.5f;
    host.params[1].fValue = 0.2f;
    host.params[2].bValue = false;
    const CTavrin::CacheKey key{id, 1};
    effect::CacheUsageScope usage(effect, key, &host);

    // Never stored: a difference, without asking the host.
    EXPECT_TRUE(effect.IsCurrentPresetDiffersWithStoredInCache(key, &host));
    EXPECT_EQ(host.getParam, 0);

    effect.SaveCurrentPresetInCache(key, &host);
    EXPECT_EQ(host.getParam, 3);
    EXPECT_FALSE(effect.IsCurrentPresetDiffersWithStoredInCache(key, &host));
    host.params[2].bValue = true;
    EXPECT_TRUE(effect.IsCurrentPresetDiffersWithStoredInCache(key, &host));

    // Slots written and dropped.
    std::vector<uint8_t> pixels(8 * 8 * 4, 90);
    CFrame frame;
    frame.Init(pixels.data(), 8, 8, 32, 4, PixelFormat_BGRA8, false);
    effect.SaveLastFrameToCache(key, frame, 5, Intensities::Filled(0.3f));
    effect.SaveLastGoodFrameToCache(key, frame, 4, Intensities::Filled(0.2f));
    EXPECT_EQ(effect.GetLastFrameIndexFromCache(key), 5);
    EXPECT_EQ(effect.GetLastGoodFrameIndexFromCache(key), 4);
    EXPECT_EQ(effect.GetLastGoodFrameIntensitiesFromCache(key)[3], 0.2f);
    std::vector<uint8_t> out(8 * 8 * 4, 0);
    CFrame target;
    target.Init(out.data(), 8, 8, 32, 4, PixelFormat_BGRA8, false);
    EXPECT_TRUE(effect.GetLastGoodFrameFromCache(key, target));
    EXPECT_EQ(out, pixels);

    // Another host instance of the same id and field has its own slots.
    host.instance = 2;
    {
        const CTavrin::CacheKey same = key;
        effect.GetCache(same)->m_nKey = host.GetHostInfo().dwInstanceID;
        EXPECT_EQ(effect.GetLastFrameIndexFromCache(same), -1);
        effect.GetCache(same)->m_nKey = 1;
    }

    effect.DropCache(key);
    EXPECT_EQ(effect.GetLastFrameIndexFromCache(key), -1);
    EXPECT_EQ(effect.GetLastGoodFrameIndexFromCache(key), -1);
    EXPECT_EQ(effect.GetLastFrameIntensitiesFromCache(key)[0], 0.0f);
    EXPECT_FALSE(effect.GetLastGoodFrameFromCache(key, target));
    // The entries are unset but the count stays: the next comparison asks
    // for parameter 0 as type 5 and sees a difference.
    host.params[2].bValue = false;
    EXPECT_TRUE(effect.IsCurrentPresetDiffersWithStoredInCache(key, &host));
    EXPECT_EQ(host.lastParamType, ParamType_Unset);
}

}  // namespace
