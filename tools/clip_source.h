// Where the reference host's frames come from, each held only while the
// effect can still ask for it: a clip in memory (the demo clip, a PNG
// folder), a raw 8-bit B,G,R,A file mapped into memory, or a raw stream
// (a pipe) read as the render advances.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect_interfaces.h"
#include "host_image.h"

namespace tool {

// How far around the frame being rendered the effect may ask for frames.
struct Reach {
    int behind = 0;
    int ahead = 0;
};

class ClipSource {
public:
    virtual ~ClipSource() = default;

    // Makes `current` the frame being rendered: frames further behind it
    // than the reach are let go (the kept frame excepted) and frames up to
    // the reach ahead of it are read. False on a read error (see Error()).
    virtual bool Advance(int current) = 0;
    // Frame `index` while it is held: 8-bit B,G,R,A, rows top-down.
    virtual bool Frame(int index, FrameParams& frame) = 0;
    // The effect handed frame `index` back; it stays held.
    virtual void Returned(int /*index*/) {}
    // The frames of the clip; -1 while the end of a stream is not read yet.
    virtual int Count() const = 0;
    // The indexes held now, in increasing order.
    virtual std::vector<int> Held() const = 0;
    // Holds frame `index` beyond the reach until another frame is kept
    // (-1: none), so the host can still compare an output with it.
    virtual void Keep(int index) = 0;

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    const std::string& Error() const { return m_Error; }

protected:
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::string m_Error;
};

// Every frame held from the start.
std::unique_ptr<ClipSource> MemoryClip(std::vector<host::Image> frames);

// Raw frames of width x height from descriptor `fd`, from its current
// position on: mapped when it is a regular file, read as the render
// advances otherwise. Null with `error` set when the clip is empty or a
// regular file ends inside a frame.
std::unique_ptr<ClipSource> OpenRawClip(int fd, int width, int height, Reach reach, std::string& error);

// An 8-bit B,G,R,A picture with packed rows whose pixels are not set
// until written.
class PixelBuffer {
public:
    PixelBuffer(int width, int height);
    // `bytes` of memory only: Params() describes no picture.
    explicit PixelBuffer(size_t bytes);
    PixelBuffer(PixelBuffer&& other) noexcept;
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    ~PixelBuffer();

    FrameParams Params() const { return m_Params; }
    uint8_t* Bytes() const { return m_pBytes; }
    size_t Size() const { return m_nSize; }

private:
    uint8_t* m_pBytes = nullptr;
    size_t m_nSize = 0;
    size_t m_nMapped = 0;
    FrameParams m_Params{};
};

// Pixels of two 8-bit four-channel frames of one size equal, row by row.
bool SamePixels(const FrameParams& a, const FrameParams& b);

}  // namespace tool
