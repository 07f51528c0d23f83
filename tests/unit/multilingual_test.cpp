// The translation forwarding base and the translation helper.
#include "common/multilingual.h"

#include <gtest/gtest.h>

#include <string>

#include "common/com_object.h"

namespace {

// A provider that records what it was asked and answers `answer`, writing
// `text` into the buffer.
class FakeProvider : public ITranslationProvider {
public:
    // The table maps only IID_IUnknown; the tests hand the provider to the library directly as an
    // ITranslationProvider pointer, so it is never queried for anything else.
    HRESULT QueryInterface(const _GUID& iid, void** out) override {
        return qx::QueryInterfaceFrom(*this, iid, out, {{&IID_IUnknown, static_cast<IUnknown*>(this)}});
    }
    unsigned long AddRef() override { return m_Count.Increment(); }
    // Counting goes through qx::RefCount; the later tests expect a new provider to read 1 and read
    // 2 once a library holds it, so each test ends with one Release for each object it created.
    unsigned long Release() override { return qx::ReleaseObject(this, m_Count); }

    int TranslateEffect(const char* lang, EffectLangItemType kind, const char* effect, const char* item,
                        const char* defaultText, char* buffer, int size) override {
        // Each call is logged with every argument, the kind as its number and the buffer size,
        // closed by ";", so one string comparison checks order and values. For example,
        // TranslateCommon("Fr", LangItem_ButtonCaption, "Build", buffer, 16) appends
        // "common:Fr,10,Build,16;".
        calls += "effect:" + std::string(lang) + "," + std::to_string(kind) + "," + effect + "," + item + "," +
                 defaultText + "," + std::to_string(size) + ";";
        Write(buffer, size);
        // The result is `answer` whether or not text was written, so a test can set 0 and check
        // that the helper ignores what was written.
        return answer;
    }
    int TranslateCommon(const char* lang, EffectLangItemType kind, const char* key, char* buffer, int size) override {
        calls +=
            "common:" + std::string(lang) + "," + std::to_string(kind) + "," + key + "," + std::to_string(size) + ";";
        Write(buffer, size);
        return answer;
    }
    const char* GetLang() override { return "De"; }
    // Only the pointer is stored, for comparison; it is never dereferenced.
    bool InitControlSetFromXml(_tagUIExtraControlSet* controls) override {
        lastControls = controls;
        return true;
    }

    uint32_t Count() const { return m_Count.Value(); }

    int answer = 5;
    std::string text = "Bauen";
    std::string calls;
    _tagUIExtraControlSet* lastControls = nullptr;

private:
    // snprintf keeps at most size - 1 bytes and terminates them, so a 5000-byte text in a
    // 2048-byte buffer leaves 2047 bytes; a null buffer or a size of 0 writes nothing.
    void Write(char* buffer, int size) {
        if (buffer != nullptr && size > 0) std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text.c_str());
    }
    qx::RefCount m_Count;
};

// A library-like object offering IMultiLingual through the base while enabled.
class FakeLibrary : public IUnknown, public CMultiLingualBase {
public:
    // While multilingual support is disabled the IID_IMultiLingual entry is null, so that query is
    // refused; TranslationHelper's disabled case depends on this.
    HRESULT QueryInterface(const _GUID& iid, void** out) override {
        return qx::QueryInterfaceFrom(
            *static_cast<IUnknown*>(this), iid, out,
            {{&IID_IUnknown, static_cast<IUnknown*>(this)},
             {&IID_IMultiLingual, IsMultiLingualEnabled() ? static_cast<IMultiLingual*>(this) : nullptr}});
    }
    unsigned long AddRef() override { return m_Count.Increment(); }
    // The cast selects the IUnknown base, since the class also derives from CMultiLingualBase.
    unsigned long Release() override { return qx::ReleaseObject(static_cast<IUnknown*>(this), m_Count); }
    uint32_t Count() const { return m_Count.Value(); }

private:
    qx::RefCount m_Count;
};

// A fixed address that is only passed through and compared, never dereferenced.
auto* const kControls = reinterpret_cast<_tagUIExtraControlSet*>(0x1234);

void ExpectSilent(CMultiLingualBase& base) {
    // If "keep" survives all four calls, nothing was forwarded and nothing was written into the
    // buffer.
    char buffer[8] = "keep";
    EXPECT_EQ(base.TranslateEffect("En", LangItem_DialogText, "e", "i", "d", buffer, 8), 0);
    EXPECT_EQ(base.TranslateCommon("En", LangItem_UpdateMessage, "k", buffer, 8), 0);
    EXPECT_EQ(base.GetLang(), nullptr);
    EXPECT_FALSE(base.InitControlSetFromXml(kControls));
    EXPECT_STREQ(buffer, "keep");
}

// Three states are checked in turn: new and disabled, enabled with no provider, and a provider set
// while disabled.
TEST(MultiLingualBase, SilentWhenNewDisabledOrWithoutProvider) {
    FakeLibrary* library = new FakeLibrary;
    ExpectSilent(*library);
    library->SetMultiLingualEnabled(true);
    ExpectSilent(*library);  // enabled, no provider

    FakeProvider* provider = new FakeProvider;
    library->SetMultiLingualEnabled(false);
    library->SetTranslationProvider(provider);
    ExpectSilent(*library);  // provider, but disabled
    EXPECT_TRUE(provider->calls.empty());
    library->Release();
    provider->Release();
}

TEST(MultiLingualBase, ForwardsEveryOperationWhenEnabled) {
    FakeLibrary* library = new FakeLibrary;
    FakeProvider* provider = new FakeProvider;
    library->SetTranslationProvider(provider);
    library->SetMultiLingualEnabled(true);

    char buffer[16] = {};
    // A negative result comes back as given, so the base neither maps nor clamps it.
    provider->answer = -3;  // the provider's result comes back unchanged
    EXPECT_EQ(library->TranslateEffect("Fr", LangItem_DialogText, "Flash", "Amount", "Menge", buffer, 16), -3);
    provider->answer = 42;
    EXPECT_EQ(library->TranslateCommon("Fr", LangItem_ButtonCaption, "Build", buffer, 16), 42);
    EXPECT_STREQ(buffer, "Bauen");
    EXPECT_STREQ(library->GetLang(), "De");
    EXPECT_TRUE(library->InitControlSetFromXml(kControls));
    EXPECT_EQ(provider->lastControls, kControls);
    // Kinds 5 and 10 are LangItem_DialogText and LangItem_ButtonCaption as printed by
    // std::to_string.
    EXPECT_EQ(provider->calls, "effect:Fr,5,Flash,Amount,Menge,16;common:Fr,10,Build,16;");

    library->Release();
    provider->Release();
}

TEST(MultiLingualBase, HoldsOneReferenceAndReleasesItOnDestruction) {
    FakeProvider* provider = new FakeProvider;
    FakeProvider* second = new FakeProvider;
    {
        FakeLibrary* library = new FakeLibrary;
        library->SetTranslationProvider(provider);
        // The count is 2: the test's own reference plus the library's.
        EXPECT_EQ(provider->Count(), 2u);
        library->SetTranslationProvider(second);  // replacing releases the first
        EXPECT_EQ(provider->Count(), 1u);
        EXPECT_EQ(second->Count(), 2u);
        // This drops the library's last reference, and its destruction releases `second`, which
        // the check after the block confirms.
        library->Release();
    }
    EXPECT_EQ(second->Count(), 1u);
    provider->Release();
    second->Release();
}

TEST(TranslationHelper, FallsBackWithoutATranslation) {
    bool found = true;
    TranslationHelper none;
    // With no object there is no lookup: the default comes back and `found` is cleared.
    EXPECT_STREQ(none.TranslateCommon(LangItem_UpdateMessage, "key", "Default", &found), "Default");
    EXPECT_FALSE(found);
    // A null default falls back to the key, and `found` may be null.
    EXPECT_STREQ(none.TranslateCommon(LangItem_UpdateMessage, "key", nullptr, nullptr), "key");

    FakeLibrary* library = new FakeLibrary;
    FakeProvider* provider = new FakeProvider;
    library->SetTranslationProvider(provider);
    {
        // Disabled: the object refuses IID_IMultiLingual.
        TranslationHelper helper(library);
        found = true;
        EXPECT_STREQ(helper.TranslateCommon(LangItem_UpdateMessage, "key", "Default", &found), "Default");
        EXPECT_FALSE(found);
        EXPECT_TRUE(provider->calls.empty());

        // Enabled, but the provider has nothing: its writes are not used.
        library->SetMultiLingualEnabled(true);
        provider->answer = 0;
        EXPECT_STREQ(helper.TranslateCommon(LangItem_UpdateMessage, "key", "Default", &found), "Default");
        EXPECT_FALSE(found);
        EXPECT_STREQ(helper.TranslateCommon(LangItem_UpdateMessage, "key", nullptr, &found), "key");
    }
    // A count of 1 means the helper and each lookup returned the references they took.
    EXPECT_EQ(library->Count(), 1u);  // the helper's and each lookup's references are returned
    library->Release();
    provider->Release();
}

TEST(TranslationHelper, ReturnsTheProvidersText) {
    FakeLibrary* library = new FakeLibrary;
    FakeProvider* provider = new FakeProvider;
    library->SetTranslationProvider(provider);
    library->SetMultiLingualEnabled(true);
    {
        TranslationHelper helper(library, "En");
        bool found = false;
        EXPECT_STREQ(helper.TranslateCommon(LangItem_ButtonCaption, "Build", "Build", &found), "Bauen");
        EXPECT_TRUE(found);
        // The helper passes the language given at construction and a 2048-byte buffer.
        EXPECT_EQ(provider->calls, "common:En,10,Build,2048;");

        // A provider that fills the whole buffer still yields a terminated text.
        provider->text = std::string(5000, 'p');
        // 2047 bytes are the 2048-byte buffer less its terminator.
        EXPECT_EQ(std::string(helper.TranslateCommon(LangItem_ButtonCaption, "k", nullptr, nullptr)),
                  std::string(2047, 'p'));
    }
    library->Release();
    provider->Release();
}

TEST(TranslationHelper, CutsALongDefaultTo2047Bytes) {
    const std::string longText(3000, 'd');
    TranslationHelper helper;
    const std::string result = helper.TranslateCommon(LangItem_DialogText, "k", longText.c_str(), nullptr);
    // Without a provider the default itself is cut to the same 2047 bytes.
    EXPECT_EQ(result, std::string(2047, 'd'));
}

}  // namespace
