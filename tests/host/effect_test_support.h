// What the host tests of the effect share: the bundle loaded once per test
// process, fresh effect ids (the effect's memo and caches are keyed by id
// and outlive every instance), a reference band measure written straight
// from the effect's documented formula, and readers for the test-mode cross.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fake_host.h"
#include "host_image.h"
#include "plugin.h"

namespace host {

#ifdef TAVRIN_BUNDLE_DIR
// The bundle of this build, loaded on first use and kept to the end of the
// process; Library() is null when it cannot be loaded.
inline Plugin& TestPlugin() {
    static Plugin* plugin = [] {
        auto* p = new Plugin;
        p->Load(TAVRIN_BUNDLE_DIR);
        return p;
    }();
    return *plugin;
}
#endif

// An id no other render of this process has used.
inline unsigned NewEffectId() {
    static std::atomic<unsigned> next{0x1000};
    return next++;
}

using Bands = std::array<float, 4>;

// The four band intensities by the literal per-pixel formula: 8-bit luma
// (76 R + 149 G + 30 B) >> 8, per-row weights in double, normalisers
// 1.5 w q (outer bands) and 2 w q (inner bands), then / 255.0f; float frames
// (R 0.298 + G 0.586) + B 0.113 without the division. Rows in memory order.
Bands ReferenceBands(const Image& image);

// ((b0 + b1) + b2) + b3 > 0.09f in single precision; NaN is not bright.
bool ReferenceBright(const Bands& bands);

// The threshold for a sensitivity value and the replacement limit for a
// max-frames value, mapped in single precision.
float ReferenceThreshold(float sensitivity);
int ReferenceMaxFrames(float value);

// True when some band b has (c_b - l_b) / c_b > t (the rise test).
bool ReferenceRise(const Bands& current, const Bands& last, float t);

enum class Mark { None, Red, Blue, Other };
// Which cross, if any, `output` shows over `source`: judged at pixels of the
// two diagonals of a square frame, where the line colour is laid on fully.
Mark MarkOf(const Image& output, const Image& source);

// A clip of uniform grey frames, frame i with 8-bit luma luma[i] and its
// index in alpha.
std::vector<Image> GreyClip(const std::vector<int>& luma, int width = 16, int height = 16,
                            PixelFormat format = PixelFormat_BGRA8);

}  // namespace host
