// A process-wide object whose creation is an explicit step of the bundle's
// ordered start-up rather than an accident of link order.
//
// The holder itself is constant-initialised (it exists before any code of
// the bundle runs). Create() constructs the object once; Get() creates it
// on first use where no start-up step ran (unit tests link the layers
// without the bundle). The object is destroyed with the holder at unload.
#pragma once

#include <atomic>
#include <mutex>
#include <new>

namespace effect {

template <class T>
class LoadTimeObject {
public:
    constexpr LoadTimeObject() noexcept = default;
    ~LoadTimeObject() {
        if (T* object = m_pObject.exchange(nullptr)) object->~T();
    }
    LoadTimeObject(const LoadTimeObject&) = delete;
    LoadTimeObject& operator=(const LoadTimeObject&) = delete;

    void Create() {
        std::call_once(m_Once, [this] { m_pObject.store(new (m_Storage) T(), std::memory_order_release); });
    }

    T& Get() {
        T* object = m_pObject.load(std::memory_order_acquire);
        if (object == nullptr) {
            Create();
            object = m_pObject.load(std::memory_order_acquire);
        }
        return *object;
    }

    T& operator*() { return Get(); }
    T* operator->() { return &Get(); }

private:
    std::once_flag m_Once;
    std::atomic<T*> m_pObject{nullptr};
    alignas(T) unsigned char m_Storage[sizeof(T)] = {};
};

}  // namespace effect
