// The render path for hosts that can deliver any frame of the clip.
//
// When the current frame is bright, the path walks backwards and forwards
// through the clip until the brightness has settled in every band, turns the
// window into per-band brightness levels (relative steps in units of the
// threshold), flags the frames that rise above their surroundings, and
// replaces the current frame when it is among the brightest of its flagged
// run with the nearest frame outside the flash.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <vector>

#include "common/processor_copy.h"
#include "effect/render_settings.h"
#include "effect/tavrin.h"
#include "effect_limits.h"

namespace {

constexpr int kBands = 4;
constexpr int kSettledSteps = 4;    // a walk stops once every band has more stable steps than this
constexpr int kFollowDistance = 6;  // frames after a rise that may still count as part of it

// The walks reach no further than the longest flash the effect can replace,
// seen from either end (the most frames it replaces and the frames that may
// follow a rise, less the current one), plus the frame where the brightness
// drops and the stable steps that let a walk stop. Without this bound a clip
// whose brightness never settles (a strobe on a clip without end) would be
// walked to its ends.
static_assert(kTimeAccessReach == (effect::kMaxFramesLimit + kFollowDistance - 1) + 1 + (kSettledSteps + 1));

// One frame of the window: its intensities and levels per band. Levels are
// kept in 64 bits so that a threshold near zero (from a garbage parameter)
// cannot overflow them; for every sensible threshold they fit 32 bits.
struct WindowFrame {
    int nIndex;
    float fIntensity[kBands];
    int64_t nLevel[kBands];
};

// The level step between an earlier intensity x and a later one y: the
// relative change against the brighter of the two, in whole units of t.
struct Step {
    int64_t nUp;
    int64_t nDown;
    bool Stable() const { return nUp == nDown; }
};

Step LevelStep(float x, float y, float t) {
    const float up = (y - x) / (t * y);
    const float down = (x - y) / (t * x);
    // A negative or NaN quotient counts 0 (0 / 0 when both bands are dark).
    return Step{up > 0.0f ? effect::TruncateToInt(up) : 0, down > 0.0f ? effect::TruncateToInt(down) : 0};
}

// A neighbour whose bands cannot be compared: the host did not deliver it
// (-1 everywhere) or a band is NaN (a frame under four rows).
bool IsUnusable(const Intensities& bands) {
    for (float band : bands.m_fBands)
        if (!(band >= 0.0f)) return true;
    return false;
}

enum class Walk { Backward, Forward };

// The window frame for clip frame `index` with bands v, next to `nearer`,
// the window's end nearer the current frame. A usable frame takes its level
// step against prev, the last usable bands walked (steps run forward in
// time, so a backward walk goes from v to prev), and becomes the new prev;
// an unusable one repeats `nearer` and counts as a stable step.
WindowFrame NextWindowFrame(const WindowFrame& nearer, int index, const Intensities& v, Intensities& prev, Walk walk,
                            float t, int counters[kBands]) {
    WindowFrame added{index, {}, {}};
    const bool unusable = IsUnusable(v);
    for (int b = 0; b < kBands; ++b) {
        if (unusable) {
            added.fIntensity[b] = nearer.fIntensity[b];
            added.nLevel[b] = nearer.nLevel[b];
            ++counters[b];
            continue;
        }
        const Step step = walk == Walk::Backward ? LevelStep(v[b], prev[b], t) : LevelStep(prev[b], v[b], t);
        const int64_t rise = step.nUp - step.nDown;
        added.fIntensity[b] = v[b];
        added.nLevel[b] = walk == Walk::Backward ? nearer.nLevel[b] - rise : nearer.nLevel[b] + rise;
        counters[b] = step.Stable() ? counters[b] + 1 : 0;
    }
    if (!unusable) prev = v;
    return added;
}

bool AllSettled(const int counters[kBands]) {
    for (int b = 0; b < kBands; ++b)
        if (counters[b] <= kSettledSteps) return false;
    return true;
}

// (F(k) - F(base)) / F(k) > t, in float; NaN is never greater.
bool StaysAbove(float current, float base, float t) { return (current - base) / current > t; }

// Flags of one band over the window: a frame is flagged where its level
// rises above both the frame before it and the window's first level, or
// where it follows such a rise within 6 frames while staying brighter than
// the frame before the rise by more than t, and the same holds when the
// window is read backwards.
void FlagBand(const std::deque<WindowFrame>& window, int band, float t, std::vector<char>& flagged) {
    const int n = static_cast<int>(window.size());
    auto level = [&](int k) { return window[k].nLevel[band]; };
    auto intensity = [&](int k) { return window[k].fIntensity[band]; };
    std::vector<char> flag(n, 0), settled(n, 0);

    int base = -1;
    for (int k = 1; k < n; ++k) {
        if (level(k) > level(k - 1)) {
            if (level(k) > level(0)) {
                flag[k] = settled[k] = 1;
                if (base < 0) base = k - 1;
            }
        } else if (base >= 0) {
            if (StaysAbove(intensity(k), intensity(base), t) && k - base <= kFollowDistance)
                flag[k] = 1;
            else
                base = -1;
        }
    }

    base = -1;
    for (int k = n - 2; k >= 0; --k) {
        bool confirmed = false;
        if (level(k) > level(k + 1)) {
            if (level(k) > level(n - 1)) {
                confirmed = true;
                if (base < 0) base = k + 1;
            }
        } else if (base >= 0) {
            if (StaysAbove(intensity(k), intensity(base), t) && base - k <= kFollowDistance)
                confirmed = true;
            else
                base = -1;
        }
        if (!settled[k]) {
            flag[k] = flag[k] && confirmed;
            settled[k] = 1;
        }
    }

    for (int k = 0; k < n; ++k)
        if (flag[k] && settled[k]) flagged[k] = 1;
}

float WindowSum(const WindowFrame& frame) {
    Intensities bands;
    for (int b = 0; b < kBands; ++b) bands[b] = frame.fIntensity[b];
    return effect::BandSum(bands);
}

}  // namespace

bool CTavrin::RenderUsingTimeAccess(IVideoHost* host, FrameParams* source, FrameParams* /*auxiliary*/,
                                    FrameParams* destination, RenderInfo* info) {
    const effect::RenderSettings settings = effect::ReadRenderSettings(*host);
    const float t = settings.fThreshold;
    const int c = effect::CurrentFrameIndex(*info);
    const int frameCount = effect::ClipFrameCount(*info);

    CFrame sourceFrame, destinationFrame;
    sourceFrame.Init(source);
    destinationFrame.Init(destination);
    // The output is the source unless the frame is replaced: it is copied
    // now, in the measure's pass over the source, and a replacement or a
    // mark goes over it below.
    const Intensities current = GetAverageIntensityAndCopy(c, sourceFrame, destinationFrame);
    // An index at the very end of int has no neighbour to walk to.
    if (!effect::IsBright(current) || c == INT_MIN || c == INT_MAX) return true;

    std::deque<WindowFrame> window;
    {
        WindowFrame seed{c, {}, {}};
        for (int b = 0; b < kBands; ++b) seed.fIntensity[b] = current[b];
        window.push_back(seed);
    }

    // Backward walk: each step runs from the new, earlier frame to the one
    // nearer the current frame. Bounds in 64 bits: c may lie near either end
    // of int.
    {
        Intensities prev = current;
        int counters[kBands] = {0, 0, 0, 0};
        const int64_t first = std::max<int64_t>(0, int64_t{c} - kTimeAccessReach);
        for (int64_t i = int64_t{c} - 1; i >= first; --i) {
            const int index = static_cast<int>(i);
            const Intensities v = GetAverageIntensity(index, host, info, sourceFrame);
            window.push_front(NextWindowFrame(window.front(), index, v, prev, Walk::Backward, t, counters));
            if (AllSettled(counters)) break;
        }
    }

    // Forward walk: each step runs from the frame nearer the current frame
    // to the new, later one.
    {
        Intensities prev = current;
        int counters[kBands] = {0, 0, 0, 0};
        const int64_t last = std::min<int64_t>(int64_t{frameCount} - 1, int64_t{c} + kTimeAccessReach);
        for (int64_t j = int64_t{c} + 1; j <= last; ++j) {
            const int index = static_cast<int>(j);
            const Intensities v = GetAverageIntensity(index, host, info, sourceFrame);
            window.push_back(NextWindowFrame(window.back(), index, v, prev, Walk::Forward, t, counters));
            if (AllSettled(counters)) break;
        }
    }

    const int lo = window.front().nIndex;
    const int hi = window.back().nIndex;
    const int n = static_cast<int>(window.size());
    std::vector<char> flagged(n, 0);
    for (int b = 0; b < kBands; ++b) FlagBand(window, b, t, flagged);
    auto is_flagged = [&](int frame) { return flagged[frame - lo] != 0; };

    if (!is_flagged(c)) return true;

    // The run of flagged frames around c, bounded by unflagged frames on
    // both sides; a run that reaches the window's or the clip's end is kept.
    int start = 0;
    bool startFound = false;
    for (int f = c - 1; f >= 0 && f >= lo; --f) {
        if (!is_flagged(f)) {
            start = f + 1;
            startFound = true;
            break;
        }
    }
    int end = 0;
    bool endFound = false;
    for (int f = c + 1; f <= hi && f < frameCount; ++f) {
        if (!is_flagged(f)) {
            end = f - 1;
            endFound = true;
            break;
        }
    }
    if (!startFound || !endFound) return true;

    // Choose the m brightest frames of the run; equal sums go to the earlier.
    const int runLength = end - start + 1;
    std::vector<float> sums(runLength);
    for (int f = start; f <= end; ++f) sums[f - start] = WindowSum(window[f - lo]);
    std::vector<char> chosen(runLength, 0);
    const int toChoose = std::min(settings.nMaxFrames, runLength);
    for (int picked = 0; picked < toChoose; ++picked) {
        int best = -1;
        for (int k = 0; k < runLength; ++k) {
            if (chosen[k]) continue;
            if (best < 0 || sums[k] > sums[best]) best = k;
        }
        chosen[best] = 1;
    }

    if (!chosen[c - start]) {
        if (settings.bTestMode) MarkFlashedFrame(destinationFrame, kMarkKept);
        return true;
    }

    // The replacement: the nearest unchosen frame, on the dimmer side when
    // both sides offer one, else the unflagged frame just outside the run.
    int replacement = c;
    for (int d = 1;; ++d) {
        if (c - d < start) {
            replacement = std::max(start - 1, 0);
            break;
        }
        if (c + d > end) {
            replacement = std::min(end + 1, frameCount - 1);
            break;
        }
        const bool leftFree = !chosen[c - d - start];
        const bool rightFree = !chosen[c + d - start];
        if (leftFree && rightFree) {
            replacement = sums[c + d - start] < sums[c - d - start] ? c + d : c - d;
            break;
        }
        if (leftFree) {
            replacement = c - d;
            break;
        }
        if (rightFree) {
            replacement = c + d;
            break;
        }
    }
    replacement = std::max(0, std::min(replacement, frameCount - 1));

    CFrame replacementFrame;
    void* handle = GetFrameLike(replacement, sourceFrame, replacementFrame, host, info);
    if (handle == nullptr) return true;
    if (settings.bTestMode) {
        MarkFlashedFrame(destinationFrame, kMarkReplaced);
    } else {
        Processors::CCopy().Process(&replacementFrame, &destinationFrame);
    }
    FrameParams params = replacementFrame.GetFrameParams();
    host->ReleaseFrame(handle, &params);
    return true;
}
