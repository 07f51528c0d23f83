// A process-wide function that tests replace (the clock, the user answering
// alerts, the debugger check). Callers take the current one under a short
// lock and call it outside the lock, so a replacement may block (an alert
// waits for its answer) without holding up other threads.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform {

template <class Function>
class Replaceable {
public:
    constexpr Replaceable() noexcept = default;
    Replaceable(const Replaceable&) = delete;
    Replaceable& operator=(const Replaceable&) = delete;

    // The installed replacement; null when the built-in behaviour applies.
    std::shared_ptr<const Function> Current() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_pFunction;
    }

    // Installs `function` (empty: back to the built-in behaviour) and returns
    // the previous replacement, empty when there was none.
    Function Exchange(Function function) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Function previous = m_pFunction ? *m_pFunction : Function();
        m_pFunction = function ? std::make_shared<const Function>(std::move(function)) : nullptr;
        return previous;
    }

private:
    mutable std::mutex m_Mutex;
    std::shared_ptr<const Function> m_pFunction;
};

}  // namespace platform
