#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace platform {

namespace {
std::mutex s_ClockMutex;
std::shared_ptr<const ClockSource> s_pClockSource;  // null: the real clock

uint64_t RealMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

uint64_t MonotonicMilliseconds() {
    std::shared_ptr<const ClockSource> source;
    {
        std::lock_guard<std::mutex> lock(s_ClockMutex);
        source = s_pClockSource;
    }
    return source ? (*source)() : RealMilliseconds();
}

ClockSource SetClockSource(ClockSource source) {
    std::lock_guard<std::mutex> lock(s_ClockMutex);
    ClockSource previous = s_pClockSource ? *s_pClockSource : ClockSource();
    s_pClockSource = source ? std::make_shared<const ClockSource>(std::move(source)) : nullptr;
    return previous;
}

struct ManualClock::State {
    std::atomic<uint64_t> now;
};

ManualClock::ManualClock(uint64_t start) : m_pState(new State{{start}}) {
    State* state = m_pState;
    m_Previous = SetClockSource([state] { return state->now.load(); });
}

ManualClock::~ManualClock() {
    SetClockSource(m_Previous);
    delete m_pState;
}

void ManualClock::Advance(uint64_t milliseconds) { m_pState->now.fetch_add(milliseconds); }
uint64_t ManualClock::Now() const { return m_pState->now.load(); }

}  // namespace platform
