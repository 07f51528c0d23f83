/*
 * Forwards translation requests to a provider held by reference, answering 0, null or false when
 * none is active. TranslationHelper wraps an object and asks it for IMultiLingual on each lookup.
 * It falls back to a default text or the key itself, and returns its own result buffer, which each
 * call overwrites.
 */
#include "common/multilingual.h"

#include <cstring>

CMultiLingualBase::~CMultiLingualBase() { SetTranslationProvider(nullptr); }

void CMultiLingualBase::SetTranslationProvider(ITranslationProvider* provider) {
    // Adding the new reference before releasing the old one keeps a provider alive when the same
    // provider is set again.
    if (provider != nullptr) provider->AddRef();
    ITranslationProvider* previous = m_pProvider;
    m_pProvider = provider;
    if (previous != nullptr) previous->Release();
}

int CMultiLingualBase::TranslateEffect(const char* lang, EffectLangItemType kind, const char* effect, const char* item,
                                       const char* defaultText, char* buffer, int size) {
    ITranslationProvider* provider = Active();
    return provider != nullptr ? provider->TranslateEffect(lang, kind, effect, item, defaultText, buffer, size) : 0;
}

int CMultiLingualBase::TranslateCommon(const char* lang, EffectLangItemType kind, const char* key, char* buffer,
                                       int size) {
    ITranslationProvider* provider = Active();
    return provider != nullptr ? provider->TranslateCommon(lang, kind, key, buffer, size) : 0;
}

const char* CMultiLingualBase::GetLang() {
    ITranslationProvider* provider = Active();
    return provider != nullptr ? provider->GetLang() : nullptr;
}

bool CMultiLingualBase::InitControlSetFromXml(_tagUIExtraControlSet* controls) {
    ITranslationProvider* provider = Active();
    return provider != nullptr && provider->InitControlSetFromXml(controls);
}

TranslationHelper::TranslationHelper(IUnknown* object, const char* lang) : m_pObject(object) {
    if (m_pObject != nullptr) m_pObject->AddRef();
    if (lang != nullptr) std::strncpy(m_szLang, lang, sizeof m_szLang - 1);
}

TranslationHelper::~TranslationHelper() {
    if (m_pObject != nullptr) m_pObject->Release();
}

const char* TranslationHelper::TranslateCommon(EffectLangItemType kind, const char* key, const char* defaultText,
                                               bool* found) {
    const char* fallback = defaultText != nullptr ? defaultText : key;
    // The result is cleared first, so it is empty when nothing is translated and there is no
    // fallback.
    m_szResult[0] = '\0';

    int answer = 0;
    void* view = nullptr;
    // The interface is queried on each call and released right after use, so the helper keeps only
    // its object's reference.
    if (m_pObject != nullptr && m_pObject->QueryInterface(IID_IMultiLingual, &view) == S_OK && view != nullptr) {
        IMultiLingual* translator = static_cast<IMultiLingual*>(view);
        answer = translator->TranslateCommon(m_szLang, kind, key, m_szResult, kResultSize);
        translator->Release();
        // A provider that fills the whole buffer still leaves a C text.
        m_szResult[kResultSize - 1] = '\0';
    }

    // A non-positive answer counts as untranslated. For example, an answer of 0 with a null
    // default copies the key, cut to kResultSize - 1 characters.
    if (answer <= 0 && fallback != nullptr) {
        std::strncpy(m_szResult, fallback, kResultSize - 1);
        m_szResult[kResultSize - 1] = '\0';
    }
    // The found flag is true only when the translator returned a positive answer.
    if (found != nullptr) *found = answer > 0;
    return m_szResult;
}
