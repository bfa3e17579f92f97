#pragma once
// A clock whose time moves only when a test advances it; due timers run in
// order of their due time (then of scheduling), each seeing its own time.
#include "common/clock.h"

#include <QTimeZone>

#include <map>
#include <memory>

namespace mv::test {

class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    ~ManualClock() override;

    QDateTime now() const override;
    qint64 nowMicros() const override;
    qint64 elapsedMs() const override { return m_elapsedMs; }
    TimerHandle schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;

    /// Moves time forward by `ms`, running every timer that falls due.
    void advance(std::chrono::milliseconds ms);
    /// Runs timers due now (after zero-delay scheduling).
    void runDue() { advance(std::chrono::milliseconds(0)); }
    /// Number of timers still waiting.
    int pending() const;
    /// Whether a timer still waiting falls due exactly `ms` from now.
    bool hasTimerDueIn(std::chrono::milliseconds ms) const;

private:
    QDateTime m_start;
    qint64 m_elapsedMs = 0;
    quint64 m_seq = 0;
    std::map<std::pair<qint64, quint64>, std::shared_ptr<clock_detail::TimerEntry>> m_timers;
};

/// Installs a ManualClock for the lifetime of the guard.
class ManualClockScope {
public:
    ManualClock clock;

private:
    ServiceInstall<Clock> m_installed{clock};
};

} // namespace mv::test
