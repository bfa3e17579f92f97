#include "common/local_id.h"

#include "common/clock.h"

#include <QRandomGenerator>

#include <atomic>

namespace mv {

QString newLocalId() {
    static std::atomic<qint64> last{0};
    qint64 now = appClock().nowMicros();
    qint64 prev = last.load();
    do {
        if (now <= prev) now = prev + 1;
    } while (!last.compare_exchange_weak(prev, now));
    QString out = QString::number(now);
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < 8; ++i)
        out += QChar(u'a' + int(rng->bounded(26)));
    return out;
}

} // namespace mv
