// Picture allocation: through the host's IMemoryAllocator when the host
// offers one, otherwise locally with rows aligned for the imaging kernels.
#pragma once

#include "effect_interfaces.h"

class MemoryAllocator {
public:
    explicit MemoryAllocator(IVideoHost* host = nullptr);
    virtual ~MemoryAllocator();
    MemoryAllocator(const MemoryAllocator&) = delete;
    MemoryAllocator& operator=(const MemoryAllocator&) = delete;

    // Releases the held host allocator, then asks `host` (when not null) for
    // its IMemoryAllocator and keeps whatever comes back.
    void setVideoHost(IVideoHost* host);

    // False, writing nothing, for null out-pointers or a non-positive size.
    // Otherwise `*buffer` is the new picture (null on failure) and `*byteSpan`
    // its row step; true when a buffer was obtained.
    bool AllocatePicture(unsigned char** buffer, int width, int height, int depth, int* byteSpan);

    // Frees a picture from AllocatePicture: through the host allocator when
    // one is held, otherwise the local free.
    void FreePicture(unsigned char* buffer);

    IMemoryAllocator* m_pAllocator;  // one reference held; null when none
};
