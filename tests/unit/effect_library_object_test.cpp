// The library object against a real services object: what it introduces
// about itself when built, its counts, and the objects it hands out.
#include <gtest/gtest.h>

#include "common/dll_dependent_object.h"
#include "effect/tavrin_pro.h"
#include "services/product_services.h"
#include "services_test_fixture.h"

namespace {

class LibraryObject : public services_test::PreferencesFixture {
protected:
    void SetUp() override {
        PreferencesFixture::SetUp();
        m_pServices = new CProductServices();
        g_pProductServices = m_pServices;
    }
    void TearDown() override {
        g_pProductServices = m_pPrevious;
        delete m_pServices;  // gives back the library references it holds
        PreferencesFixture::TearDown();
    }
    CProductServices* m_pServices = nullptr;
    CProductServices* m_pPrevious = g_pProductServices;
};

TEST_F(LibraryObject, IntroducesItselfToTheServices) {
    const uint32_t instancesBefore = DLLDependentObject::m_nInstanceCount.load();
    CTavrinPro* library = new CTavrinPro();
    IEffectLibrary* view = library;

    // Three GetLibProductServices calls, none given back; the web-help
    // name's own reference is.
    EXPECT_EQ(m_pServices->GetRefCount(), 3u);
    // The host's reference and the one the services keep.
    EXPECT_EQ(library->GetRefCount(), 2u);
    EXPECT_EQ(m_pServices->GetEffectsLibrary(), view);
    EXPECT_STREQ(m_pServices->GetProductName(), "Corvane Tavrin Pro for Mac");
    EXPECT_EQ(DLLDependentObject::m_nInstanceCount.load(), instancesBefore + 1);
    EXPECT_FALSE(QxCanUnloadNow());

    EXPECT_EQ(view->Release(), 1u);
    // The services' reference is the last; giving it back ends the library.
    g_pProductServices = m_pPrevious;
    delete m_pServices;
    m_pServices = nullptr;
    EXPECT_EQ(DLLDependentObject::m_nInstanceCount.load(), instancesBefore);
}

TEST_F(LibraryObject, ServicesAndFactories) {
    CTavrinPro* library = new CTavrinPro();
    IEffectLibrary* view = library;

    IProductServices* services = view->GetProductServices();
    EXPECT_EQ(services, static_cast<IProductServicesGPU*>(m_pServices));
    EXPECT_EQ(m_pServices->GetRefCount(), 4u);

    // The frame processor and the preset saver: their own IUnknown, and
    // failure from every operation not built yet.
    IFrameProcessor* processor = view->GetFrameProcessor();
    IPresetSaver* saver = view->GetPresetSaver();
    ASSERT_NE(processor, nullptr);
    ASSERT_NE(saver, nullptr);
    const struct {
        IUnknown* object;
        const _GUID* own;
    } services_objects[] = {{processor, &IID_FrameProcessor}, {saver, &IID_PresetSaver}};
    for (const auto& entry : services_objects) {
        EXPECT_EQ(entry.object->QueryInterface(*entry.own, nullptr), E_FAIL);
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(entry.object->QueryInterface(IID_EffectLibrary, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        void* unknown = nullptr;
        void* own = nullptr;
        ASSERT_EQ(entry.object->QueryInterface(IID_IUnknown, &unknown), S_OK);
        ASSERT_EQ(entry.object->QueryInterface(*entry.own, &own), S_OK);
        EXPECT_EQ(unknown, own);
        EXPECT_EQ(entry.object->Release(), 2u);
        EXPECT_EQ(entry.object->Release(), 1u);
    }
    FrameParams frame{};
    EXPECT_FALSE(processor->Copy(&frame, &frame));
    EXPECT_FALSE(processor->FlipFrame(&frame));
    CEffectPreset preset{};
    // Without a display the saver's panels are cancelled.
    EXPECT_EQ(saver->Save(nullptr, view, 0, &preset, nullptr), 1);
    EXPECT_EQ(saver->Load(nullptr, view, 0, &preset, nullptr), 1);
    EXPECT_EQ(processor->Release(), 0u);
    EXPECT_EQ(saver->Release(), 0u);

    EXPECT_EQ(view->CreateEffect(1), nullptr);
    IVideoEffect* effect = view->CreateEffect(0);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->Release(), 0u);

    view->Release();  // the services' reference goes with them in TearDown
}

}  // namespace
