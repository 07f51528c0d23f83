// A recursive critical region: Enter waits without limit, Exit leaves; the
// owning thread may enter again. Lock() wraps both for a scope.
#pragma once

#include <mutex>

namespace platform {

class CriticalRegion {
public:
    CriticalRegion() = default;
    CriticalRegion(const CriticalRegion&) = delete;
    CriticalRegion& operator=(const CriticalRegion&) = delete;

    void Enter() { m_Mutex.lock(); }
    void Exit() { m_Mutex.unlock(); }

    // Standard Lockable names, so std::lock_guard / std::unique_lock work.
    void lock() { Enter(); }
    void unlock() { Exit(); }

private:
    std::recursive_mutex m_Mutex;
};

using CriticalRegionLock = std::lock_guard<CriticalRegion>;

}  // namespace platform
