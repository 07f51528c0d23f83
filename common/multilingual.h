// Translated interface texts: a base that offers IMultiLingual by forwarding
// to an attached translation provider, and a client that looks a text up
// and falls back to its built-in English text.
#pragma once

#include <cstdint>

#include "effect_interfaces.h"

// What a translation provider offers: the four text operations of
// IMultiLingual, on a reference-counted object.
class ITranslationProvider : public IUnknown {
public:
    virtual int TranslateEffect(const char* lang, EffectLangItemType kind, const char* effect, const char* item,
                                const char* defaultText, char* buffer, int size) = 0;
    virtual int TranslateCommon(const char* lang, EffectLangItemType kind, const char* key, char* buffer, int size) = 0;
    virtual const char* GetLang() = 0;
    virtual bool InitControlSetFromXml(_tagUIExtraControlSet* controls) = 0;
};

// Implements the text operations of IMultiLingual; QueryInterface, AddRef and
// Release are left to the class that inherits it. While disabled, or without
// a provider, every operation answers 0 (false, null).
class CMultiLingualBase : public IMultiLingual {
public:
    CMultiLingualBase() = default;
    ~CMultiLingualBase();
    CMultiLingualBase(const CMultiLingualBase&) = delete;
    CMultiLingualBase& operator=(const CMultiLingualBase&) = delete;

    int TranslateEffect(const char* lang, EffectLangItemType kind, const char* effect, const char* item,
                        const char* defaultText, char* buffer, int size) override;
    int TranslateCommon(const char* lang, EffectLangItemType kind, const char* key, char* buffer, int size) override;
    const char* GetLang() override;
    bool InitControlSetFromXml(_tagUIExtraControlSet* controls) override;

    // Holds one reference to `provider` (null: none), releasing the previous.
    void SetTranslationProvider(ITranslationProvider* provider);
    void SetMultiLingualEnabled(bool enabled) { m_bMultiLingualEnabled = enabled; }
    bool IsMultiLingualEnabled() const { return m_bMultiLingualEnabled; }

private:
    ITranslationProvider* Active() const { return m_bMultiLingualEnabled ? m_pProvider : nullptr; }

    ITranslationProvider* m_pProvider = nullptr;
    [[maybe_unused]] uint64_t m_nReserved = 0;
    bool m_bMultiLingualEnabled = false;
};

// Looks texts up through the IMultiLingual of an object. One helper per
// thread: a returned text lives in the helper until its next call.
class TranslationHelper {
public:
    static constexpr int kResultSize = 2048;

    // Holds a reference to `object` (null: no translations) and asks for
    // texts in `lang`, two letters.
    explicit TranslationHelper(IUnknown* object = nullptr, const char* lang = "En");
    ~TranslationHelper();
    TranslationHelper(const TranslationHelper&) = delete;
    TranslationHelper& operator=(const TranslationHelper&) = delete;

    // The translation of `key`, or `defaultText` (`key` when that is null)
    // cut to 2047 bytes. `found`, when given, tells whether it was translated.
    const char* TranslateCommon(EffectLangItemType kind, const char* key, const char* defaultText, bool* found);

private:
    [[maybe_unused]] uint64_t m_nReserved = 0;
    char m_szLang[3] = {};
    char m_szResult[kResultSize] = {};
    IUnknown* m_pObject = nullptr;
};
