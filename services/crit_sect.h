// The services' critical region: recursive, entered without a time-out.
#pragma once

#include "platform/critical_region.h"

class CCritSect {
public:
    void Enter() { m_criticalRegion.Enter(); }
    void Exit() { m_criticalRegion.Exit(); }
    void lock() { Enter(); }
    void unlock() { Exit(); }

private:
    platform::CriticalRegion m_criticalRegion;
};
