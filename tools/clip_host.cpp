#include "clip_host.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <vector>

namespace tool {

namespace {

// What GetFrame handed out, checked when it comes back.
struct Handle {
    int index;
    unsigned char* buffer;
};

}  // namespace

// The host's IMemoryAllocator. A render that replaces a frame allocates a
// picture and frees it again before it returns; serving those from a few
// mapped buffers kept for reuse, rather than from the heap, keeps the
// process from holding on to freed frames and never clears a picture that
// is about to be overwritten.
class ClipHost::PicturePool : public IMemoryAllocator {
public:
    HRESULT QueryInterface(const _GUID& iid, void** out) override {
        return host::QueryOwnInterface<IMemoryAllocator>(this, IID_MemoryAllocator, iid, out);
    }
    // The pool belongs to the host; the counts only check the traffic.
    unsigned long AddRef() override { return static_cast<unsigned long>(++m_nReferences); }
    unsigned long Release() override { return static_cast<unsigned long>(--m_nReferences); }
    void Gap_IMemoryAllocator_1() override {}
    void Gap_IMemoryAllocator_2() override {}

    int AllocatePicture(unsigned char** buffer, int width, int height, int depth, int* byteSpan) override {
        if (buffer == nullptr || byteSpan == nullptr) return 0;
        *buffer = nullptr;
        if (width <= 0 || height <= 0 || depth <= 0 || width > INT_MAX / depth) return 0;
        const int span = width * depth;  // packed rows
        const size_t size = static_cast<size_t>(span) * static_cast<size_t>(height);
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto idle = std::find_if(m_Idle.begin(), m_Idle.end(), [&](const PixelBuffer& p) { return p.Size() == size; });
        try {
            PixelBuffer picture = idle != m_Idle.end() ? std::move(*idle) : PixelBuffer(size);
            if (idle != m_Idle.end()) m_Idle.erase(idle);
            unsigned char* bytes = picture.Bytes();
            m_InUse.emplace(bytes, std::move(picture));
            *buffer = bytes;
        } catch (const std::bad_alloc&) {
            return 0;
        }
        *byteSpan = span;
        return 1;
    }

    void FreePicture(unsigned char* buffer) override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = m_InUse.find(buffer);
        if (found == m_InUse.end()) {
            ++m_nUnknownFrees;
            return;
        }
        m_Idle.push_back(std::move(found->second));
        m_InUse.erase(found);
        // One render at a time needs one picture; a few more cover
        // concurrent renders without keeping every picture ever allocated.
        if (m_Idle.size() > kIdleKept) m_Idle.erase(m_Idle.begin());
    }

    void Problems(std::string& problems) const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_InUse.empty()) problems += std::to_string(m_InUse.size()) + " pictures not freed; ";
        if (m_nUnknownFrees != 0) problems += std::to_string(m_nUnknownFrees) + " unknown picture frees; ";
        if (m_nReferences != 0) problems += "allocator references unbalanced; ";
    }

private:
    static constexpr size_t kIdleKept = 2;

    std::atomic<long> m_nReferences{0};
    mutable std::mutex m_Mutex;  // guards everything below
    std::map<unsigned char*, PixelBuffer> m_InUse;
    std::vector<PixelBuffer> m_Idle;
    long m_nUnknownFrees = 0;
};

ClipHost::ClipHost(bool timeAccess, ClipSource& source)
    : FakeHost(timeAccess, 1), m_Source(source), m_pPool(std::make_unique<PicturePool>()) {}

ClipHost::~ClipHost() = default;

HRESULT ClipHost::QueryInterface(const _GUID& iid, void** out) {
    if (out != nullptr && IsEqualGUID(iid, IID_MemoryAllocator)) return m_pPool->QueryInterface(iid, out);
    return FakeHost::QueryInterface(iid, out);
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
    m_pPool->Problems(problems);
    if (m_nOutstanding != 0) problems += std::to_string(m_nOutstanding) + " frames not released; ";
    if (m_nMismatched != 0) problems += std::to_string(m_nMismatched) + " releases with another buffer; ";
    if (m_nMissed != 0) problems += std::to_string(m_nMissed) + " frames of the clip asked for while not held; ";
    if (why != nullptr) *why = problems;
    return problems.empty();
}

}  // namespace tool
