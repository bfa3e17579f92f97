#include "common/clock.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace mv {

QDateTime RealClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

qint64 RealClock::nowMicros() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 RealClock::elapsedMs() const {
    // The system's monotonic clock itself: no start point to keep, and every
    // real clock of the process reads the same time.
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TimerHandle RealClock::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto entry = std::make_shared<clock_detail::TimerEntry>();
    entry->fn = std::move(fn);
    const auto ms =
        std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, std::numeric_limits<int>::max());
    // The timer keeps the entry alive until it fires; a cancelled entry has
    // already dropped its function and only costs a few bytes until then.
    QTimer::singleShot(int(ms), Qt::PreciseTimer, [e = entry] {
        if (!e->active) return;
        e->active = false;
        auto run = std::move(e->fn);
        e->fn = nullptr;
        if (run) run();
    });
    return TimerHandle(entry);
}

MV_DEFINE_SERVICE_SLOT(Clock)

namespace {
/// Real time where no context was built (tools, benchmarks). It holds no
/// state, so it is made before any code runs and is never torn down early.
constinit RealClock g_realTime;
} // namespace

Clock &appClock() {
    if (Clock *installed = serviceSlot<Clock>().get()) return *installed;
    return g_realTime;
}

} // namespace mv
