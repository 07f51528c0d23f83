// One way for every object of the bundle to count references and hand out
// its interfaces, so the effect, the library, the services, the frame
// processor and the preset saver all answer QueryInterface, AddRef and
// Release alike.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "effect_interfaces.h"

namespace qx {

// An object's one reference count, shared by all its interface views.
class RefCount {
public:
    explicit RefCount(uint32_t initial = 1) noexcept : m_nCount(initial) {}

    // Returns the count after the increment.
    unsigned long Increment() noexcept { return m_nCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    // Lowers the count and returns what remains; `last` tells whether this
    // released the final reference (the count was 1 before).
    unsigned long Decrement(bool& last) noexcept {
        const uint32_t before = m_nCount.fetch_sub(1, std::memory_order_acq_rel);
        last = before == 1;
        return before - 1;
    }

    uint32_t Value() const noexcept { return m_nCount.load(std::memory_order_relaxed); }
    // Tests stand in for 2^32 calls with this.
    void SetForTesting(uint32_t count) noexcept { m_nCount.store(count, std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_nCount;
};

// Release for an object whose deletion goes through its virtual destructor.
template <class Object>
unsigned long ReleaseObject(Object* object, RefCount& count) {
    bool last = false;
    const unsigned long remaining = count.Decrement(last);
    if (last) {
        delete object;
        return 0;
    }
    return remaining;
}

// One row of an object's interface table: an identifier and the view that
// answers it.
struct InterfaceEntry {
    const _GUID* iid;
    void* view;
};

// QueryInterface over a table, first match wins. A null out-pointer gives
// E_FAIL with nothing written; otherwise the target is set to the matching
// view (one reference added through `object`) or to null (E_NOINTERFACE).
inline HRESULT QueryInterfaceFrom(IUnknown& object, const _GUID& iid, void** out,
                                  std::initializer_list<InterfaceEntry> table) {
    if (out == nullptr) return E_FAIL;
    *out = nullptr;
    for (const InterfaceEntry& entry : table) {
        if (entry.view != nullptr && IsEqualGUID(iid, *entry.iid)) {
            *out = entry.view;
            object.AddRef();
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

}  // namespace qx
