// Whole-frame and single-channel copies between frames.
#pragma once

#include "common/frame.h"

namespace Processors {

// Copies the common top-left region of two frames, row by row in memory
// order. The destination receives the source's row bytes as they are.
class CCopy {
public:
    // How the destination is written. Streaming suits a destination read
    // only much later, such as a cached frame: its stores bypass the caches,
    // so they neither read it in first nor evict the frames being worked
    // on. Formats, sizes, results and bytes written are the same either way.
    enum class Stores { Cached, Streaming };

    explicit CCopy(Stores stores = Stores::Cached) : m_Stores(stores) {}
    bool Process(CFrame* source, CFrame* destination);

private:
    Stores m_Stores;
};

// Copies one channel between a four-channel frame and a one-channel frame,
// or between two four-channel frames; other channels are left alone.
class CCopyPlane {
public:
    bool Process(CFrame* source, CFrame* destination, int sourceChannel, int destinationChannel);
};

}  // namespace Processors
