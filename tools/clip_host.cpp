#include "clip_host.h"

namespace tool {

namespace {

// What GetFrame handed out, checked when it comes back.
struct Handle {
    int index;
    unsigned char* buffer;
};

}  // namespace

ClipHost::ClipHost(bool timeAccess, ClipSource& source) : FakeHost(timeAccess, 1), m_Source(source) {
    // Without the host's allocator the effect allocates its own pictures,
    // which are not filled before use.
    SetOfferAllocator(false);
}

void* ClipHost::GetFrame(RenderInfo* wanted, FrameParams* frame) {
    if (wanted == nullptr || frame == nullptr || frame->pfPixelFormat != PixelFormat_BGRA8) return nullptr;
    const int index = host::FrameIndexOf(*wanted);
    FrameParams served{};
    if (!m_Source.Frame(index, served)) {
        // A frame of the clip that is not held: the window is too small.
        if (index >= 0 && (m_Source.Count() < 0 || index < m_Source.Count())) ++m_nMissed;
        return nullptr;
    }
    *frame = served;
    ++m_nOutstanding;
    return new Handle{index, served.pBuffer};
}

int ClipHost::ReleaseFrame(void* handle, FrameParams* frame) {
    if (handle == nullptr) return 0;
    auto* known = static_cast<Handle*>(handle);
    if (frame == nullptr || frame->pBuffer != known->buffer) ++m_nMismatched;
    m_Source.Returned(known->index);
    delete known;
    --m_nOutstanding;
    return 1;
}

bool ClipHost::Balanced(std::string* why) const {
    std::string problems;
    FakeHost::Balanced(&problems);
    if (m_nOutstanding != 0) problems += std::to_string(m_nOutstanding) + " frames not released; ";
    if (m_nMismatched != 0) problems += std::to_string(m_nMismatched) + " releases with another buffer; ";
    if (m_nMissed != 0) problems += std::to_string(m_nMissed) + " frames of the clip asked for while not held; ";
    if (why != nullptr) *why = problems;
    return problems.empty();
}

}  // namespace tool
