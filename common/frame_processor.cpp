#include "common/frame_processor.h"

FrameProcessor::~FrameProcessor() { m_Frame.Clear(); }

HRESULT FrameProcessor::QueryInterface(const _GUID& iid, void** out) {
    IFrameProcessor* self = this;
    return qx::QueryInterfaceFrom(*self, iid, out, {{&IID_IUnknown, self}, {&IID_FrameProcessor, self}});
}

unsigned long FrameProcessor::AddRef() { return m_RefCount.Increment(); }

unsigned long FrameProcessor::Release() { return qx::ReleaseObject(this, m_RefCount); }

// The picture operations are not wired to the pixel operations yet: each
// answers false and leaves the host's buffers untouched.
bool FrameProcessor::Copy(FrameParams*, FrameParams*) { return false; }
bool FrameProcessor::Resize(FrameParams*, FrameParams*, int) { return false; }
bool FrameProcessor::ReverseChannels(FrameParams*, FrameParams*) { return false; }
bool FrameProcessor::YUY2ToRGBA(FrameParams*, FrameParams*, unsigned char, IMemoryAllocator*) { return false; }
bool FrameProcessor::RGBAToYUY2(FrameParams*, FrameParams*, IMemoryAllocator*) { return false; }
bool FrameProcessor::SetChannelValue(FrameParams*, unsigned, unsigned) { return false; }
bool FrameProcessor::AlphaBlend(FrameParams*, FrameParams*, FrameParams*, bool) { return false; }
bool FrameProcessor::SwapChannels(FrameParams*, unsigned int*) { return false; }
bool FrameProcessor::AlphaPremul(FrameParams*) { return false; }
bool FrameProcessor::AppleR4FLToARGB32(FrameParams*, FrameParams*) { return false; }
bool FrameProcessor::ARGB32ToAppleR4FL(FrameParams*, FrameParams*) { return false; }
bool FrameProcessor::FlipFrame(FrameParams*, FrameParams*) { return false; }
bool FrameProcessor::FlipFrame(FrameParams*) { return false; }
bool FrameProcessor::CopyChannel(FrameParams*, FrameParams*, int, int) { return false; }
bool FrameProcessor::InvertChannel(FrameParams*, int) { return false; }
bool FrameProcessor::SqrInPlace(FrameParams*) { return false; }
bool FrameProcessor::SqrtInPlace(FrameParams*) { return false; }
bool FrameProcessor::ThresholdLTInPlace(FrameParams*, const float*) { return false; }
bool FrameProcessor::ResizeCrop(FrameParams*, tagRECT*, FrameParams*, int) { return false; }
