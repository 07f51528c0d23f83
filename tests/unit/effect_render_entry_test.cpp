// The render entry inside the effect: every rendered frame marks the effect
// as used, and no host call runs while the pools lock is held (a host may
// call into another effect, or another thread may need the pools, while
// GetFrame or ReleaseFrame runs).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <vector>

#include "effect/tavrin.h"
#include "services/product_services.h"

namespace {

std::atomic<unsigned> g_nNextId{0x7800};

// Whether another thread could take the pools lock right now.
bool PoolsLockIsFree() {
    return std::async(std::launch::async,
                      [] {
                          if (!CTavrin::m_PoolsLock->try_lock()) return false;
                          CTavrin::m_PoolsLock->unlock();
                          return true;
                      })
        .get();
}

// A host serving a clip of uniform 8x8 frames, luma 50 but for a flash at
// frame 10, with or without time access; it notes whether the pools lock
// was free during each of its frame calls.
class ClipHost : public IVideoHost {
public:
    explicit ClipHost(bool timeAccess) : m_bTimeAccess(timeAccess) {
        std::memset(m_Pixels[0], 50, sizeof m_Pixels[0]);
        std::memset(m_Pixels[1], 128, sizeof m_Pixels[1]);
    }

    HRESULT QueryInterface(const _GUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    unsigned long AddRef() override { return 1; }
    unsigned long Release() override { return 1; }
    // The defaults: sensitivity 0.7, max frames 0.2, test mode off.
    int GetParam(int index, EffectParam* value, int) override {
        *value = EffectParam{};
        if (index < 2) value->fValue = index == 0 ? 0.7f : 0.2f;
        return 1;
    }
    void Gap_IVideoHost_1() override {}
    void* GetFrame(RenderInfo* wanted, FrameParams* frame) override {
        if (!PoolsLockIsFree()) ++lockedCalls;
        ++frameCalls;
        const int index = wanted->nFrameIndex;
        if (index < 0 || index >= kFrames) return nullptr;
        *frame = Frame(index);
        return this;
    }
    int ReleaseFrame(void*, FrameParams*) override {
        if (!PoolsLockIsFree()) ++lockedCalls;
        ++frameCalls;
        return 1;
    }
    void Gap_IVideoHost_2() override {}
    HostInfo GetHostInfo() override { return HostInfo{"clip", "", m_bTimeAccess ? kHostCapsTimeAccess : 0u, 1}; }

    FrameParams Frame(int index) {
        return FrameParams{m_Pixels[index == 10 ? 1 : 0], 8, 8, 32, 4, 0, 0, PixelFormat_BGRA8, false};
    }

    static constexpr int kFrames = 30;
    int frameCalls = 0, lockedCalls = 0;

private:
    bool m_bTimeAccess;
    unsigned char m_Pixels[2][8 * 8 * 4];
};

RenderInfo InfoFor(int index) {
    RenderInfo info{};
    info.nSize = sizeof(RenderInfo);
    info.dwFlags = kRenderInfoFrameIndexValid;
    info.dFrameRate = 25.0;
    info.dDuration = ClipHost::kFrames / 25.0;
    info.nFrameIndex = index;
    info.sField = 1;
    return info;
}

class RenderEntry : public ::testing::Test {
protected:
    void SetUp() override { g_pProductServices = &m_Services; }
    void TearDown() override { g_pProductServices = m_pPrevious; }

    CProductServices m_Services;
    CProductServices* m_pPrevious = g_pProductServices;
};

TEST_F(RenderEntry, EveryRenderedFrameIsRecordedAsUsage) {
    for (bool timeAccess : {true, false}) {
        CTavrin effect;
        effect.SetId(g_nNextId++);
        ClipHost host(timeAccess);
        const char* name = effect.GetName();
        unsigned char out[8 * 8 * 4];
        for (int i = 0; i < ClipHost::kFrames; ++i) {
            // Announcing the effect sets its mark back to 0; the render marks it 1.
            m_Services.SetEffectsList(&name, 1);
            FrameParams src = host.Frame(i);
            FrameParams dst{out, 8, 8, 32, 4, 0, 0, PixelFormat_BGRA8, false};
            RenderInfo info = InfoFor(i);
            ASSERT_TRUE(effect.Render(&host, &src, &src, &dst, &info));
            EXPECT_EQ(m_Services.GetUsageStatistics().Uses().at(QxString(name)), 1)
                << "frame " << i << (timeAccess ? ", time access" : ", sequential");
        }
    }
}

TEST_F(RenderEntry, ThePoolsLockIsFreeWhileTheHostServesFrames) {
    // Render the flash and its neighbours: walks, memo misses and hits, and
    // the replacement fetch all call the host.
    CTavrin effect;
    effect.SetId(g_nNextId++);
    ClipHost host(true);
    unsigned char out[8 * 8 * 4];
    for (int i : {10, 9, 11, 10}) {
        FrameParams src = host.Frame(i);
        FrameParams dst{out, 8, 8, 32, 4, 0, 0, PixelFormat_BGRA8, false};
        RenderInfo info = InfoFor(i);
        ASSERT_TRUE(effect.Render(&host, &src, &src, &dst, &info));
    }
    EXPECT_GT(host.frameCalls, 20);
    EXPECT_EQ(host.lockedCalls, 0);
    // The flash was replaced, so the replacement fetch was among the calls.
    EXPECT_EQ(out[0], 50);
}

}  // namespace
