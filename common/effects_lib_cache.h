// Frame caches for effects that see one frame per render and must remember
// earlier ones themselves.
//
// CEffectsLibCache<T> holds a fixed number of slots, each an owned copy of a
// frame plus one record T, and room for a stored set of parameter values.
// CEffectsLibCacheMT<T> keeps one such cache per key (the host instance),
// creates it on first use and drops it after 10000 ms without use; its
// critical region is held by the owner across a whole render.
//
// T must be default-constructible and copy-assignable; its default value
// marks a slot without data.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/frame.h"
#include "common/processor_copy.h"
#include "effect_interfaces.h"
#include "platform/clock.h"
#include "platform/critical_region.h"

// One stored parameter value with its type code. An entry of type
// ParamType_Unset whose 64 bits are all set is unset.
struct CacheParam {
    EffectParam Value;
    uint32_t nType;
};
static_assert(sizeof(CacheParam) == 12);

inline constexpr unsigned kCacheParamEntries = 100;
inline constexpr unsigned kCacheAll = 0xFFFFFFFFu;       // Reset(kCacheAll) empties every slot
inline constexpr uint32_t kCacheNoParams = 0xFFFFFFFFu;  // m_nParamCount: nothing stored
inline constexpr uint32_t kCacheExpiryMilliseconds = 10000;

namespace qx {
// The cache's time source: milliseconds of the replaceable monotonic clock,
// cut to 32 bits. Differences are taken modulo 2^32, so the wrap-around
// after about 49.7 days does no harm.
inline uint32_t CacheMilliseconds() { return static_cast<uint32_t>(platform::MonotonicMilliseconds()); }
}  // namespace qx

template <class T>
class CEffectsLibCache {
public:
    explicit CEffectsLibCache(unsigned capacity)
        : m_pFrames(nullptr), m_pUserData(nullptr), m_nCapacity(0), m_nParamCount(kCacheNoParams), m_Params() {
        if (capacity != 0) {
            m_pFrames = new CFrame[capacity];
            m_pUserData = new T[capacity]();
            m_nCapacity = capacity;
            Reset(kCacheAll);
        }
    }
    virtual ~CEffectsLibCache() { Release(); }
    CEffectsLibCache(const CEffectsLibCache&) = delete;
    CEffectsLibCache& operator=(const CEffectsLibCache&) = delete;

    // Slot i's frame, or the shared empty frame when the cache has no
    // storage or i is out of range. Callers must not write the shared one.
    CFrame& GetFrame(unsigned i) { return InRange(i) ? m_pFrames[i] : NullFrame(); }

    // Slot i's record, or the shared default record on the same conditions.
    T& UserData(unsigned i) { return InRange(i) ? m_pUserData[i] : NullUserData(); }

    // Empties slot i; kCacheAll empties every slot and marks every parameter
    // entry unset (the count is left alone).
    void Reset(unsigned i) {
        if (!HasStorage()) return;
        if (i == kCacheAll) {
            for (unsigned s = 0; s < m_nCapacity; ++s) EmptySlot(s);
            for (CacheParam& entry : m_Params) {
                entry.Value.dwRaw[0] = 0xFFFFFFFFu;
                entry.Value.dwRaw[1] = 0xFFFFFFFFu;
                entry.nType = ParamType_Unset;
            }
        } else if (i < m_nCapacity) {
            EmptySlot(i);
        }
    }

    // Stores a copy of `frame` and of `*data` (when not null) in slot i. A
    // frame without buffer empties the slot. The slot's picture is reused
    // when it matches the frame's width, height, depth and format, and
    // reallocated otherwise; when that allocation or the copy fails the slot
    // keeps no picture and its record stays as it was.
    void SetFrame(CFrame& frame, unsigned i, T* data) {
        if (!InRange(i)) return;
        if (frame.m_pBuffer == nullptr) {
            EmptySlot(i);
            return;
        }
        CFrame* prepared = PreparePicture(i, frame);
        if (prepared == nullptr) return;
        CFrame& slot = *prepared;
        // The slot is read only on a later render, if at all: streamed, its
        // writes leave the frames of this render in the caches. A refused
        // copy leaves the slot without a picture, as a failed allocation
        // does, so stale or unwritten pixels never pass for this frame.
        if (!Processors::CCopy(Processors::CCopy::Stores::Streaming).Process(&frame, &slot)) {
            slot.Clear();
            return;
        }
        slot.m_bFlipped = frame.m_bFlipped;  // rows are copied in memory order
        if (data != nullptr) m_pUserData[i] = *data;
    }

    // Slot i's picture made ready to receive a copy of `frame`, as SetFrame
    // makes it: kept when it matches the frame's width, height, depth and
    // format, allocated anew otherwise. Null when the allocation fails (the
    // slot then keeps no picture), without storage or for i out of range.
    // The record is left alone.
    CFrame* PreparePicture(unsigned i, const CFrame& frame) {
        if (!InRange(i)) return nullptr;
        CFrame& slot = m_pFrames[i];
        const bool reusable = slot.m_pBuffer != nullptr && slot.m_nWidth == frame.m_nWidth &&
                              slot.m_nHeight == frame.m_nHeight && slot.m_nDepth == frame.m_nDepth &&
                              slot.m_pfPixelFormat == frame.m_pfPixelFormat;
        if (!reusable) {
            slot.Clear();
            if (!slot.Init(frame.m_nWidth, frame.m_nHeight, frame.m_nDepth, nullptr, frame.m_pfPixelFormat,
                           frame.m_bFlipped)) {
                slot.Clear();
                return nullptr;
            }
        }
        return &slot;
    }

    // Exchanges the pictures of slots a and b; the records stay where they are.
    void SwapPictures(unsigned a, unsigned b) {
        if (!InRange(a) || !InRange(b)) return;
        CFrame& x = m_pFrames[a];
        CFrame& y = m_pFrames[b];
        std::swap(x.m_pBuffer, y.m_pBuffer);
        std::swap(x.m_nWidth, y.m_nWidth);
        std::swap(x.m_nHeight, y.m_nHeight);
        std::swap(x.m_nByteSpan, y.m_nByteSpan);
        std::swap(x.m_nPixelSpan, y.m_nPixelSpan);
        std::swap(x.m_nDepth, y.m_nDepth);
        std::swap(x.m_bLocalAlloc, y.m_bLocalAlloc);
        std::swap(x.m_bFlipped, y.m_bFlipped);
        std::swap(x.m_pfPixelFormat, y.m_pfPixelFormat);
        std::swap(x.m_pMemoryAllocator, y.m_pMemoryAllocator);
    }

    // Frees the storage for good.
    void Release() {
        if (HasStorage()) {
            for (unsigned s = 0; s < m_nCapacity; ++s) m_pFrames[s].Clear();
        }
        delete[] m_pFrames;
        delete[] m_pUserData;
        m_pFrames = nullptr;
        m_pUserData = nullptr;
        m_nCapacity = 0;
    }

    bool HasStorage() const { return m_pFrames != nullptr && m_pUserData != nullptr && m_nCapacity != 0; }

    static CFrame& NullFrame() {
        static CFrame s_NullFrame;
        return s_NullFrame;
    }
    static T& NullUserData() {
        static T s_NullUserData{};
        return s_NullUserData;
    }

    CFrame* m_pFrames;
    T* m_pUserData;
    uint32_t m_nCapacity;
    uint32_t m_nParamCount;  // kCacheNoParams until the owner stores a set
    CacheParam m_Params[kCacheParamEntries];

private:
    bool InRange(unsigned i) const { return HasStorage() && i < m_nCapacity; }
    void EmptySlot(unsigned i) {
        m_pFrames[i].Clear();
        m_pUserData[i] = T();
    }
};

// One entry of CEffectsLibCacheMT's list.
template <class T>
struct CacheInfo {
    CEffectsLibCache<T>* pCache;  // owned by the wrapper; null for "none"
    uint32_t nKey;
    uint32_t nLastUse;  // CacheMilliseconds() of the last use
};

template <class T>
class CEffectsLibCacheMT {
public:
    explicit CEffectsLibCacheMT(unsigned capacity) : m_nKey(0), m_nCapacity(capacity) {}
    virtual ~CEffectsLibCacheMT() { Release(); }
    CEffectsLibCacheMT(const CEffectsLibCacheMT&) = delete;
    CEffectsLibCacheMT& operator=(const CEffectsLibCacheMT&) = delete;

    // Everything below but Release must run while the caller holds
    // m_criticalRegion.

    // The cache of the current key m_nKey (not of the calling thread),
    // refreshed; a new one when `create` is set; else an entry with a null
    // cache. Caches idle for more than 10000 ms are dropped first. The
    // returned copy carries the time of the previous use.
    CacheInfo<T> GetCacheForCurrentThread(bool create) {
        FreeExpiredCaches();
        for (CacheInfo<T>& entry : m_Caches) {
            if (entry.nKey == m_nKey) {
                const CacheInfo<T> found = entry;
                entry.nLastUse = qx::CacheMilliseconds();
                return found;
            }
        }
        if (!create) return CacheInfo<T>{nullptr, 0, 0};
        const CacheInfo<T> created = CreateNewCache(m_nKey);
        m_Caches.push_back(created);
        return created;
    }

    // A new cache of m_nCapacity slots for `key`, stamped now; not listed.
    CacheInfo<T> CreateNewCache(unsigned key) {
        return CacheInfo<T>{new CEffectsLibCache<T>(m_nCapacity), key, qx::CacheMilliseconds()};
    }

    // Deletes every cache unused for more than 10000 ms; exactly 10000 keeps it.
    void FreeExpiredCaches() {
        for (std::size_t i = m_Caches.size(); i-- > 0;) {
            const uint32_t idle = qx::CacheMilliseconds() - m_Caches[i].nLastUse;
            if (idle > kCacheExpiryMilliseconds && m_Caches[i].pCache != nullptr) {
                delete m_Caches[i].pCache;
                m_Caches.erase(m_Caches.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

    // Copies slot i of the current key's cache into `frame`, which must hold
    // a buffer laid out as the slot's picture: the same width, height, bytes
    // per pixel, format and orientation. False otherwise, with `frame` left
    // as it was: a picture of another layout would reach the frame
    // misread, partly unwritten or upside down.
    bool GetFrame(unsigned i, CFrame& frame) {
        if (frame.m_pBuffer == nullptr) return false;
        const CacheInfo<T> info = GetCacheForCurrentThread(true);
        if (info.pCache == nullptr) return false;
        CFrame& slot = info.pCache->GetFrame(i);
        if (slot.m_pBuffer == nullptr || slot.m_nWidth != frame.m_nWidth || slot.m_nHeight != frame.m_nHeight ||
            slot.m_nDepth != frame.m_nDepth || slot.m_pfPixelFormat != frame.m_pfPixelFormat ||
            slot.m_bFlipped != frame.m_bFlipped)
            return false;
        // A copy refused for pixels too small for the slot's format leaves
        // the frame as it was, which must not pass for the cached picture.
        return Processors::CCopy().Process(&slot, &frame);
    }

    // Deletes every cache; caches created afterwards have no storage.
    void Release() {
        platform::CriticalRegionLock lock(m_criticalRegion);
        for (CacheInfo<T>& entry : m_Caches) delete entry.pCache;
        m_Caches.clear();
        m_nCapacity = 0;
    }

    uint32_t m_nKey;
    uint32_t m_nCapacity;
    platform::CriticalRegion m_criticalRegion;
    std::vector<CacheInfo<T>> m_Caches;
};
