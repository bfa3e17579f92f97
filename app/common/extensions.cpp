#include "common/extensions.h"

#include "common/clock.h"

#include <QCryptographicHash>

#include <limits>

namespace mv {

QString toMd5(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString showFull(const QDateTime &moment) {
    if (!moment.isValid()) return QString();
    // Every core log line is stamped with this. Looking up the local offset
    // reads the system's zone settings each time, so it is looked up once a
    // minute: offsets only ever change on a minute boundary, and a zone
    // changed while running shows from the next minute on. Per thread, as a
    // cache of the zone's answer: plain formatting with no service to own it.
    static thread_local qint64 offsetMinute = std::numeric_limits<qint64>::min();
    static thread_local int offsetSeconds = 0;
    const qint64 seconds = moment.toSecsSinceEpoch();
    const qint64 minute = seconds >= 0 ? seconds / 60 : (seconds - 59) / 60;
    if (minute != offsetMinute) {
        offsetSeconds = moment.toLocalTime().offsetFromUtc();
        offsetMinute = minute;
    }
    const QDateTime local = moment.toOffsetFromUtc(offsetSeconds);
    const QDate day = local.date();
    const QTime time = local.time();
    if (day.year() < 0 || day.year() > 9999) return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // By hand: the locale-aware formatter costs more than the rest of a line's handling.
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", day.year(), day.month(), day.day(), time.hour(),
                             time.minute(), time.second());
}

bool isBeforeNow(const QDateTime &moment) {
    return moment < appClock().now();
}

bool isWifiInterfaceName(const QString &name) {
    const QString n = name.toLower();
    return n.contains(QStringLiteral("wlan")) || n.contains(QStringLiteral("wi-fi")) ||
           n == QStringLiteral("en0") || n == QStringLiteral("eth0");
}

QString normalizeProxyTypeName(const QString &type) {
    QString out;
    for (QChar c : type.trimmed().toUpper())
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) out += c;
    return out;
}

bool isProxyActionType(const QString &type) {
    static const QStringList actions = {QStringLiteral("DIRECT"),     QStringLiteral("REJECT"),
                                        QStringLiteral("REJECTDROP"), QStringLiteral("COMPATIBLE"),
                                        QStringLiteral("PASS"),       QStringLiteral("PASSRULE"),
                                        QStringLiteral("REMATCH"),    QStringLiteral("DNS")};
    return actions.contains(normalizeProxyTypeName(type));
}

bool isProxyServerType(const QString &type) {
    if (isProxyActionType(type)) return false;
    static const QStringList notServers = {QString(),
                                           QStringLiteral("UNKNOWN"),
                                           QStringLiteral("AUTOCONNECT"),
                                           QStringLiteral("SELECTOR"),
                                           QStringLiteral("URLTEST"),
                                           QStringLiteral("FALLBACK"),
                                           QStringLiteral("LOADBALANCE"),
                                           QStringLiteral("RELAY")};
    const QString n = normalizeProxyTypeName(type);
    return !n.isEmpty() && !notServers.contains(n);
}

} // namespace mv
