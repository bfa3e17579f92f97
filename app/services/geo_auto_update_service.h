#pragma once
// Keeps the core's four geo databases fresh without user action: while the
// core is ready and the user's automatic geo update is on, the core is asked
// to download each database in turn, at most once every 24 hours. The start
// time of the last completed run is kept in the preferences store, so a
// restart does not download again. A stored time in the future (a clock that
// was set forward) counts as due, so it cannot hold updates back.
#include "common/app_exception.h"
#include "common/clock.h"
#include "common/core_log_diagnostic.h"
#include "common/safe_diagnostic_exception.h"
#include "common/service_slot.h"
#include "models/core_params.h"
#include "platform/completer.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mv {

class CoreController;
class Preferences;

struct GeoResource {
    QString typeName; ///< "MMDB", "ASN", "GEOIP", "GEOSITE"
    QString key;
    QString fileName;
};

/// The failure of one database's update.
class GeoUpdateException : public AppException, public SafeDiagnosticException {
public:
    GeoUpdateException(QString coreError, QString typeName, CoreLogDiagnostic classification);
    MV_EXCEPTION_NAME(GeoUpdateException)

    const QString &coreError() const { return m_coreError; }
    const QString &geoType() const { return m_typeName; }
    /// "APP_GEO_<type>_UPDATE_FAILED".
    QString diagnosticErrorCode() const override;
    QString diagnosticCause() const override { return m_classification.cause; }
    TextMap diagnosticFacts() const override;

private:
    QString m_coreError;
    QString m_typeName;
    CoreLogDiagnostic m_classification;
};

class GeoAutoUpdateService : public QObject {
    Q_OBJECT
public:
    struct Operations {
        /// The core's answer: "" on success, else the error.
        std::function<QCoro::Task<QString>(UpdateGeoDataParams)> updateGeoData;
        /// Milliseconds since the epoch (UTC) of the last completed run's start.
        std::function<std::optional<qint64>()> readLastAttempt;
        /// Throws when it could not be stored.
        std::function<void(qint64)> writeLastAttempt;
    };
    static constexpr std::chrono::hours kInterval{24};
    static inline const QString kLastAttemptKey = QStringLiteral("geo_auto_update_last_attempt");
    static const std::array<GeoResource, 4> kResources;

    explicit GeoAutoUpdateService(Operations operations);
    ~GeoAutoUpdateService() override;

    /// Updates the inputs and checks whether a run is due (`vpnConnected` is
    /// not used).
    QCoro::Task<> configure(bool coreReady, bool autoUpdate, bool vpnConnected = false);
    /// Ends when the check (and a run it started) ended.
    QCoro::Task<> checkIfDue();
    /// Cancels the next check and marks the core not ready; a running run
    /// finishes its current database and stops.
    void pause();

    bool coreReady() const { return m_coreReady; }
    bool autoUpdate() const { return m_autoUpdate; }
    /// The file names of the run in progress (all four while it lasts).
    const QStringList &pendingFiles() const { return m_pending; }
    /// The file being downloaded now.
    const QStringList &updatingFiles() const { return m_updating; }
    /// Whether a next check is scheduled.
    bool hasScheduledCheck() const { return m_timer.isActive(); }

Q_SIGNALS:
    /// The pending or the updating files changed.
    void filesChanged();

private:
    QCoro::Task<> queuedRun(std::shared_ptr<Completer<bool>> previous, std::shared_ptr<Completer<bool>> done,
                            std::shared_ptr<bool> alive);
    QCoro::Task<> run(std::shared_ptr<bool> alive);
    QCoro::Task<> updateResource(GeoResource resource, std::shared_ptr<bool> alive);
    void scheduleCheck(std::chrono::milliseconds delay);
    bool active() const { return m_coreReady && m_autoUpdate; }

    Operations m_ops;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_coreReady = false;
    bool m_autoUpdate = false;
    TimerHandle m_timer;
    std::optional<qint64> m_lastAttemptMs;
    bool m_lastAttemptLoaded = false;
    std::shared_ptr<Completer<bool>> m_queueTail;
    std::shared_ptr<Completer<bool>> m_checkInFlight;
    QStringList m_pending;
    QStringList m_updating;
};
/// The application context's instance.
GeoAutoUpdateService &geoAutoUpdateService();
MV_SERVICE_SLOT(GeoAutoUpdateService);

/// Operations over the core controller and the preferences store.
GeoAutoUpdateService::Operations geoAutoUpdateOperations(CoreController &core, Preferences &prefs);

} // namespace mv
