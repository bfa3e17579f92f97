#pragma once
// The one seam for time: every delay, debounce, deadline and periodic timer
// goes through `appClock()`, so tests can run hours of virtual time at once.
#include "common/service_slot.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace mv {

namespace clock_detail {
struct TimerEntry {
    bool active = true;
    std::function<void()> fn;
};
} // namespace clock_detail

/// A scheduled one-shot call. Move-only; destroying the handle cancels the call.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<clock_detail::TimerEntry> entry) : m_entry(std::move(entry)) {}
    TimerHandle(const TimerHandle &) = delete;
    TimerHandle &operator=(const TimerHandle &) = delete;
    TimerHandle(TimerHandle &&) noexcept = default;
    TimerHandle &operator=(TimerHandle &&other) noexcept {
        if (this != &other) {
            cancel();
            m_entry = std::move(other.m_entry);
        }
        return *this;
    }
    ~TimerHandle() { cancel(); }

    /// Stops the call from running; harmless when it already ran.
    void cancel() {
        if (m_entry) {
            m_entry->active = false;
            m_entry->fn = nullptr;
            m_entry.reset();
        }
    }
    bool isActive() const { return m_entry && m_entry->active; }
    /// Lets the call run even after the handle is gone.
    void detach() { m_entry.reset(); }

private:
    std::shared_ptr<clock_detail::TimerEntry> m_entry;
};

class Clock {
public:
    virtual ~Clock() = default;
    /// Wall-clock time (UTC).
    virtual QDateTime now() const = 0;
    /// Microseconds since the Unix epoch.
    virtual qint64 nowMicros() const = 0;
    /// Monotonic milliseconds, for measuring durations.
    virtual qint64 elapsedMs() const = 0;
    /// Calls `fn` once on the event loop after `delay`.
    virtual TimerHandle schedule(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

/// Real time on QTimer and the system clock.
class RealClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 nowMicros() const override;
    qint64 elapsedMs() const override;
    TimerHandle schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;
};

/// The clock in force: the application context's; real time where no context
/// was built (tools, benchmarks).
Clock &appClock();
MV_SERVICE_SLOT(Clock);

} // namespace mv
