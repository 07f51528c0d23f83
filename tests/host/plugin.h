// The bundle as a host adapter holds it: loaded by path, one library object
// from GetEffectsLibrary, effects created from it; plus a reference holder
// for interface pointers and a way to call an operation by its table slot.
#pragma once

#include <string>
#include <utility>

#include "bundle_loader.h"
#include "effect_interfaces.h"

namespace host {

// Holds one reference to an interface and releases it.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* p) : m_p(p) {}  // takes over a reference
    ComPtr(const ComPtr& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T* Detach() { return std::exchange(m_p, nullptr); }

    // QueryInterface into a new holder; empty when not offered.
    template <class U>
    ComPtr<U> As(const _GUID& iid) const {
        void* out = nullptr;
        if (m_p == nullptr || m_p->QueryInterface(iid, &out) != S_OK) return {};
        return ComPtr<U>(static_cast<U*>(out));
    }

private:
    T* m_p = nullptr;
};

// Calls operation `slot` of an object's first table directly (0 =
// QueryInterface, 1 AddRef, 2 Release, 3 and 4 the destructor entries, 5 the
// first operation of the interface itself).
template <class R, class... Args>
R CallSlot(void* object, int slot, Args... args) {
    using Fn = R (*)(void*, Args...);
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Fn>(table[slot])(object, args...);
}

// The reference count of an object, read with one AddRef and one Release.
inline unsigned long RefCountOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

class Plugin {
public:
    Plugin() = default;
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Loads the bundle (folder or library path) and gets one library.
    bool Load(const std::string& path);
    const std::string& Error() const { return m_Error; }

    BundleLoader& Loader() { return m_Loader; }
    IEffectLibrary* Library() const { return m_pLibrary; }
    // CreateEffect(0), with SetId(id) when an id is given.
    ComPtr<IVideoEffect> CreateEffect(unsigned id);
    ComPtr<IVideoEffect> CreateEffect();

private:
    BundleLoader m_Loader;
    IEffectLibrary* m_pLibrary = nullptr;
    std::string m_Error;
};

}  // namespace host
