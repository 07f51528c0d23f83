// Start-up step of the bundle: the effect's process-wide pools.
#pragma once

namespace effect {

// Creates the frame-cache pool, the intensity memo and their lock, empty.
void CreateEffectPools();

}  // namespace effect
