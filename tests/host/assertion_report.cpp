/*
 * One call against the bundle's frame processor, which is released before the call's result is
 * returned.
 */
#include "assertion_report.h"

#include <vector>

namespace host {

bool BlendIntoABrokenFrame(IEffectLibrary* library) {
    IFrameProcessor* processor = library->GetFrameProcessor();
    if (processor == nullptr) return false;
    std::vector<unsigned char> top(4 * 4 * 4, 0x80), bottom(4 * 4 * 4, 0x40), out(4 * 4 * 4, 0);
    FrameParams t{top.data(), 4, 4, 16, 4, 0, 0, PixelFormat_BGRA8, false};
    FrameParams b{bottom.data(), 4, 4, 16, 4, 0, 0, PixelFormat_BGRA8, false};
    // Only the output differs from the inputs: its fifth field is 0 where theirs is 4, which the
    // header calls the depth.
    FrameParams o{out.data(), 4, 4, 16, 0, 0, 0, PixelFormat_BGRA8, false};
    const bool done = processor->AlphaBlend(&o, &t, &b, false);
    processor->Release();
    return done;
}

}  // namespace host
