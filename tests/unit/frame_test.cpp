// CFrame's four Init forms, Clear and GetFrameParams, and MemoryAllocator
// bound to a counting host allocator or allocating locally.
#include "common/frame.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <vector>

namespace {

constexpr PixelFormat Format(int f) { return static_cast<PixelFormat>(f); }

// A host that hands out a counting IMemoryAllocator.
class CountingAllocator : public IMemoryAllocator {
public:
    // Leaves the out pointer untouched and offers nothing, since only the allocator's own methods
    // and counts matter here.
    HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
    // AddRef and Release count references so the test can check that MemoryAllocator balances the
    // reference it takes from the host's QueryInterface with exactly one Release.
    unsigned long AddRef() override { return ++refs; }
    unsigned long Release() override { return --refs; }
    void Gap_IMemoryAllocator_1() override {}
    void Gap_IMemoryAllocator_2() override {}
    // Returns 0 on success and 1 when fail is set; the row span is width * depth + 8, so 6 pixels
    // of depth 4 give 24 + 8 = 32, the span checked after Init.
    int AllocatePicture(unsigned char** buffer, int width, int height, int depth, int* byteSpan) override {
        ++allocations;
        if (fail) return 1;
        *byteSpan = width * depth + 8;
        auto* p = new unsigned char[static_cast<size_t>(*byteSpan) * height];
        // Every buffer handed out is recorded, so FreePicture can check it came from here and the
        // test can confirm at the end that none leaked.
        live.insert(p);
        *buffer = p;
        return 0;
    }
    void FreePicture(unsigned char* buffer) override {
        ++frees;
        // The erase finds nothing, and the assertion fails, on a second free or on a pointer this
        // allocator never handed out.
        ASSERT_EQ(live.erase(buffer), 1u);
        delete[] buffer;
    }
    int refs = 0, allocations = 0, frees = 0;
    bool fail = false;
    std::set<unsigned char*> live;
};

// Only QueryInterface matters: with an allocator it takes a reference and hands it out for
// IID_MemoryAllocator; without one it answers E_NOINTERFACE, which stands for a host that
// allocates nothing.
class FakeHost : public IVideoHost {
public:
    explicit FakeHost(IMemoryAllocator* allocator) : m_pAllocator(allocator) {}
    HRESULT QueryInterface(const _GUID& iid, void** out) override {
        if (IsEqualGUID(iid, IID_MemoryAllocator) && m_pAllocator != nullptr) {
            m_pAllocator->AddRef();
            *out = m_pAllocator;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    unsigned long AddRef() override { return 1; }
    unsigned long Release() override { return 1; }
    int GetParam(int, EffectParam*, int) override { return 0; }
    void Gap_IVideoHost_1() override {}
    void* GetFrame(RenderInfo*, FrameParams*) override { return nullptr; }
    int ReleaseFrame(void*, FrameParams*) override { return 0; }
    void Gap_IVideoHost_2() override {}
    HostInfo GetHostInfo() override { return {}; }

private:
    IMemoryAllocator* m_pAllocator;
};

// The state expected after Clear or a refused Init: every field zero, false or null, and the
// format is value 0.
void ExpectEmpty(const CFrame& f) {
    EXPECT_EQ(f.m_pBuffer, nullptr);
    EXPECT_EQ(f.m_nWidth, 0);
    EXPECT_EQ(f.m_nHeight, 0);
    EXPECT_EQ(f.m_nByteSpan, 0);
    EXPECT_EQ(f.m_nPixelSpan, 0);
    EXPECT_EQ(f.m_nDepth, 0);
    EXPECT_FALSE(f.m_bLocalAlloc);
    EXPECT_FALSE(f.m_bFlipped);
    EXPECT_EQ(f.m_pfPixelFormat, Format(0));
    EXPECT_EQ(f.m_pMemoryAllocator, nullptr);
}

TEST(Frame, WrapsBufferAndTurnsNegativeSpanIntoMemoryOrder) {
    std::vector<unsigned char> storage(160000);
    // 160000 bytes are 100 rows of 1600; 158400 = 99 × 1600 is the start of the last row in
    // memory, which a negative span names as row 0.
    unsigned char* last = storage.data() + 158400;  // the host's row 0 is the highest row
    CFrame f;
    ASSERT_TRUE(f.Init(last, 100, 100, -1600, 4, Format(0), false));
    // With span -1600 the pointer moves back 99 rows to the start of storage, the span is kept as
    // +1600 and the frame is marked flipped; the pixel span is 1600 / 4 = 400.
    EXPECT_EQ(f.m_pBuffer, storage.data());
    EXPECT_EQ(f.m_nByteSpan, 1600);
    EXPECT_EQ(f.m_nPixelSpan, 400);
    EXPECT_TRUE(f.m_bFlipped);
    EXPECT_FALSE(f.m_bLocalAlloc);

    ASSERT_TRUE(f.Init(storage.data(), 10, 3, 64, 16, Format(3), true));
    // The flipped flag given is kept, and the pixel span is 64 / 16 = 4.
    EXPECT_EQ(f.m_nPixelSpan, 4);
    EXPECT_TRUE(f.m_bFlipped);
    ASSERT_TRUE(f.Init(storage.data(), 10, 3, 64, 0, Format(0), false));  // depth 0: pixel span 0
    EXPECT_EQ(f.m_nPixelSpan, 0);

    // A row step of INT_MIN cannot be made positive in an int: refused, and
    // the frame is left empty. One more than that still wraps.
    EXPECT_FALSE(f.Init(storage.data(), 1, 1, INT_MIN, 4, Format(0), false));
    EXPECT_EQ(f.m_pBuffer, nullptr);
    EXPECT_EQ(f.m_nByteSpan, 0);
    EXPECT_FALSE(f.m_bFlipped);
    ASSERT_TRUE(f.Init(storage.data(), 1, 1, INT_MIN + 1, 4, Format(0), false));
    EXPECT_EQ(f.m_nByteSpan, INT_MAX);
    EXPECT_TRUE(f.m_bFlipped);
}

TEST(Frame, InitFromParamsAndBackAgain) {
    unsigned char pixels[64];
    // The reserved fields 7 and 9 go in but come back as 0 from GetFrameParams.
    const FrameParams in = {pixels, 4, 2, 32, 4, 7, 9, Format(1), true};
    CFrame f;
    ASSERT_TRUE(f.Init(&in));
    const FrameParams out = f.GetFrameParams();
    EXPECT_EQ(out.pBuffer, pixels);
    EXPECT_EQ(out.nWidth, 4);
    EXPECT_EQ(out.nHeight, 2);
    EXPECT_EQ(out.nByteSpan, 32);
    EXPECT_EQ(out.nDepth, 4);
    EXPECT_EQ(out.nReserved1, 0);
    EXPECT_EQ(out.nReserved2, 0);
    EXPECT_EQ(out.pfPixelFormat, Format(1));
    EXPECT_TRUE(out.bFlipped);

    // A null record on an owning frame frees its buffer and leaves it empty.
    ASSERT_TRUE(f.Init(8, 8, 4, nullptr, Format(0), false));
    // The cast selects the FrameParams form among the overloaded Init forms.
    EXPECT_FALSE(f.Init(static_cast<const FrameParams*>(nullptr)));
    ExpectEmpty(f);
}

TEST(Frame, InitFromBitmapHeader) {
    tagBITMAPINFOHEADER header{};
    header.biWidth = 20;
    // A negative height gives 50 rows marked flipped; 32 bits give depth 4, and the span is 20 × 4
    // = 80.
    header.biHeight = -50;
    header.biBitCount = 32;
    unsigned char pixels[4];
    CFrame f;
    ASSERT_TRUE(f.Init(&header, pixels));
    EXPECT_EQ(f.m_pBuffer, pixels);
    EXPECT_EQ(f.m_nHeight, 50);
    EXPECT_EQ(f.m_nDepth, 4);
    EXPECT_EQ(f.m_nByteSpan, 80);
    EXPECT_TRUE(f.m_bFlipped);
    EXPECT_EQ(f.m_pfPixelFormat, Format(0));

    header.biHeight = INT32_MIN;  // would not fit a row count
    EXPECT_FALSE(f.Init(&header, pixels));
    ExpectEmpty(f);
}

TEST(Frame, AllocatesLocallyWithAlignedRows) {
    struct Case {
        int width, depth, format, span, expectedFormat;
        bool ok;
    };
    // The span is width × depth rounded up to a multiple of 32: 40 gives 64, 9 gives 32, and 160
    // stays. Depth 1 gives format 6 whatever was asked, and depths 5, 8 and 0 or width 0 are
    // refused with span 0.
    const Case cases[] = {
        {10, 4, 0, 64, 0, true}, {8, 4, 1, 32, 1, true}, {10, 16, 3, 160, 3, true}, {3, 3, 0, 32, 0, true},
        {5, 1, 0, 32, 6, true},  {5, 4, 6, 32, 6, true}, {5, 5, 0, 0, 0, false},    {5, 8, 0, 0, 0, false},
        {5, 0, 0, 0, 0, false},  {0, 4, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x depth " << c.depth);
        CFrame f;
        EXPECT_EQ(f.Init(c.width, 3, c.depth, nullptr, Format(c.format), true), c.ok);
        EXPECT_EQ(f.m_pBuffer != nullptr, c.ok);
        EXPECT_EQ(f.m_nByteSpan, c.span);
        // For example, span 64 at depth 4 gives a pixel span of 16.
        EXPECT_EQ(f.m_nPixelSpan, c.depth != 0 ? c.span / c.depth : 0);
        EXPECT_EQ(f.m_pfPixelFormat, Format(c.expectedFormat));
        EXPECT_TRUE(f.m_bLocalAlloc);  // kept on failure too
        EXPECT_EQ(f.m_nWidth, c.width);
        // A refused frame passes this check too, since a null pointer is 0 modulo 32.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(f.m_pBuffer) % 32, 0u);
        if (c.ok) std::fill(f.m_pBuffer, f.m_pBuffer + c.span * 3, 0);  // ASan: the rows are ours
    }
}

TEST(Frame, HostAllocatorServesAndFreesExactlyOnce) {
    CountingAllocator host;
    FakeHost videoHost(&host);
    {
        // Binding to the host queries its allocator once, so the count goes from 0 to 1.
        MemoryAllocator allocator(&videoHost);
        EXPECT_EQ(allocator.m_pAllocator, &host);
        EXPECT_EQ(host.refs, 1);
        CFrame f;
        ASSERT_TRUE(f.Init(6, 2, 4, &allocator, Format(0), false));
        EXPECT_EQ(f.m_pMemoryAllocator, &allocator);
        EXPECT_EQ(f.m_nByteSpan, 32);
        EXPECT_EQ(host.allocations, 1);
        f.Clear();
        EXPECT_EQ(host.frees, 1);
        f.Clear();  // a second Clear does nothing
        EXPECT_EQ(host.frees, 1);

        ASSERT_TRUE(f.Init(6, 2, 4, &allocator, Format(0), false));
        // The second Init hands back the first buffer before taking a new one, so frees rises from
        // 1 to 2.
        ASSERT_TRUE(f.Init(6, 2, 4, &allocator, Format(0), false));  // re-Init frees the old buffer
        EXPECT_EQ(host.frees, 2);

        host.fail = true;
        // The failing Init still frees the buffer the frame held, which makes three frees, and
        // leaves no buffer.
        EXPECT_FALSE(f.Init(6, 2, 4, &allocator, Format(0), false));
        EXPECT_EQ(f.m_pBuffer, nullptr);
        EXPECT_EQ(host.frees, 3);
    }
    // Leaving the scope destroys the frame, which holds no buffer by then, and then the allocator,
    // which drops the one reference.
    EXPECT_EQ(host.refs, 0);  // the allocator released the host's
    EXPECT_TRUE(host.live.empty());

    // Rebinding releases the old host allocator; a host without one leaves
    // the allocator local.
    MemoryAllocator allocator(&videoHost);
    FakeHost bare(nullptr);
    // Rebinding to a host with no allocator releases the old reference and leaves the allocator
    // local.
    allocator.setVideoHost(&bare);
    EXPECT_EQ(host.refs, 0);
    EXPECT_EQ(allocator.m_pAllocator, nullptr);
}

TEST(Frame, WrappingFrameLeavesBufferAlone) {
    std::vector<unsigned char> pixels(64, 0x5A);
    {
        CFrame f;
        f.Init(pixels.data(), 4, 2, 32, 4, Format(0), false);
        f.Clear();
        ExpectEmpty(f);
        f.Init(pixels.data(), 4, 2, 32, 4, Format(0), false);
    }  // the destructor must not free what it does not own (ASan would report it)
    EXPECT_EQ(pixels[0], 0x5A);
}

TEST(Frame, AllocatePictureRefusesBadArguments) {
    MemoryAllocator local(nullptr);
    // Pointer 1 and span 77 are marks that show whether a refused call wrote its outputs.
    unsigned char* buffer = reinterpret_cast<unsigned char*>(1);
    int span = 77;
    EXPECT_FALSE(local.AllocatePicture(nullptr, 4, 4, 4, &span));
    EXPECT_FALSE(local.AllocatePicture(&buffer, 4, 4, 4, nullptr));
    EXPECT_FALSE(local.AllocatePicture(&buffer, -1, 4, 4, &span));
    EXPECT_FALSE(local.AllocatePicture(&buffer, 4, 0, 4, &span));
    EXPECT_EQ(buffer, reinterpret_cast<unsigned char*>(1));  // nothing written
    EXPECT_EQ(span, 77);
    // Depth 17 is refused too, but unlike the cases above, this call sets the buffer to null.
    EXPECT_FALSE(local.AllocatePicture(&buffer, 4, 4, 17, &span));
    EXPECT_EQ(buffer, nullptr);
}

}  // namespace
