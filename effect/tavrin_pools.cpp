// The effect's process-wide pools. Defined together so that they are torn
// down at unload in the reverse order of their creation: the lock, the
// intensity memo, then the frame caches.
#include "effect/effect_pools.h"
#include "effect/tavrin.h"

constinit effect::LoadTimeObject<CTavrin::FrameCachesPool> CTavrin::m_FrameCachesPool;
constinit effect::LoadTimeObject<CTavrin::FrameIntensitiesPool> CTavrin::m_FrameIntensitiesPool;
constinit effect::LoadTimeObject<std::mutex> CTavrin::m_PoolsLock;

void CTavrin::CreatePools() {
    m_FrameCachesPool.Create();
    m_FrameIntensitiesPool.Create();
    m_PoolsLock.Create();
}

namespace effect {

void CreateEffectPools() { CTavrin::CreatePools(); }

}  // namespace effect
