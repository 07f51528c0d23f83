#include "fake_host.h"

#include <climits>
#include <cstring>
#include <sstream>

namespace host {

// The time follows from the index: frame 50 at 25.0 fps gives dTime 2.0, and 100 frames give
// dDuration 4.0.
RenderInfo MakeRenderInfo(int index, int frameCount, double frameRate, int16_t field, bool indexValid) {
    RenderInfo info{};
    info.nSize = sizeof(RenderInfo);
    info.dwFlags = indexValid ? kRenderInfoFrameIndexValid : 0;
    info.dTime = index / frameRate;
    info.dDuration = frameCount / frameRate;
    info.dFrameRate = frameRate;
    info.dReserved1 = 1.0;
    info.nFrameIndex = index;
    info.sField = field;
    info.dReserved2 = 1.0;
    return info;
}

// Without the valid flag the index is rebuilt from time with rounding: 1.98 s × 25 = 49.5, and
// adding 0.5 truncates to 50. A negative product truncates toward zero.
int FrameIndexOf(const RenderInfo& info) {
    if (info.dwFlags & kRenderInfoFrameIndexValid) return info.nFrameIndex;
    return static_cast<int>(info.dTime * info.dFrameRate + 0.5);
}

// One frame handed out by GetFrame: the clip's own buffer when the wanted
// format is the clip's, else a converted copy that lives until ReleaseFrame.
struct FakeHost::FrameHandle {
    int index = -1;
    unsigned char* buffer = nullptr;  // as served (the last row when bottom-up)
    // Kept so ReleaseFrame accepts either pointer: for a bottom-up frame of height 3 and step −16,
    // this is buffer − 32.
    unsigned char* lowest = nullptr;  // the row at the lowest address
    Image converted;
};

class FakeHost::Allocator : public IMemoryAllocator {
public:
    explicit Allocator(FakeHost& host) : m_Host(host) {}

    HRESULT QueryInterface(const _GUID& iid, void** out) override {
        return QueryOwnInterface<IMemoryAllocator>(this, IID_MemoryAllocator, iid, out);
    }
    // These counts only record traffic and never free anything; the FakeHost owns this object and
    // deletes it.
    unsigned long AddRef() override { return ++m_Host.m_Counters.allocatorAddRef; }
    unsigned long Release() override { return ++m_Host.m_Counters.allocatorRelease; }
    void Gap_IMemoryAllocator_1() override { ++m_Host.m_Counters.gapCalls; }
    void Gap_IMemoryAllocator_2() override { ++m_Host.m_Counters.gapCalls; }

    int AllocatePicture(unsigned char** buffer, int width, int height, int depth, int* byteSpan) override {
        ++m_Host.m_Counters.allocatePicture;
        // With null out-pointers nothing can be reported, so the call fails before anything is
        // counted as a failed allocation.
        if (buffer == nullptr || byteSpan == nullptr) return 0;
        *buffer = nullptr;
        // The buffer is already null here, so a refused request leaves the caller holding null.
        if (m_Host.m_bAllocatorFails || width <= 0 || height <= 0 || depth <= 0) {
            ++m_Host.m_Counters.allocateFailed;
            return 0;
        }
        // A row step of the host's own choosing: 16-byte multiples plus 16,
        // so callers cannot get away with assuming width x depth.
        const int span = (width * depth + 15) / 16 * 16 + 16;
        // Example: width 10 at depth 4 gives (40 + 15) / 16 × 16 + 16 = 64 bytes per row.
        const size_t size = static_cast<size_t>(span) * height;
        auto* memory = new unsigned char[size];
        // The recognisable fill lets tests see which bytes an effect never wrote.
        std::memset(memory, 0x5A, size);
        {
            std::lock_guard<std::mutex> lock(m_Host.m_Mutex);
            // Registration is what FreePicture and OutstandingPictures check against.
            m_Host.m_Pictures[memory] = size;
        }
        *buffer = memory;
        *byteSpan = span;
        return 1;
    }

    void FreePicture(unsigned char* buffer) override {
        ++m_Host.m_Counters.freePicture;
        {
            std::lock_guard<std::mutex> lock(m_Host.m_Mutex);
            // A pointer not on record is only counted, never deleted, so a double or foreign free
            // cannot corrupt the heap.
            if (m_Host.m_Pictures.erase(buffer) == 0) {
                ++m_Host.m_Counters.freeUnknown;
                return;
            }
        }
        delete[] buffer;
    }

private:
    FakeHost& m_Host;
};

class FakeHost::HostGL : public IVideoHostGL {
public:
    explicit HostGL(FakeHost& host) : m_Host(host) {}

    HRESULT QueryInterface(const _GUID& iid, void** out) override {
        return QueryOwnInterface<IVideoHostGL>(this, IID_VideoHostGL, iid, out);
    }
    unsigned long AddRef() override { return ++m_Host.m_Counters.glAddRef; }
    unsigned long Release() override { return ++m_Host.m_Counters.glRelease; }
    void Gap_IVideoHostGL_1() override { Gap(); }
    void Gap_IVideoHostGL_2() override { Gap(); }
    void Gap_IVideoHostGL_3() override { Gap(); }
    void Gap_IVideoHostGL_4() override { Gap(); }
    void Gap_IVideoHostGL_5() override { Gap(); }
    void Gap_IVideoHostGL_6() override { Gap(); }
    void Gap_IVideoHostGL_7() override { Gap(); }
    void Gap_IVideoHostGL_8() override { Gap(); }
    void Gap_IVideoHostGL_9() override { Gap(); }
    void Gap_IVideoHostGL_10() override { Gap(); }
    void Gap_IVideoHostGL_11() override { Gap(); }
    void Gap_IVideoHostGL_12() override { Gap(); }
    void Gap_IVideoHostGL_13() override { Gap(); }
    void Gap_IVideoHostGL_14() override { Gap(); }
    void Gap_IVideoHostGL_15() override { Gap(); }
    void Gap_IVideoHostGL_16() override { Gap(); }
    void Gap_IVideoHostGL_17() override { Gap(); }
    void Gap_IVideoHostGL_18() override { Gap(); }
    void Gap_IVideoHostGL_19() override { Gap(); }
    void Gap_IVideoHostGL_20() override { Gap(); }

    // The host renders nothing with OpenGL: the word at byte 4 is 0.
    bool GetEffectGLInfo(IVideoEffect*, void* info) override {
        ++m_Host.m_Counters.glInfo;
        if (info == nullptr) return false;
        // Twenty-four bytes of zeros, with no check of the caller's buffer size.
        std::memset(info, 0, 24);
        return true;
    }

    int GetGLInfoString(int id, char* buffer, int size) override {
        ++m_Host.m_Counters.glString;
        static const char kText[] = "FakeHost software renderer";
        // Only id 7 has text. A null buffer asks for the length (26), and size must exceed the
        // length so the terminator fits too; the return value is 1 on a copy, not a length.
        if (id != 7) return 0;
        const int length = static_cast<int>(sizeof(kText) - 1);
        if (buffer == nullptr) return length;
        if (size <= length) return 0;
        std::memcpy(buffer, kText, sizeof(kText));
        return 1;
    }

private:
    void Gap() { ++m_Host.m_Counters.gapCalls; }
    FakeHost& m_Host;
};

// Both helpers hold a reference back to this host, so they must not outlive it; the destructor
// deletes them.
FakeHost::FakeHost(bool timeAccess, uint32_t instanceId)
    : m_bTimeAccess(timeAccess),
      m_nInstanceId(instanceId),
      m_pAllocator(new Allocator(*this)),
      m_pGL(new HostGL(*this)) {}

FakeHost::~FakeHost() {
    // Frames and pictures the effect never gave back are freed here, so a failing test does not
    // leak.
    for (FrameHandle* handle : m_Handles) delete handle;
    for (auto& [memory, size] : m_Pictures) delete[] memory;
    delete m_pAllocator;
    delete m_pGL;
}

// Replaces any clip the host shared with others, without touching their copy.
void FakeHost::SetClip(std::vector<Image> frames) { m_pClip = std::make_shared<std::vector<Image>>(std::move(frames)); }

void FakeHost::SetDefaultParams(const ParamValues& values) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_DefaultParams = values;
}

void FakeHost::SetParamsFrom(int frame, const ParamValues& values) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ParamsFrom[frame] = values;
}

void FakeHost::SetUnwrittenParam(int index, bool unwritten) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (unwritten)
        m_UnwrittenParams.insert(index);
    else
        m_UnwrittenParams.erase(index);
}

void FakeHost::SetNullFrame(int frame, bool null) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (null)
        m_NullFrames.insert(frame);
    else
        m_NullFrames.erase(frame);
}

void FakeHost::SetDeliveryTamper(std::function<void(int, FrameParams&)> tamper) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Tamper = std::move(tamper);
}

// upper_bound finds the first entry after the frame, and its predecessor is the last one at or
// before it. With entries at 10 and 20, frame 15 gets entry 10 and frame 5 gets the defaults.
ParamValues FakeHost::ParamsAt(int frame) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_ParamsFrom.upper_bound(frame);
    if (it == m_ParamsFrom.begin()) return m_DefaultParams;
    return std::prev(it)->second;
}

bool FakeHost::Render(IVideoEffect* effect, int frame, Image& destination, int16_t field) {
    // This must come first, because the effect's GetParam calls during Render read
    // m_nCurrentFrame.
    SetCurrentFrame(frame);
    // at() throws for a frame outside the clip rather than reading past it. The auxiliary input is
    // the source described again.
    Image& source = m_pClip->at(static_cast<size_t>(frame));
    FrameParams src = source.Params();
    FrameParams aux = source.Params();
    FrameParams dst = destination.Params();
    RenderInfo info = MakeRenderInfo(frame, FrameCount(), 25.0, field);
    return effect->Render(this, &src, &aux, &dst, &info);
}

// Render's result is dropped; the destination is returned whether the effect succeeded or not.
Image FakeHost::RenderCopy(IVideoEffect* effect, int frame, int16_t field) {
    const Image& source = m_pClip->at(static_cast<size_t>(frame));
    Image destination(source.Width(), source.Height(), source.Format());
    Render(effect, frame, destination, field);
    return destination;
}

std::vector<int> FakeHost::FetchedFrames() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_FetchLog;
}

void FakeHost::ClearFetchLog() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_FetchLog.clear();
}

RenderInfo FakeHost::LastWanted() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_LastWanted;
}

FrameParams FakeHost::LastRequest() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_LastRequest;
}

long FakeHost::OutstandingFrames() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<long>(m_Handles.size());
}

long FakeHost::OutstandingPictures() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<long>(m_Pictures.size());
}

// Net references the effect still holds on the host. Zero means balanced.
long FakeHost::ExtraReferences() const { return m_Counters.addRef - m_Counters.release; }

// Each problem appends a clause, so an empty text means balanced, and why receives the full list.
bool FakeHost::Balanced(std::string* why) const {
    std::ostringstream text;
    if (OutstandingFrames() != 0) text << OutstandingFrames() << " frames not released; ";
    if (OutstandingPictures() != 0) text << OutstandingPictures() << " pictures not freed; ";
    if (m_Counters.releaseUnknown != 0) text << m_Counters.releaseUnknown << " unknown frame releases; ";
    if (m_Counters.releaseMismatch != 0) text << m_Counters.releaseMismatch << " releases with another buffer; ";
    if (m_Counters.freeUnknown != 0) text << m_Counters.freeUnknown << " unknown picture frees; ";
    if (m_Counters.getFrameDirtyRequest != 0) text << m_Counters.getFrameDirtyRequest << " dirty GetFrame requests; ";
    if (m_Counters.allocatorAddRef != m_Counters.allocatorRelease) text << "allocator references unbalanced; ";
    if (m_Counters.glAddRef != m_Counters.glRelease) text << "GL references unbalanced; ";
    if (why != nullptr) *why = text.str();
    return text.str().empty();
}

HRESULT FakeHost::QueryInterface(const _GUID& iid, void** out) {
    ++m_Counters.queryInterface;
    if (out == nullptr) return E_FAIL;
    *out = nullptr;
    // IUnknown is answered with the IVideoHost view and AddRef-ed like the other interfaces. The
    // allocator and GL interfaces are only offered while their flags allow it.
    if (IsEqualGUID(iid, IID_IUnknown)) {
        *out = static_cast<IVideoHost*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualGUID(iid, IID_MemoryAllocator) && m_bOfferAllocator) {
        *out = static_cast<IMemoryAllocator*>(m_pAllocator);
        m_pAllocator->AddRef();
        return S_OK;
    }
    if (IsEqualGUID(iid, IID_VideoHostGL) && m_bOfferGL) {
        *out = static_cast<IVideoHostGL*>(m_pGL);
        m_pGL->AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The host belongs to the test; counts only record the traffic.
unsigned long FakeHost::AddRef() { return static_cast<unsigned long>(1 + ++m_Counters.addRef - m_Counters.release); }
// The value returned is 1 plus the net count; the host is never deleted through Release.
unsigned long FakeHost::Release() { return static_cast<unsigned long>(1 + m_Counters.addRef - ++m_Counters.release); }

int FakeHost::GetParam(int index, EffectParam* value, int type) {
    ++m_Counters.getParam;
    if (value == nullptr) return 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // An unwritten index returns 0 before any field of value is touched.
        if (m_UnwrittenParams.count(index) != 0) return 0;
    }
    // Called with the lock released, since ParamsAt locks the same non-recursive mutex.
    const ParamValues values = ParamsAt(m_nCurrentFrame);
    switch (index) {
        case 0:
        case 1: {
            const float v = index == 0 ? values.sensitivity : values.maxFrames;
            if (type == ParamType_Float) {
                value->fValue = v;
            } else if (type == ParamType_Bool) {
                value->bValue = v != 0.0f;
            } else {
                return 0;  // types the parameter does not have leave the value alone
            }
            return 1;
        }
        case 2:
            if (type == ParamType_Bool) {
                // Only the first byte is written for a boolean, leaving the rest of the union as
                // the caller left it.
                reinterpret_cast<unsigned char*>(value)[0] = values.testMode ? 1 : 0;
            } else if (type == ParamType_Float) {
                value->fValue = values.testMode ? 1.0f : 0.0f;
            } else {
                return 0;
            }
            return 1;
        default:
            return 0;
    }
}

void FakeHost::Gap_IVideoHost_1() { ++m_Counters.gapCalls; }
void FakeHost::Gap_IVideoHost_2() { ++m_Counters.gapCalls; }

void* FakeHost::GetFrame(RenderInfo* wanted, FrameParams* frame) {
    ++m_Counters.getFrame;
    if (wanted == nullptr || frame == nullptr) {
        ++m_Counters.getFrameNull;
        return nullptr;
    }
    const int index = FrameIndexOf(*wanted);
    const PixelFormat format = frame->pfPixelFormat;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The index and the request are logged before any refusal, so tests also see frames that
        // were asked for and refused.
        m_FetchLog.push_back(index);
        m_LastWanted = *wanted;
        m_LastRequest = *frame;
        // The caller is expected to pass an empty descriptor; any preset field is counted as a
        // dirty request, but the call goes on.
        if (frame->pBuffer != nullptr || frame->nWidth != 0 || frame->nHeight != 0 || frame->nByteSpan != 0)
            ++m_Counters.getFrameDirtyRequest;
        if (m_NullFrames.count(index) != 0 || index < 0 || index >= FrameCount()) {
            ++m_Counters.getFrameNull;
            return nullptr;
        }
    }
    Image& clipFrame = (*m_pClip)[static_cast<size_t>(index)];
    auto* handle = new FrameHandle;
    handle->index = index;
    FrameParams served{};
    // The clip's own buffer is served when the format matches. The four convertible formats get a
    // copy owned by the handle, and any other format is refused, with the handle freed.
    if (format == clipFrame.Format()) {
        served = clipFrame.Params();
    } else if (format == PixelFormat_BGRA8 || format == PixelFormat_ARGB8 || format == PixelFormat_BGRA32f ||
               format == PixelFormat_ARGB32f) {
        handle->converted = clipFrame.ConvertedTo(format);
        served = handle->converted.Params();
    } else {
        delete handle;
        ++m_Counters.getFrameNull;
        return nullptr;
    }
    std::function<void(int, FrameParams&)> tamper;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The function is copied under the lock and called outside it, so a tamper function may
        // call the host's locking setters without deadlocking.
        tamper = m_Tamper;
    }
    if (tamper) tamper(index, served);
    handle->buffer = served.pBuffer;
    // A negative step puts row height − 1 at the lowest address. INT_MIN is excluded and the
    // pointer left as served.
    handle->lowest = served.nByteSpan < 0 && served.nByteSpan != INT_MIN && served.pBuffer != nullptr
                         ? served.pBuffer + static_cast<ptrdiff_t>(served.nHeight - 1) * served.nByteSpan
                         : served.pBuffer;
    *frame = served;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A handle counts as outstanding only once it is registered here, after the frame has been
    // written to the caller.
    m_Handles.insert(handle);
    return handle;
}

int FakeHost::ReleaseFrame(void* handle, FrameParams* frame) {
    ++m_Counters.releaseFrame;
    auto* known = static_cast<FrameHandle*>(handle);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // An unknown or repeated handle is counted and answered with 0, without deleting it.
        if (m_Handles.erase(known) == 0) {
            ++m_Counters.releaseUnknown;
            return 0;
        }
    }
    // The frame handed back must be the one handed out (wrapped, then described again).
    if (frame == nullptr || (frame->pBuffer != known->buffer && frame->pBuffer != known->lowest))
        ++m_Counters.releaseMismatch;
    // A mismatching descriptor is only counted: the handle is still freed and the release reports
    // success.
    delete known;
    return 1;
}

HostInfo FakeHost::GetHostInfo() {
    ++m_Counters.getHostInfo;
    HostInfo info{};
    info.pHostName = "FakeHost";
    info.pHelpFile = "";
    // The time-access capability follows the flag, which tests may change between calls.
    info.dwCaps = m_bTimeAccess ? kHostCapsTimeAccess : 0;
    info.dwInstanceID = m_nInstanceId;
    return info;
}

}  // namespace host
