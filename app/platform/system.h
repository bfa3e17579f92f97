#pragma once
// The operating-system commands the client needs outside the proxy core: the
// core executable's administrator rights (for TUN), quitting and hiding, the
// system version, and the DNS servers of the default network service.
#include "common/service_slot.h"
#include "enum/enum.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mv {

class System {
public:
    /// The core executable belongs to root:admin and carries the set-user-id bit.
    QCoro::Task<bool> checkIsAdmin();
    /// Grants the core those rights behind the system's password prompt:
    /// `none` when it already has them, `success` when granted now, `error`
    /// when refused or failed. The core's path reaches the privileged script
    /// only as an argument, never as script text.
    QCoro::Task<AuthorizeCode> authorizeCore();
    /// The script `authorizeCore` hands osascript; the path comes as argv.
    static QStringList authorizeScriptArguments(const QString &corePath);

    /// Ends the client through the window (installed by the window layer).
    void exit();
    /// Hides the window (installed by the window layer).
    void back();
    /// The major version of the running operating system.
    int version() const;

    std::function<void()> onExit;
    std::function<void()> onBack;
    /// Test seam for the core's path (defaults to the file locations' one).
    std::function<QString()> corePath;

private:
    friend class AppContext;
    System();
};
/// The application context's instance.
System &systemCommands();
MV_SERVICE_SLOT(System);

/// The DNS servers of the network service that carries the default route,
/// extended with a fallback server while a TUN connection runs.
class MacOS {
public:
    /// The network service of the default route's interface, whole (service
    /// names may contain blanks), or nothing.
    QCoro::Task<std::optional<QString>> defaultServiceName();
    /// The DNS servers of the default service (empty: automatic), or nothing
    /// when there is no default service.
    QCoro::Task<std::optional<QStringList>> systemDns();
    /// restore=false appends the fallback server to the default service's
    /// servers (and remembers that service and its list); restore=true sets
    /// the remembered service back to its remembered list.
    QCoro::Task<> updateDns(bool restore);

    /// What a later restore would set: the service and its original list.
    std::optional<std::pair<QString, QStringList>> remembered() const { return m_remembered; }
    void forget() { m_remembered.reset(); }

    static inline const QString kFallbackDns = QStringLiteral("223.5.5.5");

    static std::optional<QString> parseRouteInterface(const QString &routeOutput);
    static std::optional<QString> parseServiceName(const QString &serviceOrder, const QString &interfaceName);
    static QStringList parseDnsServers(const QString &output);

private:
    QCoro::Task<std::optional<QStringList>> dnsOf(QString service);
    QCoro::Task<> setDns(QString service, QStringList servers);
    std::optional<std::pair<QString, QStringList>> m_remembered;
};
// Only the controller changes the DNS: it gets the changer, or none where
// the platform has no DNS of ours to change, from the application context.
MV_SERVICE_SLOT(MacOS);

} // namespace mv
