// The reference host's IVideoHost: the fake host's parameters and host
// information, with frames served from a ClipSource instead of a clip held
// whole in memory. Frames are handed out in the clip's own format only, and
// pictures the effect allocates come from a small pool of reused buffers.
#pragma once

#include <memory>
#include <string>

#include "clip_source.h"
#include "fake_host.h"

namespace tool {

class ClipHost : public host::FakeHost {
public:
    ClipHost(bool timeAccess, ClipSource& source);
    ~ClipHost() override;

    HRESULT QueryInterface(const _GUID& iid, void** out) override;
    void* GetFrame(RenderInfo* wanted, FrameParams* frame) override;
    int ReleaseFrame(void* handle, FrameParams* frame) override;

    // Every frame handed out came back, as handed out, every picture
    // allocated was freed, and every frame of the clip asked for was held.
    bool Balanced(std::string* why) const;

private:
    class PicturePool;

    ClipSource& m_Source;
    std::unique_ptr<PicturePool> m_pPool;
    long m_nOutstanding = 0;
    long m_nMismatched = 0;
    long m_nMissed = 0;
};

}  // namespace tool
