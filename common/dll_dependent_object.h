// Counts the live objects that keep the bundle loaded (the library objects).
#pragma once

#include <atomic>
#include <cstdint>

class DLLDependentObject {
public:
    DLLDependentObject() noexcept { m_nInstanceCount.fetch_add(1); }
    virtual ~DLLDependentObject() { m_nInstanceCount.fetch_sub(1); }

    DLLDependentObject(const DLLDependentObject&) = delete;
    DLLDependentObject& operator=(const DLLDependentObject&) = delete;

    static std::atomic<uint32_t> m_nInstanceCount;
};

// True when no library object is alive.
bool QxCanUnloadNow() noexcept;
