// Operations on the alpha channel of four-channel frames: premultiplying
// the colour by alpha, compositing one picture over another, and fading.
#pragma once

#include "common/frame.h"
#include "common/sample_layouts.h"
#include "effect_interfaces.h"

namespace Processors {

class CAlphaPremul {
public:
    // Each colour sample of the source times its alpha, into the
    // destination over the common size (in place when both are one frame);
    // the destination's alpha is not written. 8-bit: c * a / 255, the
    // remainder dropped.
    bool Process(CFrame& source, CFrame& destination);
    // 8-bit A,R,G,B rows; steps in bytes, taken in whole 4-byte pixels.
    bool Process(VideoSampleSwapped* source, VideoSampleSwapped* destination, unsigned width, unsigned height,
                 int sourceStep, int destinationStep);
};

// Composites top over bottom into output (the over operator), for straight
// or premultiplied alpha; the formulas are those of imaging/alpha.h, and the
// output colour of a straight blend comes out premultiplied.
class CAlphaBlend {
public:
    // Over the smallest width and height of the three; the bottom and
    // output pictures are taken to be in the top picture's format. A
    // picture with 0 bytes per pixel is reported as a broken invariant
    // before the blend refuses it.
    bool Process(const FrameParams& top, const FrameParams& bottom, FrameParams& output, bool premultiplied);
    bool Process(CFrame* top, CFrame* bottom, CFrame* output, bool premultiplied);
    // One sample layout; steps in pixels.
    bool Process(VideoSampleFloat* top, VideoSampleFloat* bottom, VideoSampleFloat* output, unsigned width,
                 unsigned height, bool premultiplied, int topStep, int bottomStep, int outputStep);
    bool Process(VideoSampleSwappedFloat* top, VideoSampleSwappedFloat* bottom, VideoSampleSwappedFloat* output,
                 unsigned width, unsigned height, bool premultiplied, int topStep, int bottomStep, int outputStep);
    bool Process(VideoSampleSwapped* top, VideoSampleSwapped* bottom, VideoSampleSwapped* output, unsigned width,
                 unsigned height, bool premultiplied, int topStep, int bottomStep, int outputStep);
};

// Scales alpha by a fade level and writes the colour premultiplied by the
// faded alpha, over the common size. 8-bit frames keep their alpha at level
// 256 (the arithmetic is in 256ths), float frames at level 255.
class CAlphaFade {
public:
    bool Process(CFrame* source, CFrame* destination, int level);
};

}  // namespace Processors
