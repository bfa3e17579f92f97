/*
 * Computes the default proxy bypass list and answers what the access-control and VPN settings
 * amount to when taken together.
 */
#include "models/network_props.h"

#include "models/build_settings.h"

#include <QSet>

namespace mv {

QStringList defaultBypassDomain() {
    QStringList out;
    for (const QString &host : QStringLiteral(MAROVANE_BYPASS_PUBLIC_HOSTS).split(u',', Qt::SkipEmptyParts))
        out << host.trimmed();
    out << QStringLiteral("localhost") << QStringLiteral("*.local") << QStringLiteral("127.*")
        << QStringLiteral("10.*");
    for (int second = 16; second <= 31; ++second)
        out << QStringLiteral("172.%1.*").arg(second);
    out << QStringLiteral("192.168.*") << QStringLiteral(MAROVANE_BYPASS_TEST_HOST);
    return out;
}

int AccessControl::acceptedAppCount() const {
    // The set removes duplicates: "a", "a" and "" count as 1.
    QSet<QString> seen;
    for (const QString &id : acceptList)
        if (!id.isEmpty()) seen.insert(id);
    return int(seen.size());
}

bool AccessControl::isAppAccelerationActive() const {
    // The count comes last, so the set is built only when both switches already match.
    return enable && mode == AccessControlMode::acceptSelected && acceptedAppCount() > 0;
}

VpnProps VpnProps::withVpnEnabled(bool on) const {
    VpnProps copy = *this;
    if (!on) copy.accessControl.enable = false; // mode, lists, sort and filters are kept
    copy.enable = on;
    return copy;
}

} // namespace mv
