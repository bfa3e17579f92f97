#pragma once
// The system proxy: while a connection runs with the system-proxy setting on,
// the machine's web, secure web and SOCKS proxies point at the core's mixed
// port on 127.0.0.1. Two ways to set it, each behind the command runner with
// argument lists only: "networksetup" for every enabled network service, and
// the GNOME desktop's own proxy setting through GSettings.
//
// Clearing touches only what points at 127.0.0.1 and our mixed port: a
// user's own proxy (a corporate proxy, a PAC file, another client's port) is
// never switched off, not at start-up and not later.
#include "common/service_slot.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <chrono>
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

/// One key of the desktop's settings.
struct DesktopSettingKey {
    QString schema;
    QString key;
    bool operator<(const DesktopSettingKey &o) const {
        return schema != o.schema ? schema < o.schema : key < o.key;
    }
    bool operator==(const DesktopSettingKey &) const = default;
};
/// Values of desktop settings as GVariant texts ("'manual'", "35940",
/// "['localhost']").
using DesktopSettingValues = std::map<DesktopSettingKey, QString>;

/// Where GNOME's settings are read and written.
class DesktopSettingsStore {
public:
    virtual ~DesktopSettingsStore() = default;
    /// The values of `keys`; nothing when one of them cannot be read.
    virtual QCoro::Task<std::optional<DesktopSettingValues>> read(std::vector<DesktopSettingKey> keys) = 0;
    /// Writes `values` as one change; true when all of them were stored.
    virtual QCoro::Task<bool> write(DesktopSettingValues values) = 0;
};

/// GNOME's "org.gnome.system.proxy" settings. The settings found before the
/// first start are remembered, in memory and in the preferences (before
/// anything changes), and put back when the proxy is cleared: first, alone,
/// the mode that switches our proxy off, then the remembered values. A
/// restore that an ended process left unfinished is finished by the next
/// clear (the first one at start-up).
class GnomeProxySettings final : public SystemProxyBackend {
public:
    /// The preferences key of the remembered settings.
    static inline const QString kRememberedKey = QStringLiteral("gnome_proxy_restore_v1");

    explicit GnomeProxySettings(std::shared_ptr<DesktopSettingsStore> store) : m_store(std::move(store)) {}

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
    /// Every key the client changes.
    static const std::vector<DesktopSettingKey> &keys();

    /// Whether the desktop's proxy is manual and one of its web, secure web
    /// or SOCKS proxies is 127.0.0.1:`port`; none when it cannot be read.
    QCoro::Task<std::optional<bool>> isOurs(qint64 port);
    bool hasRemembered() {
        loadRemembered();
        return !m_remembered.empty();
    }

private:
    /// One of the web, secure web or SOCKS proxies is 127.0.0.1 and `port`
    /// or the port of the remembered run.
    bool pointsAtUs(const DesktopSettingValues &values, qint64 port) const;
    void loadRemembered();
    void remember(DesktopSettingValues values, qint64 port);
    void forget();

    std::shared_ptr<DesktopSettingsStore> m_store;
    bool m_loaded = false;
    DesktopSettingValues m_remembered;
    std::optional<qint64> m_rememberedPort;
};

/// The system-proxy plug-in: every backend of the platform, one after the
/// other.
class SystemProxyPlugin {
public:
    explicit SystemProxyPlugin(std::vector<std::unique_ptr<SystemProxyBackend>> backends);
    /// networksetup where its executable exists; GNOME's settings on Linux
    /// where their schemas are installed (`desktopDelay`: each write of them
    /// waits this long first, for tests of a slow desktop).
    static std::vector<std::unique_ptr<SystemProxyBackend>>
    platformBackends(std::chrono::milliseconds desktopDelay = {});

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
