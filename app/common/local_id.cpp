#include "common/local_id.h"

#include "common/clock.h"

#include <QRandomGenerator>

namespace mv {

namespace {
/// Profiles and scratch files are named by plain functions and records that
/// no service owns; one source for them keeps their ids increasing process-wide.
constinit LocalIdSource g_processIds;
} // namespace

std::string LocalIdSource::nextText() {
    qint64 now = appClock().nowMicros();
    qint64 prev = m_last.load();
    do {
        if (now <= prev) now = prev + 1;
    } while (!m_last.compare_exchange_weak(prev, now));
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

QString LocalIdSource::next() {
    const std::string id = nextText();
    return QString::fromLatin1(id.data(), qsizetype(id.size()));
}

QString newLocalId() {
    return g_processIds.next();
}

} // namespace mv
