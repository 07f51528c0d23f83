// CTavrin: the library's one effect. It finds frames brightened by a camera
// flash, judging four horizontal luminance bands against neighbouring
// frames, and replaces them with a nearby good frame (or, in test mode,
// marks them with a cross).
//
// Two render paths: with time access the effect looks at a window of
// neighbours around the current frame (time_access_render.cpp); without it
// the effect remembers the last frame and the last good frame per effect id,
// field and host instance (frame_cache_pool.cpp, sequential_render.cpp).
// Band intensities are memoised per effect id and frame index
// (tavrin_intensity.cpp).
#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <mutex>

#include "common/com_object.h"
#include "common/effects_lib_cache.h"
#include "common/frame.h"
#include "common/sample_layouts.h"
#include "effect/intensities.h"
#include "effect/load_time_object.h"
#include "effect_interfaces.h"

class CTavrin final : public IVideoEffect, public IParamToolTip, public IEffectUniqueId {
public:
    // The frame caches of one effect id and field word: one cache per host
    // instance, two slots each (0: the last frame, 1: the last good frame).
    typedef CEffectsLibCacheMT<FlashInfo> FrameCache;
    // One FrameCache per kind of field; position 0 serves field word 3.
    struct FrameCaches {
        boost::shared_ptr<FrameCache> m_Caches[3];
    };
    typedef std::map<unsigned, boost::shared_ptr<FrameCaches>> FrameCachesPool;
    typedef std::map<unsigned, std::map<int, Intensities>> FrameIntensitiesPool;

    // What a sequential render's cache operations are keyed by, fixed when
    // the render starts so that every access of one render, and the leaving
    // of the region, reach the cache that was entered.
    struct CacheKey {
        unsigned nId;
        int32_t lField;
    };

    static constexpr unsigned kCapsWord = 0x3E1;
    static constexpr unsigned kNoId = 0xFFFFFFFF;
    static constexpr unsigned kMarkReplaced = 0xFFFF0000;  // red cross
    static constexpr unsigned kMarkKept = 0xFF0000FF;      // blue cross

    CTavrin() = default;
    ~CTavrin() override = default;
    CTavrin(const CTavrin&) = delete;
    CTavrin& operator=(const CTavrin&) = delete;

    // IUnknown, shared by the three views
    HRESULT QueryInterface(const _GUID& iid, void** out) override;
    unsigned long AddRef() override;
    unsigned long Release() override;

    // IVideoEffect
    const char* GetName() override;
    unsigned GetCaps() override;
    bool EnumParam(unsigned index, EffectParamSetup* setup) override;
    bool Render(IVideoHost* host, FrameParams* source, FrameParams* auxiliary, FrameParams* destination,
                RenderInfo* info) override;
    const char* EnumPreset(unsigned index) override;
    bool EnumPresetData(unsigned preset, unsigned param, EffectParam* value) override;

    // IParamToolTip
    const char* EnumToolTip(unsigned index) override;

    // IEffectUniqueId
    void SetId(unsigned id) override;
    unsigned GetId() override;

    // --- band intensities ------------------------------------------------
    static Intensities getAverageIntensity8u(VideoSample* buffer, int pixelSpan, int width, int height);
    static Intensities getAverageIntensity8u(VideoSampleSwapped* buffer, int pixelSpan, int width, int height);
    static Intensities getAverageIntensity32f(VideoSampleFloat* buffer, int pixelSpan, int width, int height);
    static Intensities getAverageIntensity32f(VideoSampleSwappedFloat* buffer, int pixelSpan, int width, int height);

    // GetAverageIntensity(index, source), with `source` also copied into
    // `destination` as Processors::CCopy copies it: where the bands are
    // measured now, in the same pass over the source. A `spare` picture of
    // the source's layout is filled in that pass too where it can be; true
    // in `spareFilled` when it was.
    Intensities GetAverageIntensityAndCopy(int index, CFrame& source, CFrame& destination, CFrame* spare = nullptr,
                                           bool* spareFilled = nullptr);
    // The bands of `frame`, memoised under this effect's id and `index`.
    Intensities GetAverageIntensity(int index, CFrame& frame);
    // The memoised bands of clip frame `index`, fetched from the host in the
    // pixel format of `like` on a miss; -1 in every band when the host does
    // not deliver it as asked (see GetFrameLike).
    Intensities GetAverageIntensity(int index, IVideoHost* host, RenderInfo* info, const CFrame& like);
    // Asks the host for clip frame `index` in the pixel format `frame` holds;
    // on success `frame` wraps the host's buffer and the handle must go back
    // through ReleaseFrame. A delivered frame that cannot be wrapped is
    // handed back at once and counts as not delivered.
    void* GetFrameByIndex(int index, CFrame& frame, IVideoHost* host, RenderInfo* info);
    // GetFrameByIndex in the pixel format of `like`, keeping the frame only
    // when it is laid out as `like`: a buffer of the same width, height,
    // bytes per pixel, format and orientation. Any other frame is handed
    // back at once and counts as not delivered (null).
    void* GetFrameLike(int index, const CFrame& like, CFrame& frame, IVideoHost* host, RenderInfo* info);

    // --- render ----------------------------------------------------------
    bool RenderUsingTimeAccess(IVideoHost* host, FrameParams* source, FrameParams* auxiliary, FrameParams* destination,
                               RenderInfo* info);
    bool RenderUsingCache(IVideoHost* host, FrameParams* source, FrameParams* auxiliary, FrameParams* destination,
                          RenderInfo* info);
    // Test-mode cross from corner to corner, drawn into `frame`.
    static void MarkFlashedFrame(CFrame& frame, unsigned colour);

    // --- frame-cache pool (sequential path) ------------------------------
    // All operations but GetCache, BeginUsageCache and EndUsageCache act on
    // the cache of the current host instance, which BeginUsageCache chose.
    boost::shared_ptr<FrameCache> GetCache(const CacheKey& key);
    void BeginUsageCache(const CacheKey& key, IVideoHost* host);
    void EndUsageCache(const CacheKey& key);
    void SaveLastFrameToCache(const CacheKey& key, CFrame& frame, int index, Intensities bands);
    void SaveLastGoodFrameToCache(const CacheKey& key, CFrame& frame, int index, Intensities bands);
    // The last good frame's record alone, its picture left as it is.
    void SaveLastGoodRecordToCache(const CacheKey& key, int index, Intensities bands);
    // A picture that may become the last good frame's without a copy: the
    // caller fills it with `frame`'s pixels, then CommitLastGoodPicture makes
    // it the last good frame's. Null when none can be had.
    CFrame* PrepareLastGoodPicture(const CacheKey& key, const CFrame& frame);
    void CommitLastGoodPicture(const CacheKey& key, const CFrame& frame, int index, Intensities bands);
    int GetLastFrameIndexFromCache(const CacheKey& key);
    int GetLastGoodFrameIndexFromCache(const CacheKey& key);
    Intensities GetLastFrameIntensitiesFromCache(const CacheKey& key);
    Intensities GetLastGoodFrameIntensitiesFromCache(const CacheKey& key);
    bool GetLastGoodFrameFromCache(const CacheKey& key, CFrame& frame);
    void DropCache(const CacheKey& key);
    void SaveCurrentPresetInCache(const CacheKey& key, IVideoHost* host);
    bool IsCurrentPresetDiffersWithStoredInCache(const CacheKey& key, IVideoHost* host);

    // The field word of the last sequential render (0x80000000 before any).
    int32_t GetField() const { return m_lField.load(std::memory_order_relaxed); }

    // The process-wide pools and their lock; the lock is innermost: nothing
    // else is locked, no host is called and nothing measured while it is held.
    static effect::LoadTimeObject<FrameCachesPool> m_FrameCachesPool;
    static effect::LoadTimeObject<FrameIntensitiesPool> m_FrameIntensitiesPool;
    static effect::LoadTimeObject<std::mutex> m_PoolsLock;

    // Creates the pools and the lock, in that order (bundle start-up).
    static void CreatePools();

private:
    // Slot record of the current host instance's cache, or null when there
    // is none (a cache without storage gives the shared default record).
    CEffectsLibCache<FlashInfo>* InstanceCache(const CacheKey& key);
    CacheKey CurrentCacheKey(const RenderInfo& info);
    void RecordUsage(FrameParams* destination);

    // Written by SetId, read by renders that may run on other threads.
    std::atomic<uint32_t> m_nId{kNoId};
    qx::RefCount m_RefCount;
    std::atomic<int32_t> m_lField{static_cast<int32_t>(0x80000000u)};
};

namespace effect {

// Enters a sequential render's cache region and leaves it on every way out.
class CacheUsageScope {
public:
    CacheUsageScope(CTavrin& effect, const CTavrin::CacheKey& key, IVideoHost* host) : m_Effect(effect), m_Key(key) {
        m_Effect.BeginUsageCache(m_Key, host);
    }
    ~CacheUsageScope() { m_Effect.EndUsageCache(m_Key); }
    CacheUsageScope(const CacheUsageScope&) = delete;
    CacheUsageScope& operator=(const CacheUsageScope&) = delete;

private:
    CTavrin& m_Effect;
    CTavrin::CacheKey m_Key;
};

}  // namespace effect
