#include "common/extensions.h"

#include "common/clock.h"

#include <QCryptographicHash>

namespace mv {

QString toMd5(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString showFull(const QDateTime &moment) {
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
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
