/*
 * Downloads the geo databases one after another when the last recorded start is at least one
 * interval old, and sets a timer for the next check. configure() and the timer both enter through
 * checkIfDue(), which queues queuedRun(); that calls run(), which decides whether work is due and
 * hands each resource to updateResource(). Checks that overlap share one completer, so downloads
 * of two runs never mix. Coroutines can outlive the service, so they hold a copy of the alive flag
 * and test it after waiting, before they touch members.
 */
#include "services/geo_auto_update_service.h"

#include "common/common_print.h"
#include "common/log_sanitizer.h"
#include "core/core_controller.h"
#include "platform/detached.h"
#include "platform/preferences.h"

#include <algorithm>

namespace mv {

MV_DEFINE_SERVICE_SLOT(GeoAutoUpdateService)

const std::array<GeoResource, 4> GeoAutoUpdateService::kResources = {{
    {QStringLiteral("MMDB"), QStringLiteral("mmdb"), QStringLiteral("GEOIP.metadb")},
    {QStringLiteral("ASN"), QStringLiteral("asn"), QStringLiteral("ASN.mmdb")},
    {QStringLiteral("GEOIP"), QStringLiteral("geoip"), QStringLiteral("GEOIP.dat")},
    {QStringLiteral("GEOSITE"), QStringLiteral("geosite"), QStringLiteral("GEOSITE.dat")},
}};

GeoUpdateException::GeoUpdateException(QString coreError, QString typeName, CoreLogDiagnostic classification)
    : AppException(QStringLiteral("Geo update of %1 failed").arg(typeName)),
      m_coreError(std::move(coreError)), m_typeName(std::move(typeName)),
      m_classification(std::move(classification)) {}

QString GeoUpdateException::diagnosticErrorCode() const {
    return QStringLiteral("APP_GEO_") + m_typeName + QStringLiteral("_UPDATE_FAILED");
}

TextMap GeoUpdateException::diagnosticFacts() const {
    return TextMap{{QStringLiteral("geo_resource"), m_typeName},
                   {QStringLiteral("core_error_code"), m_classification.coreErrorCode}};
}

GeoAutoUpdateService &geoAutoUpdateService() {
    return serviceSlot<GeoAutoUpdateService>().require("GeoAutoUpdateService");
}

GeoAutoUpdateService::GeoAutoUpdateService(Operations operations)
    : m_ops(std::move(operations)), m_queueTail(std::make_shared<Completer<bool>>()) {
    // The tail starts out completed, so the first queued run has no predecessor to wait for.
    m_queueTail->complete(true);
}

// Suspended coroutines keep their own reference to the flag and read false when they resume, which
// stops them from using the destroyed members.
GeoAutoUpdateService::~GeoAutoUpdateService() {
    *m_alive = false;
    m_timer.cancel();
}

QCoro::Task<> GeoAutoUpdateService::configure(bool coreReady, bool autoUpdate, bool) {
    // Unchanged inputs leave the timer in place; after a change the check below sets a new one if
    // updates are still active.
    if (coreReady != m_coreReady || autoUpdate != m_autoUpdate) m_timer.cancel();
    m_coreReady = coreReady;
    m_autoUpdate = autoUpdate;
    co_await checkIfDue();
}

QCoro::Task<> GeoAutoUpdateService::checkIfDue() {
    if (!active()) co_return;
    if (m_checkInFlight) {
        // The local copy keeps the completer alive, because queuedRun() drops the member before it
        // completes it.
        auto joined = m_checkInFlight;
        co_await *joined;
        co_return;
    }
    // Both members must be set before detach(): the coroutine starts at once and may even finish
    // there, clearing m_checkInFlight itself.
    auto previous = m_queueTail;
    auto done = std::make_shared<Completer<bool>>();
    m_queueTail = done;
    m_checkInFlight = done;
    detach(queuedRun(previous, done, m_alive), QStringLiteral("Automatic Geo update failed"));
    co_await *done;
}

QCoro::Task<> GeoAutoUpdateService::queuedRun(std::shared_ptr<Completer<bool>> previous,
                                              std::shared_ptr<Completer<bool>> done,
                                              std::shared_ptr<bool> alive) {
    co_await *previous;
    if (*alive) {
        try {
            co_await run(alive);
        } catch (...) {
            // A run's failure stays with that run; later runs start normally.
            if (*alive)
                commonPrint().logError(QStringLiteral("Automatic Geo update failed"),
                                       std::current_exception());
        }
    }
    // Cleared before completing, so a waiter that resumes and checks again starts a new check
    // instead of joining this finished one.
    if (*alive && m_checkInFlight == done) m_checkInFlight.reset();
    // Reached after failure and after destruction too; otherwise callers waiting in checkIfDue()
    // and the next queued run would hang.
    done->complete(true);
}

QCoro::Task<> GeoAutoUpdateService::run(std::shared_ptr<bool> alive) {
    if (!active()) co_return;
    if (!m_lastAttemptLoaded) {
        // Set before the read, so a failing read is logged once and not repeated; without a
        // timestamp the run counts as due.
        m_lastAttemptLoaded = true;
        try {
            m_lastAttemptMs = m_ops.readLastAttempt();
        } catch (...) {
            m_lastAttemptMs.reset();
            commonPrint().logError(QStringLiteral("Read Geo update timestamp failed"),
                                   std::current_exception());
        }
    }
    const qint64 nowMs = appClock().nowMicros() / 1000;
    const qint64 intervalMs = std::chrono::duration_cast<std::chrono::milliseconds>(kInterval).count();
    // A stored start later than now cannot be trusted (the clock was set
    // back, or was once set forward): the run is due.
    if (m_lastAttemptMs && *m_lastAttemptMs <= nowMs && nowMs < *m_lastAttemptMs + intervalMs) {
        // Waits for the rest of the interval: with a last start at 1,000,000 ms and now at
        // 4,600,000 ms, 82,800,000 ms (23 hours) remain.
        scheduleCheck(std::chrono::milliseconds(*m_lastAttemptMs + intervalMs - nowMs));
        co_return;
    }

    m_pending.clear();
    for (const GeoResource &r : kResources)
        m_pending << r.fileName;
    Q_EMIT filesChanged();
    bool interrupted = false;
    for (const GeoResource &resource : kResources) {
        // Tested before each download, so pause() or a switched-off setting takes effect between
        // databases. An interrupted run records no time and stays due.
        if (!active()) {
            interrupted = true;
            break;
        }
        try {
            co_await updateResource(resource, alive);
        } catch (...) {
            if (!*alive) co_return;
            commonPrint().logError(QStringLiteral("Automatic Geo update failed [") + resource.typeName + u']',
                                   std::current_exception());
        }
        if (!*alive) co_return;
    }
    m_pending.clear();
    Q_EMIT filesChanged();
    if (interrupted) co_return;

    // The start time is recorded even if single databases failed, so those wait for the next run
    // as well. Keeping it in memory first preserves the interval when storing fails.
    m_lastAttemptMs = nowMs;
    try {
        m_ops.writeLastAttempt(nowMs);
    } catch (...) {
        commonPrint().logError(QStringLiteral("Save Geo update timestamp failed"), std::current_exception());
    }
    scheduleCheck(kInterval);
}

QCoro::Task<> GeoAutoUpdateService::updateResource(GeoResource resource, std::shared_ptr<bool> alive) {
    m_updating << resource.fileName;
    Q_EMIT filesChanged();
    // The failure is held back until the file has left m_updating and listeners were told, then
    // rethrown to run().
    std::exception_ptr failure;
    QString result;
    try {
        UpdateGeoDataParams params{resource.typeName, resource.fileName};
        result = co_await m_ops.updateGeoData(params);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    m_updating.removeAll(resource.fileName);
    Q_EMIT filesChanged();
    if (failure) std::rethrow_exception(failure);
    if (!result.isEmpty()) {
        // The classifier gets a whole line, such as "can't download ASN database file: timeout",
        // rather than the bare error.
        const QString line = QStringLiteral("can't download ") + resource.typeName +
                             QStringLiteral(" database file: ") + result;
        throw GeoUpdateException(result, resource.typeName, LogSanitizer::classifyCoreError(line));
    }
}

void GeoAutoUpdateService::scheduleCheck(std::chrono::milliseconds delay) {
    // Cancelling comes before the active() test, so an inactive service is left without a timer.
    m_timer.cancel();
    if (!active()) return;
    const std::chrono::milliseconds most = kInterval;
    // A remainder of 200 ms becomes one second, and nothing waits longer than kInterval.
    delay = std::clamp(delay, std::chrono::milliseconds(1000), most);
    m_timer = appClock().schedule(
        delay, [this] { detach(checkIfDue(), QStringLiteral("Automatic Geo update failed")); });
}

void GeoAutoUpdateService::pause() {
    // m_autoUpdate is kept; a later configure() with the core ready starts checking again.
    m_timer.cancel();
    m_coreReady = false;
}

// The lambdas hold references, so the controller and the preferences must outlive the returned
// operations.
GeoAutoUpdateService::Operations geoAutoUpdateOperations(CoreController &core, Preferences &prefs) {
    GeoAutoUpdateService::Operations ops;
    ops.updateGeoData = [&core](UpdateGeoDataParams params) { return core.updateGeoData(std::move(params)); };
    ops.readLastAttempt = [&prefs]() -> std::optional<qint64> {
        PreferencesStore *store = prefs.store();
        // Throwing separates an unavailable store from a missing timestamp; run() logs the error
        // and goes on as due.
        if (!store) throw StateError(QStringLiteral("Preferences are unavailable"));
        return store->getInt(GeoAutoUpdateService::kLastAttemptKey);
    };
    ops.writeLastAttempt = [&prefs](qint64 ms) {
        PreferencesStore *store = prefs.store();
        if (!store || !store->setInt(GeoAutoUpdateService::kLastAttemptKey, ms))
            throw StateError(QStringLiteral("Geo update time could not be stored"));
    };
    return ops;
}

} // namespace mv
