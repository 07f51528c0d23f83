// Limits of the effect that a host adapter can rely on. Standard headers only.
#pragma once

// How far around the current frame a render on a time-access host may ask
// for frames: every frame it requests with GetFrame (the neighbours it
// measures and the frame it takes as the replacement) lies within
// kTimeAccessReach frames before or after the frame being rendered. A host
// that buffers frames for the effect needs the window of
// 2 * kTimeAccessReach + 1 frames around the current one, and no more.
//
// The reach covers the longest flash the effect can replace, seen from
// either end: at most 10 replaced frames ("Max Frames" at its maximum) plus
// the 6 frames after a rise that still count as part of it, so up to 15
// frames beyond the current one, then the frame where the brightness drops
// and the 5 stable steps after it that let a walk stop. Brightness that has
// not settled by then is no flash the effect could replace; the walks stop
// there, and a flagged run that reaches the edge of that window is kept.
inline constexpr int kTimeAccessReach = 21;
