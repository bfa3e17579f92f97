#include "common/local_id.h"

#include "common/clock.h"

#include <QRandomGenerator>

#include <atomic>

namespace mv {

std::string newLocalIdText() {
    static std::atomic<qint64> last{0};
    qint64 now = appClock().nowMicros();
    qint64 prev = last.load();
    do {
        if (now <= prev) now = prev + 1;
    } while (!last.compare_exchange_weak(prev, now));
    std::string out = std::to_string(now);
    // The eight letters from one draw: eight digits in base 26.
    constexpr qint64 kLetterWords = qint64(26) * 26 * 26 * 26 * 26 * 26 * 26 * 26;
    qint64 letters = QRandomGenerator::global()->bounded(kLetterWords);
    for (int i = 0; i < 8; ++i) {
        out.push_back(char('a' + letters % 26));
        letters /= 26;
    }
    return out;
}

QString newLocalId() {
    const std::string id = newLocalIdText();
    return QString::fromLatin1(id.data(), qsizetype(id.size()));
}

} // namespace mv
