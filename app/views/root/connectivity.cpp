/*
 * Sorts network interfaces into kinds and tells listeners which kinds are present. Each interface
 * that is up, running and not loopback gets one kind from its name and type, and
 * connectivityResults gathers the kinds without repeats. ConnectivityWatcher takes a reachability
 * change only as a trigger: it ignores the reported value and reads all interfaces afresh.
 */
#include "views/root/connectivity.h"

#include <QNetworkInformation>

#include <algorithm>

namespace mv {

ConnectivityResult connectivityOfInterface(const QString &name, QNetworkInterface::InterfaceType type) {
    static const char *const vpnPrefixes[] = {"tun",   "tap", "wg",        "ppp", "utun",
                                              "ipsec", "vpn", "tailscale", "zt"};
    // The name is tested before the type, so "tun0" is a VPN even when the system reports it as
    // Ethernet.
    for (const char *prefix : vpnPrefixes)
        if (name.startsWith(QLatin1String(prefix))) return ConnectivityResult::vpn;
    switch (type) {
    case QNetworkInterface::Virtual:
        // Container and bridge links are virtual too but carry no tunnel: "docker0" gives other,
        // while a virtual "foo0" gives vpn.
        return name.startsWith(u"veth") || name.startsWith(u"docker") || name.startsWith(u"br")
                   ? ConnectivityResult::other
                   : ConnectivityResult::vpn;
    case QNetworkInterface::Ppp:
        return ConnectivityResult::vpn;
    case QNetworkInterface::Wifi:
        return ConnectivityResult::wifi;
    case QNetworkInterface::Ethernet:
        // A wireless card can be reported as Ethernet; "wlan0" still gives wifi.
        return name.startsWith(u"wl") ? ConnectivityResult::wifi : ConnectivityResult::ethernet;
    default:
        return ConnectivityResult::other;
    }
}

std::vector<ConnectivityResult> connectivityResults(const QList<QNetworkInterface> &interfaces) {
    std::vector<ConnectivityResult> out;
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const ConnectivityResult kind = connectivityOfInterface(iface.name(), iface.type());
        if (std::find(out.begin(), out.end(), kind) == out.end()) out.push_back(kind);
    }
    // The result is never empty, and none never stands beside another kind.
    if (out.empty()) out.push_back(ConnectivityResult::none);
    return out;
}

ConnectivityWatcher::ConnectivityWatcher(QObject *parent) : QObject(parent) {
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    // Without a backend the instance stays null: changed is then never emitted, but current()
    // still works.
    if (auto *info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability) { Q_EMIT changed(current()); });
    }
}

std::vector<ConnectivityResult> ConnectivityWatcher::current() {
    return connectivityResults(QNetworkInterface::allInterfaces());
}

} // namespace mv
