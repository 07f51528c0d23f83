// A monotonic millisecond clock that tests can replace.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Milliseconds from an arbitrary fixed point; never goes backwards.
uint64_t MonotonicMilliseconds();

// Replaces the clock (tests); an empty function restores the real one.
// Returns the previous replacement, empty when the real clock was in use.
using ClockSource = std::function<uint64_t()>;
ClockSource SetClockSource(ClockSource source);

// A clock for tests: starts at `start` and moves only when told to.
class ManualClock {
public:
    explicit ManualClock(uint64_t start = 1000000);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Advance(uint64_t milliseconds);
    uint64_t Now() const;

private:
    struct State;
    State* m_pState;
    ClockSource m_Previous;
};

}  // namespace platform
