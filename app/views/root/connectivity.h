#pragma once
// What network connections the machine has, as the root's connectivity
// callback sees them: a VPN (tun, tap, wg, ppp and the like), Wi-Fi,
// ethernet, other, or none. Read from the interfaces that are up and not
// loopback; re-read when the platform reports a change of reachability.
#include "enum/enum_support.h"

#include <QList>
#include <QNetworkInterface>
#include <QObject>

#include <vector>

namespace mv {

MV_ENUM(ConnectivityResult, none, wifi, ethernet, vpn, other)

/// The kind of one interface by its name and type.
ConnectivityResult connectivityOfInterface(const QString &name, QNetworkInterface::InterfaceType type);
/// The kinds of `interfaces` that are up and running (each kind once), or
/// {none} when there is none.
std::vector<ConnectivityResult> connectivityResults(const QList<QNetworkInterface> &interfaces);

/// Tells its listener the current results whenever the platform reports a
/// change of reachability (only when a reachability backend is there).
class ConnectivityWatcher : public QObject {
    Q_OBJECT
public:
    explicit ConnectivityWatcher(QObject *parent = nullptr);
    /// The results now.
    static std::vector<ConnectivityResult> current();

Q_SIGNALS:
    void changed(const std::vector<ConnectivityResult> &results);
};

} // namespace mv
