#pragma once
// The system proxy: while a connection runs with the system-proxy setting on,
// the machine's web, secure web and SOCKS proxies point at the core's mixed
// port on 127.0.0.1. Two ways to set it, each behind the command runner with
// argument lists only: "networksetup" for every enabled network service, and
// the GNOME desktop's own proxy setting through "gsettings".
//
// Clearing touches only what points at 127.0.0.1 and our mixed port: a
// user's own proxy (a corporate proxy, a PAC file, another client's port) is
// never switched off, not at start-up and not later.
#include "common/service_slot.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

class SystemProxyBackend {
public:
    virtual ~SystemProxyBackend() = default;
    /// "networksetup" or "gsettings", for log lines.
    virtual QString name() const = 0;
    /// Points the proxies at 127.0.0.1:`port` with `bypass` as exceptions;
    /// true when something was configured completely.
    virtual QCoro::Task<bool> start(qint64 port, QStringList bypass) = 0;
    /// Switches off the proxies that point at 127.0.0.1:`port`; true when
    /// nothing of ours is left on (also when there was nothing to clear).
    virtual QCoro::Task<bool> stop(qint64 port) = 0;
};

/// The macOS command "networksetup", once per enabled network service.
class NetworkSetupProxy final : public SystemProxyBackend {
public:
    QString name() const override { return QStringLiteral("networksetup"); }
    QCoro::Task<bool> start(qint64 port, QStringList bypass) override;
    QCoro::Task<bool> stop(qint64 port) override;

    /// The enabled services of a "-listallnetworkservices" listing: the
    /// header line dropped, lines trimmed, empty ones and those marked
    /// disabled ("*") left out, names kept whole.
    static QStringList parseServices(const QString &listing);
    /// Whether a "-getwebproxy"-style answer says: enabled, server
    /// 127.0.0.1, port `port`.
    static bool pointsAt(const QString &answer, qint64 port);

    /// The enabled services; throws CommandError when the listing fails.
    QCoro::Task<QStringList> services();
    /// The seven commands of one service; the first failure ends it.
    QCoro::Task<bool> configureService(QString service, qint64 port, QStringList bypass);
    /// The five commands of one service; the first failure ends it.
    QCoro::Task<bool> disableService(QString service);
    /// Whether the service's web, secure web or SOCKS proxy is ours.
    QCoro::Task<bool> isOurs(QString service, qint64 port);

private:
    QCoro::Task<bool> run(QStringList args);
};

/// GNOME's "org.gnome.system.proxy" settings through "gsettings". The
/// settings found before the first start are remembered and put back when
/// the proxy is cleared.
class GnomeProxySettings final : public SystemProxyBackend {
public:
    /// `program`: the gsettings executable (found on the search path).
    explicit GnomeProxySettings(QString program = QStringLiteral("gsettings"))
        : m_program(std::move(program)) {}

    QString name() const override { return QStringLiteral("gsettings"); }
    QCoro::Task<bool> start(qint64 port, QStringList bypass) override;
    QCoro::Task<bool> stop(qint64 port) override;

    /// A GVariant text of a string (single-quoted, \ and ' escaped).
    static QString quoted(const QString &text);
    /// A GVariant text of a string list; patterns with control characters
    /// are left out.
    static QString quotedList(const QStringList &items);
    /// The string inside a GVariant text answer ("'127.0.0.1'" → 127.0.0.1).
    static QString unquoted(const QString &answer);

    /// Whether the desktop's proxy is manual and one of its web, secure web
    /// or SOCKS proxies is 127.0.0.1:`port`; none when it cannot be read.
    QCoro::Task<std::optional<bool>> isOurs(qint64 port);
    bool hasRemembered() const { return !m_remembered.empty(); }

private:
    struct Key {
        QString schema;
        QString key;
        bool operator<(const Key &o) const { return schema != o.schema ? schema < o.schema : key < o.key; }
    };
    QCoro::Task<std::optional<QString>> get(QString schema, QString key);
    QCoro::Task<bool> set(QString schema, QString key, QString value);
    /// Every key the client changes, the mode last.
    static const std::vector<Key> &keys();

    QString m_program;
    std::map<Key, QString> m_remembered;
};

/// The system-proxy plug-in: every backend of the platform, one after the
/// other.
class SystemProxyPlugin {
public:
    explicit SystemProxyPlugin(std::vector<std::unique_ptr<SystemProxyBackend>> backends);
    /// networksetup where its executable exists; gsettings on Linux where it
    /// is on the search path.
    static std::vector<std::unique_ptr<SystemProxyBackend>> platformBackends();

    /// True when at least one backend configured something completely.
    QCoro::Task<bool> startProxy(qint64 port, QStringList bypass);
    /// True when at least one backend answered and none failed.
    QCoro::Task<bool> stopProxy(qint64 port);

private:
    // Shared so that an application under way keeps its backends alive when
    // the plug-in goes away before the commands it waits for finish.
    std::vector<std::shared_ptr<SystemProxyBackend>> m_backends;
};

/// The application context's plug-in.
SystemProxyPlugin &systemProxyPlugin();
MV_SERVICE_SLOT(SystemProxyPlugin);

} // namespace mv
