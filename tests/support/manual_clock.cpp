/*
 * Keeps time as milliseconds past a fixed start, and timers in a map ordered by due time, then by
 * sequence number. Only advance() moves time and takes timers out. An inactive entry stays in the
 * map until its time comes, so the queries check the flag.
 */
#include "support/manual_clock.h"

#include <QTimeZone>

namespace mv::test {

ManualClock::ManualClock(QDateTime start) : m_start(std::move(start)) {}

ManualClock::~ManualClock() {
    // Handles share these entries and may outlive the clock, so the callbacks and what they
    // captured are released here.
    for (auto &[key, entry] : m_timers) {
        entry->active = false;
        entry->fn = nullptr;
    }
}

QDateTime ManualClock::now() const {
    return m_start.addMSecs(m_elapsedMs);
}

qint64 ManualClock::nowMicros() const {
    return m_start.toMSecsSinceEpoch() * 1000 + m_elapsedMs * 1000;
}

TimerHandle ManualClock::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto entry = std::make_shared<clock_detail::TimerEntry>();
    entry->fn = std::move(fn);
    const qint64 due = m_elapsedMs + std::max<qint64>(0, delay.count());
    m_timers.emplace(std::make_pair(due, m_seq++), entry);
    return TimerHandle(entry);
}

void ManualClock::advance(std::chrono::milliseconds ms) {
    const qint64 target = m_elapsedMs + std::max<qint64>(0, ms.count());
    while (!m_timers.empty()) {
        // Looks up the first timer afresh each round, since callbacks may schedule more. A timer
        // that renews itself every 30 ms runs at 30, 60 and 90 during advance(100); one that
        // renews itself with no delay would keep this loop going forever.
        auto it = m_timers.begin();
        if (it->first.first > target) break;
        auto entry = it->second;
        m_elapsedMs = std::max(m_elapsedMs, it->first.first);
        m_timers.erase(it);
        if (!entry->active) continue;
        entry->active = false;
        auto fn = std::move(entry->fn);
        entry->fn = nullptr;
        if (fn) fn();
    }
    m_elapsedMs = target;
}

int ManualClock::pending() const {
    int n = 0;
    for (const auto &[key, entry] : m_timers)
        if (entry->active) ++n;
    return n;
}

bool ManualClock::hasTimerDueIn(std::chrono::milliseconds ms) const {
    const qint64 due = m_elapsedMs + ms.count();
    // Sequence 0 is the lowest key for that due time, so the scan meets every timer sharing it.
    for (auto it = m_timers.lower_bound({due, 0}); it != m_timers.end() && it->first.first == due; ++it)
        if (it->second->active) return true;
    return false;
}

} // namespace mv::test
