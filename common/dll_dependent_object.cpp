/*
 * Defines the live-object counter and answers whether it has reached zero.
 */
#include "dll_dependent_object.h"

// Starts at zero; each live DLLDependentObject adds one.
std::atomic<uint32_t> DLLDependentObject::m_nInstanceCount{0};

bool QxCanUnloadNow() noexcept { return DLLDependentObject::m_nInstanceCount.load(std::memory_order_relaxed) == 0; }
