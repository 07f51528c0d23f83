/*
 * Allocates and frees pictures through the host's IMemoryAllocator when the video host supplied
 * one, otherwise through the imaging library's allocators. A picture must be freed while the same
 * allocator is held as when it was allocated, since FreePicture picks its path the same way.
 */
#include "common/memory_allocator.h"

#include "imaging/picture.h"

// The pointer starts null because setVideoHost releases any non-null allocator it holds.
MemoryAllocator::MemoryAllocator(IVideoHost* host) : m_pAllocator(nullptr) { setVideoHost(host); }

MemoryAllocator::~MemoryAllocator() {
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void MemoryAllocator::setVideoHost(IVideoHost* host) {
    if (m_pAllocator != nullptr) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (host == nullptr) return;
    void* allocator = nullptr;
    // The reference QueryInterface returns is the one kept, and it is released later.
    host->QueryInterface(IID_MemoryAllocator, &allocator);  // no interface leaves it null
    m_pAllocator = static_cast<IMemoryAllocator*>(allocator);
}

bool MemoryAllocator::AllocatePicture(unsigned char** buffer, int width, int height, int depth, int* byteSpan) {
    if (buffer == nullptr || byteSpan == nullptr || width <= 0 || height <= 0 || depth <= 0) return false;
    *buffer = nullptr;
    if (m_pAllocator != nullptr) {
        m_pAllocator->AllocatePicture(buffer, width, height, depth, byteSpan);
        // The host's result is judged only by whether it wrote a buffer.
        return *buffer != nullptr;
    }
    // Local pictures take 1 to 4 bytes per pixel as 8-bit channels, or 16 as four float channels.
    switch (depth) {
        case 1:
            *buffer = imaging::Malloc8uC1(width, height, byteSpan);
            break;
        case 2:
            *buffer = imaging::Malloc8uC2(width, height, byteSpan);
            break;
        case 3:
            *buffer = imaging::Malloc8uC3(width, height, byteSpan);
            break;
        case 4:
            *buffer = imaging::Malloc8uC4(width, height, byteSpan);
            break;
        case 16:
            *buffer = reinterpret_cast<unsigned char*>(imaging::Malloc32fC4(width, height, byteSpan));
            break;
        default:
            break;  // no local picture type has this many bytes per pixel
    }
    return *buffer != nullptr;
}

void MemoryAllocator::FreePicture(unsigned char* buffer) {
    if (buffer == nullptr) return;
    if (m_pAllocator != nullptr)
        m_pAllocator->FreePicture(buffer);
    else
        imaging::FreePicture(buffer);
}
