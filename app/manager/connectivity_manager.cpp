/*
 * Translates Qt's network information into the program's own connectivity values and forwards
 * changes to a callback. The source emits a freshly read result on each Qt signal, and the manager
 * subscribes either to a source it was given or to a system source it creates and owns.
 */
#include "manager/connectivity_manager.h"

#include "common/common_print.h"

#include <QNetworkInformation>

namespace mv {

namespace {
QList<ConnectivityResult> connectivityFrom(const QNetworkInformation &info) {
    // Reachability is tested before the medium, so a disconnected machine reports none even if a
    // medium is still named.
    if (info.reachability() == QNetworkInformation::Reachability::Disconnected)
        return {ConnectivityResult::none};
    switch (info.transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectivityResult::ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectivityResult::wifi};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectivityResult::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectivityResult::bluetooth};
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return {ConnectivityResult::other};
}
} // namespace

SystemConnectivitySource::SystemConnectivitySource(QObject *parent) : ConnectivitySource(parent) {
    // Qt has a single process-wide instance, which stays null until a backend is loaded, so
    // loading is attempted only when there is none.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    auto *info = QNetworkInformation::instance();
    if (!info) {
        commonPrint().log(QStringLiteral("Connectivity changes are not available on this system"));
        return;
    }
    m_available = true;
    // Both signals share this emitter, which reads both properties again; one network switch can
    // therefore emit the same result twice.
    auto emitChanged = [this, info] { Q_EMIT changed(connectivityFrom(*info)); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, emitChanged);
    connect(info, &QNetworkInformation::transportMediumChanged, this, emitChanged);
}

QList<ConnectivityResult> SystemConnectivitySource::current() const {
    auto *info = QNetworkInformation::instance();
    return info ? connectivityFrom(*info) : QList<ConnectivityResult>{};
}

ConnectivityManager::ConnectivityManager(Callback callback, ConnectivitySource *source) {
    if (!source) {
        // Only a source made here is owned; one passed in remains the caller's to keep and delete.
        m_owned = std::make_unique<SystemConnectivitySource>();
        source = m_owned.get();
    }
    m_subscription = connect(source, &ConnectivitySource::changed, this,
                             [callback = std::move(callback)](const QList<ConnectivityResult> &results) {
                                 if (callback) callback(results);
                             });
}

ConnectivityManager::~ConnectivityManager() {
    // Cut before the members are destroyed, so no change reaches the callback during teardown.
    disconnect(m_subscription);
}

} // namespace mv
