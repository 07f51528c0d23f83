// The render path for hosts that deliver one frame per call. Each frame is
// judged against the last frame and the last good frame of the same effect
// id, field and host instance: a frame that brightens sharply against the
// last frame, or continues such a brightening, is replaced by the last good
// frame within the "Max Frames" distance; a bright frame that passes
// through becomes the new last good frame.
#include <cstdint>
#include <cstdlib>

#include "common/processor_copy.h"
#include "effect/render_settings.h"
#include "effect/tavrin.h"

namespace {

constexpr int64_t kRunReach = 6;  // frames after the last good frame a run may continue

// Some band with (a_b - b_b) / divisor_b > t; NaN quotients never count.
bool AnyBandAbove(const Intensities& a, const Intensities& b, const Intensities& divisor, float t) {
    for (int band = 0; band < 4; ++band)
        if ((a[band] - b[band]) / divisor[band] > t) return true;
    return false;
}

}  // namespace

CTavrin::CacheKey CTavrin::CurrentCacheKey(const RenderInfo& info) {
    const int32_t field = info.sField;
    m_lField.store(field, std::memory_order_relaxed);
    return CacheKey{GetId(), field};
}

bool CTavrin::RenderUsingCache(IVideoHost* host, FrameParams* source, FrameParams* /*auxiliary*/,
                               FrameParams* destination, RenderInfo* info) {
    const CacheKey key = CurrentCacheKey(*info);
    // Renders of one effect id and field word run one at a time from here to
    // the end, whatever their host instance; declared first, left last.
    effect::CacheUsageScope usage(*this, key, host);

    MemoryAllocator allocator(host);
    const effect::RenderSettings settings = effect::ReadRenderSettings(*host);
    const float t = settings.fThreshold;

    CFrame sourceFrame, destinationFrame;
    sourceFrame.Init(source);
    destinationFrame.Init(destination);
    const int idx = effect::CurrentFrameIndex(*info);
    int64_t lastIdx = GetLastFrameIndexFromCache(key);
    int64_t lastGood = GetLastGoodFrameIndexFromCache(key);

    // The output is the source unless the frame is replaced: it is copied
    // now, in the measure's pass over the source, and a replacement or a
    // mark goes over it below. When the last frame became the last good one,
    // this one most likely will too: its picture is then also written in
    // that pass, into a spare that becomes the last good picture if it does.
    CFrame* spare = lastIdx >= 0 && lastIdx == lastGood ? PrepareLastGoodPicture(key, sourceFrame) : nullptr;
    bool spareFilled = false;
    const Intensities current = GetAverageIntensityAndCopy(idx, sourceFrame, destinationFrame, spare, &spareFilled);

    // Start afresh on the first frame, after a parameter change, when the
    // renders are not consecutive, or when the index went back before the
    // last good frame. The parameters are compared on every other frame.
    const bool reset = idx == 0 || IsCurrentPresetDiffersWithStoredInCache(key, host) || lastIdx < 0 ||
                       (lastIdx != idx - int64_t{1} && lastIdx != idx) || (lastGood >= 0 && idx < lastGood);
    if (reset) {
        // The last good frame's picture is left alone: a reset frame is never
        // replaced, so this render ends by storing it as the last good frame
        // (bright) or by emptying the cache (dark), and a picture written
        // here would never be read.
        SaveLastFrameToCache(key, sourceFrame, idx, current);
        SaveLastGoodRecordToCache(key, idx, current);
        SaveCurrentPresetInCache(key, host);
        lastIdx = lastGood = idx;
    }

    const Intensities last = GetLastFrameIntensitiesFromCache(key);
    const Intensities lastGoodBands = GetLastGoodFrameIntensitiesFromCache(key);

    const bool bright = effect::IsBright(current);
    bool rise = false, drop = false, close = false;
    if (bright) {
        rise = AnyBandAbove(current, last, current, t);
        if (!rise) drop = AnyBandAbove(last, current, last, t);
        close = !AnyBandAbove(current, lastGoodBands, current, t);
    }

    SaveLastFrameToCache(key, sourceFrame, idx, current);

    const bool inRun = lastIdx != lastGood;
    const bool replace = rise || (!drop && inRun && !close && idx - lastGood <= kRunReach);

    if (replace) {
        if (lastGood >= 0 && std::llabs(lastGood - idx) <= settings.nMaxFrames) {
            CFrame stored;
            stored.Init(sourceFrame.m_nWidth, sourceFrame.m_nHeight, sourceFrame.m_nDepth, &allocator,
                        sourceFrame.m_pfPixelFormat, sourceFrame.m_bFlipped);
            // Without a usable picture of the last good frame the source stays.
            if (GetLastGoodFrameFromCache(key, stored)) {
                if (settings.bTestMode)
                    MarkFlashedFrame(destinationFrame, kMarkReplaced);
                else
                    Processors::CCopy().Process(&stored, &destinationFrame);
            }
        } else if (settings.bTestMode) {
            MarkFlashedFrame(destinationFrame, kMarkKept);
        }
    } else if (bright) {
        if (spareFilled)
            CommitLastGoodPicture(key, sourceFrame, idx, current);
        else
            SaveLastGoodFrameToCache(key, sourceFrame, idx, current);
    } else {
        DropCache(key);
    }
    return true;
}
