// Atomic 32-bit counters: add +1 or -1 and get the value before the change.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

inline uint32_t IncrementAtomic(std::atomic<uint32_t>& value) noexcept { return value.fetch_add(1); }
inline uint32_t DecrementAtomic(std::atomic<uint32_t>& value) noexcept { return value.fetch_sub(1); }

}  // namespace platform
