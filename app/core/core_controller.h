#pragma once
// The one facade the rest of the client uses to reach the proxy core: the
// core's lifecycle (start, stop, quit) and every operation, with the decoding
// of the answers, the geo databases the core needs before it starts, the
// validation file, the building of the proxy groups, and the diagnostics of a
// failed initialisation or setup.
#include "common/app_path.h"
#include "core/core_service.h"
#include "core/proxy_selection.h"
#include "models/core_provider.h"
#include "models/traffic.h"
#include "platform/proxy_delay_test_mode.h"

#include <functional>
#include <map>

namespace mv {

/// The geo databases the core reads from its home folder, in copy order.
inline const QStringList kGeoDataFileNames = {QStringLiteral("GEOIP.metadb"), QStringLiteral("GEOIP.dat"),
                                              QStringLiteral("GEOSITE.dat"), QStringLiteral("ASN.mmdb")};

/// Copies each packaged geo database into `homeDir` unless a file of that
/// name is there already; an existing file is never replaced. Creates the
/// folder when missing. Throws FileSystemError when a copy fails.
void initGeo(const QString &homeDir);

class CoreController {
public:
    explicit CoreController(CoreService &service, AppPath &paths = appPath());

    // --- Lifecycle ---
    /// Starts the core and waits for its connection.
    QCoro::Task<QString> preload();
    /// Stops the core (see `CoreService::shutdown`) and tells what it did.
    CoreShutdownReport shutdown();
    /// For quitting: stops the core and removes the socket.
    QCoro::Task<CoreShutdownReport> destroy();
    /// Whether the core is connected.
    bool isCompleted() const { return m_service.isConnected(); }

    // --- Operations ---
    /// Geo databases in place, then initClash with the home folder and the
    /// system's version number.
    QCoro::Task<bool> init(qint64 systemVersion);
    QCoro::Task<bool> isInit();
    QCoro::Task<bool> startLog();
    QCoro::Task<bool> startListener();
    QCoro::Task<bool> stopListener();
    /// Not waited for; a failure is logged.
    void closeConnections();
    void resetTraffic();
    QCoro::Task<> requestGc();
    /// Throws AppException("traffic unavailable") without an answer.
    QCoro::Task<Traffic> getTraffic(bool onlyProxy);
    /// Throws AppException("total traffic unavailable") without an answer.
    QCoro::Task<Traffic> getTotalTraffic(bool onlyProxy);
    /// The groups built from the core's proxies and sorted, off the event
    /// loop; nothing when the core did not answer (an empty list is a core
    /// without groups).
    QCoro::Task<std::optional<std::vector<Group>>>
    getProxiesGroups(QString testUrl, DelayMap delayMap, SelectedMap selected, ProxiesSortType sortType);
    QCoro::Task<std::vector<ExternalProvider>> getExternalProviders();
    QCoro::Task<std::optional<ExternalProvider>> getExternalProvider(QString name);
    /// The core's reading of a profile; throws its message on failure.
    QCoro::Task<Json> getConfig(QString profileId);
    /// Writes the bytes to a fresh validation file, validates, deletes it.
    /// "" when valid, else the reason.
    QCoro::Task<QString> validateConfigFormBytes(QByteArray bytes);
    QCoro::Task<QString> setupConfig(SetupParams params);
    QCoro::Task<QString> updateConfig(UpdateParams params);
    QCoro::Task<QString> changeProxy(ChangeProxyParams params);
    /// A delay test in the stored test mode; value -1 when it failed.
    QCoro::Task<Delay> getDelay(QString url, QString proxyName);
    QCoro::Task<QString> updateGeoData(UpdateGeoDataParams params);
    /// Deletes a file or folder of the home folder through the core; a path
    /// outside the home folder is refused without asking the core.
    QCoro::Task<QString> deleteFile(QString path);
    /// The core's memory use in bytes; 0 without an answer.
    QCoro::Task<qint64> getMemory();
    /// "country_code", "asn" and "isp" as texts, "" where unknown.
    QCoro::Task<std::map<QString, QString>> getIpGeoContext(QString ip);

    /// Where the delay-test mode comes from (the stored preference); tcp
    /// until one is attached.
    void setDelayTestModeSource(std::function<ProxyDelayTestMode()> source) {
        m_delayMode = std::move(source);
    }

    CoreService &service() { return m_service; }

private:
    CoreService &m_service;
    AppPath &m_paths;
    std::function<ProxyDelayTestMode()> m_delayMode;
};

/// The application context's controller (over its `coreService()`).
CoreController &coreController();
MV_SERVICE_SLOT(CoreController);

} // namespace mv
