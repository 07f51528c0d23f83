// The sequential path's memory: per effect id three FrameCaches (one per
// kind of field), each holding per host instance the index and band
// intensities of the last frame (slot 0, whose picture storage serves as a
// spare) and the last good frame with its picture (slot 1), and the
// parameter values stored at the last reset.
#include <cstring>

#include "common/assert_box.h"
#include "effect/tavrin.h"

namespace {

constexpr unsigned kLastFrameSlot = 0;
constexpr unsigned kLastGoodFrameSlot = 1;
constexpr unsigned kSlotsPerCache = 2;

bool IsKnownField(int32_t field) { return field == 1 || field == 2 || field == 3; }

// Field words 1 and 2 have their own caches; 3 (and anything else) shares 0.
int CachePosition(int32_t field) { return field == 1 ? 1 : field == 2 ? 2 : 0; }

}  // namespace

boost::shared_ptr<CTavrin::FrameCache> CTavrin::GetCache(const CacheKey& key) {
    boost::shared_ptr<FrameCaches> caches;
    {
        std::lock_guard<std::mutex> lock(*m_PoolsLock);
        boost::shared_ptr<FrameCaches>& entry = (*m_FrameCachesPool)[key.nId];
        if (!entry) {
            boost::shared_ptr<FrameCaches> created(new FrameCaches);
            for (boost::shared_ptr<FrameCache>& cache : created->m_Caches) cache.reset(new FrameCache(kSlotsPerCache));
            entry = created;
        }
        caches = entry;
    }
    // Reported outside the pools lock: the report may wait for the user.
    if (!IsKnownField(key.lField)) {
        __QxDebug::AssertBox("m_lField == 1 || m_lField == 2 || m_lField == 3",
                             "boost::shared_ptr<FrameCache> CTavrin::GetCache()", __FILE__, __LINE__, "");
    }
    return caches->m_Caches[CachePosition(key.lField)];
}

void CTavrin::BeginUsageCache(const CacheKey& key, IVideoHost* host) {
    const boost::shared_ptr<FrameCache> cache = GetCache(key);
    cache->m_criticalRegion.Enter();
    // The key is written only inside the region, so every slot access of
    // this render reaches its own host instance's cache.
    try {
        cache->m_nKey = host != nullptr ? host->GetHostInfo().dwInstanceID : 0;
    } catch (...) {
        cache->m_criticalRegion.Exit();
        throw;
    }
}

void CTavrin::EndUsageCache(const CacheKey& key) { GetCache(key)->m_criticalRegion.Exit(); }

CEffectsLibCache<FlashInfo>* CTavrin::InstanceCache(const CacheKey& key) {
    return GetCache(key)->GetCacheForCurrentThread(true).pCache;
}

// The last frame's picture is never read back, only its record: keeping the
// record alone saves writing a whole frame on every render (its storage is
// the spare of PrepareLastGoodPicture). A frame without
// pixels empties the record, as a slot write of it would.
void CTavrin::SaveLastFrameToCache(const CacheKey& key, CFrame& frame, int index, Intensities bands) {
    if (CEffectsLibCache<FlashInfo>* cache = InstanceCache(key)) {
        FlashInfo& record = cache->UserData(kLastFrameSlot);
        if (&record == &CEffectsLibCache<FlashInfo>::NullUserData()) return;  // a cache without storage
        record = frame.m_pBuffer != nullptr ? FlashInfo{index, bands} : FlashInfo{};
    }
}

void CTavrin::SaveLastGoodFrameToCache(const CacheKey& key, CFrame& frame, int index, Intensities bands) {
    if (CEffectsLibCache<FlashInfo>* cache = InstanceCache(key)) {
        FlashInfo info{index, bands};
        cache->SetFrame(frame, kLastGoodFrameSlot, &info);
    }
}

void CTavrin::SaveLastGoodRecordToCache(const CacheKey& key, int index, Intensities bands) {
    if (CEffectsLibCache<FlashInfo>* cache = InstanceCache(key)) {
        FlashInfo& record = cache->UserData(kLastGoodFrameSlot);
        if (&record != &CEffectsLibCache<FlashInfo>::NullUserData()) record = FlashInfo{index, bands};
    }
}

// The last frame's slot keeps no picture of its own, so its picture storage
// serves as the spare: filled in the render's pass over the source, and
// exchanged with the last good frame's when the frame becomes the last good
// one, which saves copying the frame a second time.
CFrame* CTavrin::PrepareLastGoodPicture(const CacheKey& key, const CFrame& frame) {
    CEffectsLibCache<FlashInfo>* cache = InstanceCache(key);
    return cache != nullptr ? cache->PreparePicture(kLastFrameSlot, frame) : nullptr;
}

void CTavrin::CommitLastGoodPicture(const CacheKey& key, const CFrame& frame, int index, Intensities bands) {
    CEffectsLibCache<FlashInfo>* cache = InstanceCache(key);
    if (cache != nullptr && cache->HasStorage()) {
        cache->SwapPictures(kLastFrameSlot, kLastGoodFrameSlot);
        cache->GetFrame(kLastGoodFrameSlot).m_bFlipped = frame.m_bFlipped;  // rows were copied in memory order
        SaveLastGoodRecordToCache(key, index, bands);
    }
}

int CTavrin::GetLastFrameIndexFromCache(const CacheKey& key) {
    CEffectsLibCache<FlashInfo>* cache = InstanceCache(key);
    return cache != nullptr ? cache->UserData(kLastFrameSlot).m_nIndex : -1;
}

int CTavrin::GetLastGoodFrameIndexFromCache(const CacheKey& key) {
    CEffectsLibCache<FlashInfo>* cache = InstanceCache(key);
    return cache != nullptr ? cache->UserData(kLastGoodFrameSlot).m_nIndex : -1;
}

Intensities CTavrin::GetLastFrameIntensitiesFromCache(const CacheKey& key) {
    CEffectsLibCache<FlashInfo>* cache = InstanceCache(key);
    return cache != nullptr ? cache->UserData(kLastFrameSlot).m_Intensities : Intensities{};
}

Intensities CTavrin::GetLastGoodFrameIntensitiesFromCache(const CacheKey& key) {
    CEffectsLibCache<FlashInfo>* cache = InstanceCache(key);
    return cache != nullptr ? cache->UserData(kLastGoodFrameSlot).m_Intensities : Intensities{};
}

bool CTavrin::GetLastGoodFrameFromCache(const CacheKey& key, CFrame& frame) {
    return GetCache(key)->GetFrame(kLastGoodFrameSlot, frame);
}

void CTavrin::DropCache(const CacheKey& key) {
    if (CEffectsLibCache<FlashInfo>* cache = InstanceCache(key)) cache->Reset(kCacheAll);
}

void CTavrin::SaveCurrentPresetInCache(const CacheKey& key, IVideoHost* host) {
    CEffectsLibCache<FlashInfo>* cache = InstanceCache(key);
    if (cache == nullptr) return;
    cache->m_nParamCount = 0;
    if (host == nullptr) return;
    // One buffer for the whole walk, zeroed once: the comparison walk reads
    // the same way, so bytes a narrower type leaves alone match too.
    EffectParam value{};
    EffectParamSetup setup{};
    for (unsigned i = 0;; ++i) {
        if (!EnumParam(i, &setup)) {
            cache->m_nParamCount = i;
            return;
        }
        host->GetParam(static_cast<int>(i), &value, setup.nType);
        if (i < kCacheParamEntries) {
            cache->m_Params[i].Value = value;
            cache->m_Params[i].nType = static_cast<uint32_t>(setup.nType);
        }
    }
}

bool CTavrin::IsCurrentPresetDiffersWithStoredInCache(const CacheKey& key, IVideoHost* host) {
    CEffectsLibCache<FlashInfo>* cache = InstanceCache(key);
    if (cache == nullptr) return true;
    if (host == nullptr || cache->m_nParamCount == kCacheNoParams) return cache->m_nParamCount == kCacheNoParams;
    EffectParam value{};
    for (uint32_t i = 0; i < cache->m_nParamCount; ++i) {
        if (i >= kCacheParamEntries) return true;
        const CacheParam& stored = cache->m_Params[i];
        host->GetParam(static_cast<int>(i), &value, static_cast<int>(stored.nType));
        if (std::memcmp(&value, &stored.Value, sizeof(EffectParam)) != 0) return true;
    }
    return false;
}
