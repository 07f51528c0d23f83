// Identifiers and the shared reference counting / interface lookup.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/com_object.h"
#include "common/dll_dependent_object.h"

namespace {

// The writes into bytes 20 and 23 lie past Data4, so equality must ignore them. The loop then
// flips the low bit of each of bytes 0 to 19 in turn, and every such change must break equality.
// Together these show that IsEqualGUID reads exactly the first twenty bytes.
TEST(Guid, ComparesOnTheFirstTwentyBytesOnly) {
    _GUID a = IID_EffectLibrary;
    _GUID b = IID_EffectLibrary;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&b);
    // Bytes 20 to 23 exist only because Data1 takes eight bytes here: 8 + 2 + 2 + 8 = 20 bytes of
    // fields, padded out to the next multiple of eight.
    bytes[20] = 0xAA;  // padding after Data4
    bytes[23] = 0x55;
    EXPECT_TRUE(IsEqualGUID(a, b));
    for (int i = 0; i < 20; ++i) {
        _GUID c = IID_EffectLibrary;
        reinterpret_cast<unsigned char*>(&c)[i] ^= 0x01;
        EXPECT_FALSE(IsEqualGUID(a, c)) << "byte " << i;
    }
}

// Comparing every pair of the thirteen identifiers proves they are all distinct: IsEqualGUID may
// be true only where both pointers name the same table entry.
TEST(Guid, TableValuesAndDistinctness) {
    const _GUID* all[] = {&IID_IUnknown,         &IID_EffectLibrary,  &IID_VideoEffect,     &IID_ParamToolTip,
                          &IID_EffectUniqueId,   &IID_FrameProcessor, &IID_PresetSaver,     &IID_IMultiLingual,
                          &IID_MemoryAllocator,  &IID_VideoHostGL,    &IID_ProductServices, &IID_ProductServicesGPU,
                          &IID_ProductStatistics};
    for (const _GUID* x : all)
        for (const _GUID* y : all) EXPECT_EQ(x == y, IsEqualGUID(*x, *y));
    // Data4 holds the last two groups byte by byte; Data1's upper half is 0.
    EXPECT_EQ(IID_IUnknown.Data4[0], 0xC0);
    EXPECT_EQ(IID_IUnknown.Data4[7], 0x46);
    // Data1 is compared with an unsigned long literal, so the check also depends on Data1 having
    // that width.
    EXPECT_EQ(IID_VideoHostGL.Data1, 0x3C31DE30ul);
    EXPECT_EQ(IID_PresetSaver.Data4[7], 0x8C);
}

// A two-view object built on the shared helpers.
class ITwo : public IUnknown {
public:
    // A second interface, also derived from IUnknown, so Sample ends up with two IUnknown base
    // subobjects. The casts below pick which one a caller gets.
    virtual int Two() = 0;
};
// Counts Sample destructor runs; the counting test resets it first so that it can see exactly one
// deletion.
int g_nDeleted = 0;
// Sample declares AddRef and Release once, and those serve as the final overriders for both bases.
// A call made through either view therefore reaches the single m_RefCount.
class Sample final : public IVideoEffect, public ITwo {
public:
    // On a match the table's pointer is written to out and the count goes up, as the test checks.
    // An entry with a null view is treated like an unknown identifier and gives E_NOINTERFACE with
    // out cleared. A null out gives E_FAIL with no count change.
    HRESULT QueryInterface(const _GUID& iid, void** out) override {
        return qx::QueryInterfaceFrom(*static_cast<IVideoEffect*>(this), iid, out,
                                      {{&IID_IUnknown, static_cast<IVideoEffect*>(this)},
                                       {&IID_VideoEffect, static_cast<IVideoEffect*>(this)},
                                       {&IID_ParamToolTip, static_cast<ITwo*>(this)},
                                       {&IID_IMultiLingual, nullptr}});
    }
    unsigned long AddRef() override { return m_RefCount.Increment(); }
    // ReleaseObject lowers the count and deletes the object when it reaches zero; the test sees
    // g_nDeleted change only on the last Release.
    unsigned long Release() override { return qx::ReleaseObject(this, m_RefCount); }
    ~Sample() override { ++g_nDeleted; }
    // These stubs exist only to make Sample concrete; they report no name, no capabilities, no
    // parameters and no presets.
    const char* GetName() override { return ""; }
    unsigned GetCaps() override { return 0; }
    bool EnumParam(unsigned, EffectParamSetup*) override { return false; }
    bool Render(IVideoHost*, FrameParams*, FrameParams*, FrameParams*, RenderInfo*) override { return false; }
    const char* EnumPreset(unsigned) override { return nullptr; }
    bool EnumPresetData(unsigned, unsigned, EffectParam*) override { return false; }
    int Two() override { return 2; }
    // Lets the test read the shared count without touching it through AddRef or Release.
    uint32_t Count() const { return m_RefCount.Value(); }

private:
    // Holds 1 right after construction: one successful query already makes it 2.
    qx::RefCount m_RefCount;
};

TEST(ObjectModel, QueryInterfaceAndCounting) {
    g_nDeleted = 0;
    auto* object = new Sample;
    // A non-null sentinel value, so the test can tell that a failing query really clears out
    // instead of leaving it untouched.
    void* out = reinterpret_cast<void*>(1);

    EXPECT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IVideoEffect*>(object));
    // Two references now: the one from creation plus the one taken by the successful query.
    EXPECT_EQ(object->Count(), 2u);

    EXPECT_EQ(object->QueryInterface(IID_ParamToolTip, &out), S_OK);
    // The table stored the ITwo view for this identifier, so out has to be read back as ITwo*.
    EXPECT_EQ(static_cast<ITwo*>(out)->Two(), 2);
    EXPECT_EQ(object->Count(), 3u);

    // An entry without a view (a disabled interface) and an unknown one.
    for (const _GUID* iid : {&IID_IMultiLingual, &IID_FrameProcessor}) {
        // The sentinel is reset on each round, so every failing query must clear out by itself.
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    // The count stays at 3: neither the failed lookups nor the null out took a reference.
    EXPECT_EQ(object->QueryInterface(IID_VideoEffect, nullptr), E_FAIL);
    EXPECT_EQ(object->Count(), 3u);

    // Release through the second view reaches the same count.
    EXPECT_EQ(static_cast<ITwo*>(object)->Release(), 2u);
    // The count goes 3 to 2 through ITwo and then 2 to 1 here, and still nothing is deleted.
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(g_nDeleted, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(g_nDeleted, 1);
}

// QxCanUnloadNow is true only while no DLLDependentObject is alive, tracked by the static
// m_nInstanceCount. The first check assumes no earlier test left one behind.
TEST(ObjectModel, InstanceCountDrivesCanUnload) {
    EXPECT_TRUE(QxCanUnloadNow());
    {
        // A derived type is enough to join the count: the base constructor raises it and the base
        // destructor lowers it.
        struct Library : DLLDependentObject {};
        Library first;
        EXPECT_FALSE(QxCanUnloadNow());
        {
            Library second;
            EXPECT_EQ(DLLDependentObject::m_nInstanceCount.load(), 2u);
        }
        // Destroying the second object lowers the count back to 1, so unloading is still refused
        // until the first goes too.
        EXPECT_FALSE(QxCanUnloadNow());
    }
    EXPECT_TRUE(QxCanUnloadNow());
}

// The table slot of a virtual operation, read from the C++ ABI's form of a
// pointer to a virtual member: one plus the entry's byte offset in the table.
template <class Member>
std::size_t SlotOf(Member member) {
    // Mirrors the two-word layout of a member function pointer: the function value, followed by
    // the adjustment to the this pointer.
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    // Fails to compile if the pointer to member isn't two words wide, which is the layout the
    // memcpy relies on.
    static_assert(sizeof member == sizeof raw);
    std::memcpy(&raw, &member, sizeof raw);
    // For slot 2 with eight-byte pointers, the entry sits at byte 16, so ptr is 17 and (17 - 1) /
    // 8 gives 2.
    return (raw.ptr - 1) / sizeof(void*);
}

// Both sides compile the shared header, so a host built against another
// order would still agree with our own fake host; these are the slots the
// host side expects (0-2 the counting, 3-4 the destructor, gaps included).
TEST(InterfaceTables, OperationsSitAtTheirSlots) {
    // Each row keeps a readable name, so a failure reports which operation sits in the wrong slot.
    struct Row {
        const char* name;
        std::size_t slot, expected;
    } rows[] = {
        {"IUnknown::QueryInterface", SlotOf(&IUnknown::QueryInterface), 0},
        {"IUnknown::Release", SlotOf(&IUnknown::Release), 2},
        {"IVideoHost::GetParam", SlotOf(&IVideoHost::GetParam), 5},
        {"IVideoHost::GetFrame", SlotOf(&IVideoHost::GetFrame), 7},
        {"IVideoHost::ReleaseFrame", SlotOf(&IVideoHost::ReleaseFrame), 8},
        {"IVideoHost::GetHostInfo", SlotOf(&IVideoHost::GetHostInfo), 10},
        {"IMemoryAllocator::AllocatePicture", SlotOf(&IMemoryAllocator::AllocatePicture), 7},
        {"IMemoryAllocator::FreePicture", SlotOf(&IMemoryAllocator::FreePicture), 8},
        {"IVideoHostGL::GetEffectGLInfo", SlotOf(&IVideoHostGL::GetEffectGLInfo), 22},
        {"IVideoHostGL::GetGLInfoString", SlotOf(&IVideoHostGL::GetGLInfoString), 26},
        {"IEffectLibrary::GetName", SlotOf(&IEffectLibrary::GetName), 5},
        {"IEffectLibrary::GetPresetSaver", SlotOf(&IEffectLibrary::GetPresetSaver), 10},
        {"IVideoEffect::Render", SlotOf(&IVideoEffect::Render), 8},
        {"IVideoEffect::EnumPresetData", SlotOf(&IVideoEffect::EnumPresetData), 10},
        {"IParamToolTip::EnumToolTip", SlotOf(&IParamToolTip::EnumToolTip), 5},
        {"IEffectUniqueId::GetId", SlotOf(&IEffectUniqueId::GetId), 6},
        {"IFrameProcessor::Copy", SlotOf(&IFrameProcessor::Copy), 5},
        {"IFrameProcessor::FlipFrame(source, destination)",
         SlotOf(static_cast<bool (IFrameProcessor::*)(FrameParams*, FrameParams*)>(&IFrameProcessor::FlipFrame)), 16},
        {"IFrameProcessor::FlipFrame(frame)",
         SlotOf(static_cast<bool (IFrameProcessor::*)(FrameParams*)>(&IFrameProcessor::FlipFrame)), 17},
        {"IFrameProcessor::ResizeCrop", SlotOf(&IFrameProcessor::ResizeCrop), 23},
        {"IPresetSaver::Load", SlotOf(&IPresetSaver::Load), 5},
        {"IPresetSaver::Save", SlotOf(&IPresetSaver::Save), 6},
        {"IMultiLingual::Release", SlotOf(&IMultiLingual::Release), 2},
        {"IMultiLingual::TranslateEffect", SlotOf(&IMultiLingual::TranslateEffect), 3},
        {"IMultiLingual::InitControlSetFromXml", SlotOf(&IMultiLingual::InitControlSetFromXml), 6},
        {"IProductServices::SetHost", SlotOf(&IProductServices::SetHost), 5},
        {"IProductServices::InfoDialog(parent, modal)",
         SlotOf(static_cast<void (IProductServices::*)(OpaqueWindowPtr*, bool)>(&IProductServices::InfoDialog)), 8},
        {"IProductServices::SetHostInfo", SlotOf(&IProductServices::SetHostInfo), 14},
        {"IProductServices::InfoDialog(effect, parent, modal)",
         SlotOf(static_cast<void (IProductServices::*)(const char*, OpaqueWindowPtr*, bool)>(
             &IProductServices::InfoDialog)),
         17},
        {"IProductServices::GetHostInfoEx", SlotOf(&IProductServices::GetHostInfoEx), 19},
        {"IProductServicesGPU::ForceUseCPU", SlotOf(&IProductServicesGPU::ForceUseCPU), 20},
        {"IProductStatistics::UpdateUsageStatistics", SlotOf(&IProductStatistics::UpdateUsageStatistics), 5},
        {"IProductStatistics::SetEffectsList", SlotOf(&IProductStatistics::SetEffectsList), 6},
    };
    // Compares each measured slot with the slot the host expects, naming the row in the message.
    for (const Row& row : rows) EXPECT_EQ(row.slot, row.expected) << row.name;
}

}  // namespace
