// A host adapter in miniature: IVideoHost serving a clip held in memory,
// with or without time access, its IMemoryAllocator and IVideoHostGL, the
// effect's three parameter values per frame, and a counter for every call so
// tests can check that every frame handed out came back and every picture
// allocated was freed.
//
// One FakeHost renders on one thread at a time (the frame being rendered is
// a member); many hosts may run on many threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "effect_interfaces.h"
#include "host_image.h"

namespace host {

// The effect's parameters as fractions 0..1, as the host hands them out.
struct ParamValues {
    float sensitivity = 0.7f;
    float maxFrames = 0.2f;
    bool testMode = false;
    bool operator==(const ParamValues&) const = default;
};

// A RenderInfo for frame `index` of a clip of `frameCount` frames.
RenderInfo MakeRenderInfo(int index, int frameCount, double frameRate = 25.0, int16_t field = 1,
                          bool indexValid = true);

// The frame index a RenderInfo denotes, as a host reads it.
int FrameIndexOf(const RenderInfo& info);

// QueryInterface of a host-side object that answers to IUnknown and to its
// one interface `own`, AddRef-ing what it hands out.
template <class Interface>
HRESULT QueryOwnInterface(Interface* self, const _GUID& own, const _GUID& iid, void** out) {
    if (out == nullptr) return E_FAIL;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, own)) {
        *out = self;
        self->AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

struct HostCounters {
    std::atomic<long> queryInterface{0}, addRef{0}, release{0}, gapCalls{0};
    std::atomic<long> getParam{0}, getHostInfo{0};
    std::atomic<long> getFrame{0}, getFrameNull{0}, getFrameDirtyRequest{0};
    std::atomic<long> releaseFrame{0}, releaseUnknown{0}, releaseMismatch{0};
    std::atomic<long> allocatePicture{0}, allocateFailed{0}, freePicture{0}, freeUnknown{0};
    std::atomic<long> allocatorAddRef{0}, allocatorRelease{0};
    std::atomic<long> glInfo{0}, glString{0}, glAddRef{0}, glRelease{0};
};

class FakeHost : public IVideoHost {
public:
    explicit FakeHost(bool timeAccess = true, uint32_t instanceId = 1);
    ~FakeHost() override;
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // --- set-up ----------------------------------------------------------
    void SetClip(std::vector<Image> frames);
    // Several hosts may serve one clip (read-only) without copies.
    void SetSharedClip(std::shared_ptr<std::vector<Image>> frames) { m_pClip = std::move(frames); }
    std::vector<Image>& Clip() { return *m_pClip; }
    int FrameCount() const { return static_cast<int>(m_pClip->size()); }

    void SetTimeAccess(bool timeAccess) { m_bTimeAccess = timeAccess; }
    void SetInstanceId(uint32_t id) { m_nInstanceId = id; }
    void SetDefaultParams(const ParamValues& values);
    void SetParamsFrom(int frame, const ParamValues& values);  // from `frame` on, until the next entry
    void SetUnwrittenParam(int index, bool unwritten = true);  // GetParam leaves the value untouched
    void SetNullFrame(int frame, bool null = true);            // GetFrame answers null for it
    // A host that delivers something other than what was asked: `tamper`
    // may change the frame GetFrame hands out (size, format, orientation,
    // buffer) before it goes to the effect; ReleaseFrame then expects the
    // buffer as altered.
    void SetDeliveryTamper(std::function<void(int index, FrameParams& served)> tamper);
    void SetOfferAllocator(bool offer) { m_bOfferAllocator = offer; }
    void SetAllocatorFails(bool fails) { m_bAllocatorFails = fails; }
    void SetOfferGL(bool offer) { m_bOfferGL = offer; }

    // The frame being rendered; GetParam answers with its values.
    void SetCurrentFrame(int frame) { m_nCurrentFrame = frame; }
    ParamValues ParamsAt(int frame) const;

    // Renders clip frame `frame` into `destination` the way a host does:
    // current frame set, source described from the clip, RenderInfo built
    // with MakeRenderInfo over the whole clip.
    bool Render(IVideoEffect* effect, int frame, Image& destination, int16_t field = 1);
    // Fresh destination of the source's geometry and format, rendered into.
    Image RenderCopy(IVideoEffect* effect, int frame, int16_t field = 1);

    // --- observations ----------------------------------------------------
    HostCounters& Counters() { return m_Counters; }
    std::vector<int> FetchedFrames() const;  // indexes asked of GetFrame, in order
    void ClearFetchLog();
    RenderInfo LastWanted() const;     // the last RenderInfo given to GetFrame
    FrameParams LastRequest() const;   // the FrameParams as GetFrame received it
    long OutstandingFrames() const;    // handed out, not yet released
    long OutstandingPictures() const;  // allocated, not yet freed
    long ExtraReferences() const;      // AddRef minus Release on the host itself
    // Everything handed out came back and nothing was released twice or unknown.
    bool Balanced(std::string* why = nullptr) const;

    // --- IUnknown ----------------------------------------------------------
    HRESULT QueryInterface(const _GUID& iid, void** out) override;
    unsigned long AddRef() override;
    unsigned long Release() override;

    // --- IVideoHost --------------------------------------------------------
    int GetParam(int index, EffectParam* value, int type) override;
    void Gap_IVideoHost_1() override;
    void* GetFrame(RenderInfo* wanted, FrameParams* frame) override;
    int ReleaseFrame(void* handle, FrameParams* frame) override;
    void Gap_IVideoHost_2() override;
    HostInfo GetHostInfo() override;

private:
    class Allocator;
    class HostGL;
    struct FrameHandle;

    std::shared_ptr<std::vector<Image>> m_pClip = std::make_shared<std::vector<Image>>();
    std::atomic<bool> m_bTimeAccess;
    std::atomic<uint32_t> m_nInstanceId;
    std::atomic<int> m_nCurrentFrame{0};
    std::atomic<bool> m_bOfferAllocator{true};
    std::atomic<bool> m_bAllocatorFails{false};
    std::atomic<bool> m_bOfferGL{true};

    mutable std::mutex m_Mutex;  // guards everything below
    ParamValues m_DefaultParams;
    std::map<int, ParamValues> m_ParamsFrom;
    std::set<int> m_UnwrittenParams;
    std::set<int> m_NullFrames;
    std::function<void(int, FrameParams&)> m_Tamper;
    std::vector<int> m_FetchLog;
    RenderInfo m_LastWanted{};
    FrameParams m_LastRequest{};
    std::set<FrameHandle*> m_Handles;
    std::map<unsigned char*, size_t> m_Pictures;

    HostCounters m_Counters;
    Allocator* m_pAllocator;
    HostGL* m_pGL;

    friend class Allocator;
    friend class HostGL;
};

}  // namespace host
