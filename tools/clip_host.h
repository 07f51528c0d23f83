// The reference host's IVideoHost: the fake host's parameters and host
// information, with frames served from a ClipSource instead of a clip held
// whole in memory. Frames are handed out in the clip's own format only.
#pragma once

#include <string>

#include "clip_source.h"
#include "fake_host.h"

namespace tool {

class ClipHost : public host::FakeHost {
public:
    ClipHost(bool timeAccess, ClipSource& source);

    void* GetFrame(RenderInfo* wanted, FrameParams* frame) override;
    int ReleaseFrame(void* handle, FrameParams* frame) override;

    // Every frame handed out came back, as handed out, and every frame of
    // the clip asked for was held.
    bool Balanced(std::string* why) const;

private:
    ClipSource& m_Source;
    long m_nOutstanding = 0;
    long m_nMismatched = 0;
    long m_nMissed = 0;
};

}  // namespace tool
