/*
 * Samples resident memory in a loop that renews itself: activation starts refresh(), which reads
 * this process, adds the core's figure when the core is ready, and then schedules its own next
 * run. Deactivation drops the timer. A reading that ends after the object is gone or inactive
 * publishes nothing.
 */
#include "views/dashboard/memory_usage.h"

#include "core/core_controller.h"
#include "platform/detached.h"
#include "utils/num_ext.h"

#include <QFile>

#include <unistd.h>

namespace mv {

MemoryUsage::MemoryUsage(QObject *parent) : QObject(parent) {}

MemoryUsage::~MemoryUsage() {
    *m_alive = false;
}

void MemoryUsage::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    Q_EMIT activeChanged();
    if (active)
        detach(refresh(), QStringLiteral("Memory reading failed"));
    else
        m_timer = {};
}

QString MemoryUsage::amount() const {
    return traffic(m_bytes).value;
}

QString MemoryUsage::unit() const {
    return traffic(m_bytes).unit;
}

qint64 MemoryUsage::ownResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2) return 0;
    // The second field counts resident pages, so 5000 pages of 4096 bytes give 20480000.
    return fields[1].toLongLong() * qint64(sysconf(_SC_PAGESIZE));
}

QCoro::Task<> MemoryUsage::refresh() {
    const std::weak_ptr<bool> alive = m_alive;
    qint64 total = ownResidentBytes();
    try {
        CoreController &core = coreController();
        if (core.isCompleted()) {
            auto reading = core.getMemory();
            const qint64 coreBytes = co_await reading;
            // Added only once the wait has succeeded, so a failing core leaves the program's own
            // figure intact.
            total += coreBytes;
        }
    } catch (const std::exception &) {
        // Without a core only the program's own memory is shown.
    }
    // The object may have been destroyed during the wait, so this check must come before any
    // member is touched.
    const auto held = alive.lock();
    if (!held || !*held || !m_active) co_return;
    if (double(total) != m_bytes) {
        m_bytes = double(total);
        Q_EMIT bytesChanged();
    }
    // Scheduled after the reading has ended, so a slow core lengthens the cycle.
    m_timer = appClock().schedule(kInterval,
                                  [this] { detach(refresh(), QStringLiteral("Memory reading failed")); });
}

void MemoryUsage::collectGarbage() {
    try {
        detach(coreController().requestGc(), QStringLiteral("Core garbage collection failed"));
    } catch (const std::exception &) {
    }
}

} // namespace mv
