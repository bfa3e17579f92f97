/*
 * Independent static helpers that share no state with each other. Most of them build or take apart
 * short texts; the address lookup instead reads the machine's network interfaces on each call,
 * filters them, ranks them and returns the first address left. A locale text of the wrong shape or
 * a machine without a usable address gives an empty result, not an exception.
 */
#include "utils/utils.h"

#include "common/extensions.h"
#include "common/local_id.h"

#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

namespace mv {

QString Utils::id() {
    return newLocalId();
}

QString Utils::uuidV4() {
    quint8 b[16];
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(b), 4);
    // Version-4 UUIDs fix six bits: the high half of byte 6 is 4 and the top two bits of byte 8
    // are binary 10. The other 122 bits stay random.
    b[6] = quint8((b[6] & 0x0F) | 0x40);
    b[8] = quint8((b[8] & 0x3F) | 0x80);
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(b), 16).toHex();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' +
                               hex.mid(16, 4) + '-' + hex.mid(20, 12));
}

QString Utils::getOverwriteLabel(const QString &label) {
    // Only a counter that ends the label counts: "a(1)b" has none and becomes "a(1)b(1)".
    static const QRegularExpression tail(QStringLiteral("\\((\\d+)\\)$"));
    const auto m = tail.match(label);
    if (!m.hasMatch()) return label + QStringLiteral("(1)");
    // Add one in decimal text, so a counter of any length never overflows.
    QString digits = m.captured(1);
    int i = int(digits.size()) - 1;
    // Trailing nines become zeros and carry to the left: 199 ends as 200. For 99 the index runs
    // down to -1, and a 1 is put before the 00.
    while (i >= 0 && digits[i] == u'9')
        digits[i--] = u'0';
    if (i < 0)
        digits.prepend(u'1');
    else
        digits[i] = QChar(digits[i].unicode() + 1);
    return label.left(m.capturedStart(0)) + u'(' + digits + u')';
}

std::optional<LocaleParts> Utils::getLocaleForString(const std::optional<QString> &text) {
    if (!text) return std::nullopt;
    // Empty parts are kept, so "_CN" still has two parts and gives an empty language with country
    // CN.
    const QStringList parts = text->split(u'_');
    switch (parts.size()) {
    case 1:
        return LocaleParts{parts[0], {}, {}};
    case 2:
        return LocaleParts{parts[0], {}, parts[1]};
    case 3:
        return LocaleParts{parts[0], parts[1], parts[2]};
    default:
        return std::nullopt;
    }
}

QString Utils::getLocalIpAddress() {
    struct Candidate {
        QString name;
        QList<QHostAddress> addresses;
    };
    std::vector<Candidate> candidates;
    for (const auto &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp) || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        Candidate c{iface.name(), {}};
        for (const auto &entry : iface.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.isLoopback() || a.isLinkLocal() || a.isNull()) continue;
            c.addresses << a;
        }
        candidates.push_back(std::move(c));
    }
    auto hasV4 = [](const Candidate &c) {
        return std::any_of(c.addresses.begin(), c.addresses.end(), [](const QHostAddress &a) {
            return a.protocol() == QAbstractSocket::IPv4Protocol;
        });
    };
    // Wi-Fi outranks IPv4, which only breaks ties: a Wi-Fi interface with just IPv6 goes before a
    // wired one with IPv4. Equal candidates keep the system's order because the sort is stable.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate &a, const Candidate &b) {
        const bool wa = isWifiInterfaceName(a.name), wb = isWifiInterfaceName(b.name);
        if (wa != wb) return wa;
        return hasV4(a) && !hasV4(b);
    });
    for (auto &c : candidates) {
        // Interfaces whose addresses were all filtered out are still ranked, and a Wi-Fi one may
        // even come first, so they must be passed over here.
        if (c.addresses.isEmpty()) continue;
        std::stable_sort(c.addresses.begin(), c.addresses.end(),
                         [](const QHostAddress &a, const QHostAddress &b) {
                             return a.protocol() == QAbstractSocket::IPv4Protocol &&
                                    b.protocol() != QAbstractSocket::IPv4Protocol;
                         });
        return c.addresses.first().toString();
    }
    return {};
}

QKeySequence Utils::controlSingleActivator() {
    // Qt maps the control modifier to Command on macOS.
    return QKeySequence(Qt::CTRL | Qt::Key_W);
}

} // namespace mv
