/*
 * Serves monotonic milliseconds from the steady clock unless a replacement source is installed.
 * ManualClock installs a source that reads its own atomic counter, and puts back the previously
 * installed source when destroyed.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>

#include "platform/replaceable.h"

namespace platform {

namespace {
constinit Replaceable<ClockSource> s_ClockSource;  // none: the real clock

uint64_t RealMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

uint64_t MonotonicMilliseconds() {
    const auto source = s_ClockSource.Current();
    // An empty current source means no replacement is installed, so the steady clock is read.
    return source ? (*source)() : RealMilliseconds();
}

ClockSource SetClockSource(ClockSource source) { return s_ClockSource.Exchange(std::move(source)); }

struct ManualClock::State {
    std::atomic<uint64_t> now;
};

ManualClock::ManualClock(uint64_t start) : m_pState(new State{{start}}) {
    State* state = m_pState;
    m_Previous = SetClockSource([state] { return state->now.load(); });
}

// The previous source is restored before the state that the installed lambda points at is freed,
// and nested ManualClocks restore correctly only when they are destroyed in reverse order of
// creation.
ManualClock::~ManualClock() {
    SetClockSource(m_Previous);
    delete m_pState;
}

void ManualClock::Advance(uint64_t milliseconds) { m_pState->now.fetch_add(milliseconds); }
uint64_t ManualClock::Now() const { return m_pState->now.load(); }

}  // namespace platform
