// The frame-processing service handed to the host: picture operations on the
// host's own buffers.
#pragma once

#include "common/com_object.h"
#include "common/frame.h"
#include "effect_interfaces.h"

// Each operation wraps the host's descriptors in short-lived local CFrames, so nothing carries
// over between calls apart from the reference count.
class FrameProcessor final : public IFrameProcessor {
public:
    FrameProcessor() = default;
    ~FrameProcessor() override;
    FrameProcessor(const FrameProcessor&) = delete;
    FrameProcessor& operator=(const FrameProcessor&) = delete;

    // Answers IUnknown and the frame processor interface with the same pointer.
    HRESULT QueryInterface(const _GUID& iid, void** out) override;
    unsigned long AddRef() override;
    unsigned long Release() override;

    // Reads and writes both pictures as 8-bit B,G,R,A, whatever format they declare.
    bool Copy(FrameParams* source, FrameParams* destination) override;
    // Mode 0 is nearest, 1 linear, 2 cubic and any other linear. A negative row step is refused
    // with nothing written.
    bool Resize(FrameParams* source, FrameParams* destination, int mode) override;
    bool ReverseChannels(FrameParams* source, FrameParams* destination) override;
    bool YUY2ToRGBA(FrameParams* source, FrameParams* destination, unsigned char alpha,
                    IMemoryAllocator* allocator) override;
    bool RGBAToYUY2(FrameParams* source, FrameParams* destination, IMemoryAllocator* allocator) override;
    bool SetChannelValue(FrameParams* frame, unsigned channel, unsigned value) override;
    bool AlphaBlend(FrameParams* output, FrameParams* top, FrameParams* bottom, bool premultiplied) override;
    bool SwapChannels(FrameParams* frame, unsigned int* order) override;
    bool AlphaPremul(FrameParams* frame) override;
    bool AppleR4FLToARGB32(FrameParams* source, FrameParams* destination) override;
    bool ARGB32ToAppleR4FL(FrameParams* source, FrameParams* destination) override;
    // Writes the source's rows bottom to top into the destination, over the smaller height and row
    // width. Overlapping pictures are copied aside first.
    bool FlipFrame(FrameParams* source, FrameParams* destination) override;
    bool FlipFrame(FrameParams* frame) override;
    bool CopyChannel(FrameParams* source, FrameParams* destination, int sourceChannel, int destinationChannel) override;
    bool InvertChannel(FrameParams* frame, int channel) override;
    bool SqrInPlace(FrameParams* frame) override;
    bool SqrtInPlace(FrameParams* frame) override;
    bool ThresholdLTInPlace(FrameParams* frame, const float* thresholds) override;
    // The crop rectangle is inclusive and clipped to the destination's size. Only the four-channel
    // 8-bit and float formats are scaled.
    bool ResizeCrop(FrameParams* source, tagRECT* crop, FrameParams* destination, int mode) override;

private:
    qx::RefCount m_RefCount;
    CFrame m_Frame;  // kept empty; no operation uses it
};
