// How a host meets the bundle's own alert without a file or a panel: a
// frame-processor call with an output frame of depth 0 breaks an invariant
// the bundle checks, so it reports an assertion (printed on standard output,
// then an alert that waits for the person) and refuses the call.
#pragma once

#include "effect_interfaces.h"

namespace host {

// AlphaBlend of two 4x4 frames into an output frame of depth 0; returns once
// the assertion's alert was answered (or given its headless answer). Whether
// the blend was done: false, as the bundle refuses such a frame.
bool BlendIntoABrokenFrame(IEffectLibrary* library);

}  // namespace host
