#pragma once
// ClientErrorReportService: the one reporter behind the logger. Every event
// the logger reports reaches `capture`, which never waits: the event is kept
// with the account signed in at that moment, then folded into the queue (a
// repeat of a pending report within 24 h only counts up), persisted in the
// preferences store and uploaded oldest first, one at a time, on the
// authenticated route of the signed-in owner and on the anonymous route, each
// stopping at its first failure with a growing back-off (30 s … 960 s).
//
// Bounds: at most 100 events wait for the queue (the oldest go first; an
// event equal to the one before it only counts up), at most 100 reports are
// queued, and at most one flush waits behind the running one, so a burst of
// events costs memory and work of a fixed size.
//
// Work done for an upload or a network-context read runs in the asynchronous
// context `clientErrorReportUpload` (common/async_context.h): failures logged
// there, by any layer, are not captured, and a flush asked there does nothing.
#include "common/clock.h"
#include "common/common_print.h"
#include "common/service_slot.h"
#include "platform/completer.h"
#include "services/client_log_payload.h"
#include "services/client_log_queue.h"
#include "services/client_log_upload.h"
#include "services/serial_queue.h"

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

class Preferences;
class PreferencesStore;

/// The signed-in account as the report queue sees it; in memory only.
struct ClientLogIdentity {
    QString token;
    QString ownerKey;
    bool operator==(const ClientLogIdentity &) const = default;
};

/// The identity at the moment of an event; `readSucceeded` false when it could not be read.
struct ClientLogIdentitySnapshot {
    std::optional<ClientLogIdentity> identity;
    bool readSucceeded = false;
    bool operator==(const ClientLogIdentitySnapshot &) const = default;
};

class ClientErrorReportService {
public:
    static inline const QString kStorageKeyBase = QStringLiteral("client_error_report_queue_v1");
    static constexpr int kMaxQueued = 100;
    static constexpr int kMaxBuffered = 100;
    static constexpr std::chrono::seconds kFlushInterval{60};
    static constexpr std::chrono::hours kRepeatWindow{24};
    static constexpr std::chrono::hours kMaxAge{24 * 7};

    /// The operations the queue is built on; each defaults to the real one.
    struct Operations {
        /// Upload with a token (none: the anonymous route).
        std::function<QCoro::Task<ClientLogUploadResult>(Json, std::optional<QString>)> upload;
        std::function<QCoro::Task<std::optional<ClientLogIdentity>>()> readIdentity;
        std::function<std::optional<QString>(const QString &key)> readQueue;
        std::function<void(const QString &key, const QString &text)> writeQueue;
        std::function<void(const QString &key)> removeQueue;
        std::function<QCoro::Task<ClientLogDeviceInfo>()> readDeviceInfo;
        std::function<QCoro::Task<ClientLogNetworkContext>(std::optional<QString>)> readNetworkContext;
        /// Now, in microseconds since the epoch (UTC).
        std::function<qint64()> utcNow;
    };

    /// Uploads through `uploader` (default: one on the context's endpoint
    /// store) and keeps the queue in `prefs` (default: the context's).
    explicit ClientErrorReportService(std::shared_ptr<ClientLogUploader> uploader = nullptr,
                                      Preferences *prefs = nullptr);
    ~ClientErrorReportService();
    ClientErrorReportService(const ClientErrorReportService &) = delete;
    ClientErrorReportService &operator=(const ClientErrorReportService &) = delete;

    /// Puts `capture` into the logger's reporter slot; the slot is emptied
    /// again when the service goes.
    void install();
    /// Names the queue ("client_error_report_queue_v1_" + source), loads it
    /// and starts flushing (at once and every 60 s). Later calls give the
    /// first call's run.
    QCoro::Task<> initialize(QString source);
    /// Holds back building reports from captured events (symbolising their
    /// stacks) until `resumeReportBuilding`: the entry point keeps that work
    /// out of the way of the first frame. Events are captured meanwhile.
    void deferReportBuilding();
    void resumeReportBuilding();
    /// Resumes report building after `delay` (nothing when the service is gone by then).
    void resumeReportBuildingIn(std::chrono::milliseconds delay);
    /// Takes an event; returns at once. Nothing inside an upload.
    void capture(const ErrorLogEvent &event);
    /// Ends when a flush queued now has run; at once before initialisation
    /// and inside an upload.
    QCoro::Task<> flush();

    Operations &operations() { return m_ops; }
    ClientLogUploader &uploader() { return *m_uploader; }

    bool isInitialized() const { return m_initialized; }
    QString storageKey() const { return m_storageKey; }
    const std::vector<QueuedClientLog> &queue() const { return m_queue; }
    int bufferedCount() const { return int(m_buffer.size()); }
    std::optional<QString> lastOwnerKey() const { return m_lastOwnerKey; }
    std::optional<qint64> anonymousRetryAt() const { return m_anonymousRetryAt; }
    ClientLogDeviceInfo deviceInfo() const { return m_device; }

    /// The owner who may adopt waiting "anonymous" items; true when anything changed.
    bool adoptIdentity(const QString &ownerKey);
    /// Removes items older than 7 days; true when any went.
    bool discardExpired(qint64 now);

private:
    struct IdentityFlight {
        Completer<ClientLogIdentitySnapshot> done;
        std::optional<ClientLogIdentitySnapshot> result;
    };
    struct Captured {
        ErrorLogEvent event;
        std::shared_ptr<IdentityFlight> identity;
        int occurrences = 1;
        qint64 lastOccurredAt = 0;
    };
    struct Touched {
        QString ownerKey;
        QString fingerprint;
        qint64 createdAt;
        std::optional<QString> token;
    };

    QCoro::Task<> serialize(std::function<QCoro::Task<>()> operation);
    QCoro::Task<> runInitialization();
    QCoro::Task<> runFlush(std::shared_ptr<Completer<bool>> pending);
    QCoro::Task<> flushLocked();
    QCoro::Task<> flushRoute(bool anonymous, std::optional<ClientLogIdentity> identity);
    QCoro::Task<> drainBufferedEvents();
    QCoro::Task<std::optional<Touched>> enqueueEvent(Captured captured);
    QCoro::Task<> mergeNetworkContexts(std::vector<Touched> touched);
    QCoro::Task<ClientLogIdentitySnapshot> readIdentitySnapshot();
    std::shared_ptr<IdentityFlight> captureIdentity();
    void requestFlush();
    void armFlushTimer();
    void loadQueue();
    void persistQueue();
    void applyResult(std::size_t index, ClientLogUploadResult result,
                     std::optional<std::chrono::seconds> minimum, bool anonymous);
    QCoro::Task<std::optional<ClientLogIdentity>> defaultReadIdentity();
    PreferencesStore *store() const;
    qint64 now() const { return m_ops.utcNow(); }

    std::shared_ptr<ClientLogUploader> m_uploader;
    Preferences *m_prefs;
    Operations m_ops;
    std::vector<QueuedClientLog> m_queue;
    std::deque<Captured> m_buffer;
    SerialQueue m_chain;
    std::shared_ptr<Completer<bool>> m_initDone;
    std::shared_ptr<Completer<bool>> m_pendingFlush;
    std::shared_ptr<Completer<bool>> m_buildingDeferred;
    std::shared_ptr<IdentityFlight> m_identityFlight;
    TimerHandle m_flushTimer;
    ClientLogDeviceInfo m_device;
    QString m_storageKey = kStorageKeyBase;
    std::optional<QString> m_lastOwnerKey;
    std::optional<qint64> m_anonymousRetryAt;
    bool m_initialized = false;
    bool m_installed = false;
    CommonPrint *m_logger = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
/// The application context's instance.
ClientErrorReportService &clientErrorReportService();
MV_SERVICE_SLOT(ClientErrorReportService);

/// The package and system versions, "unknown" where they cannot be read.
ClientLogDeviceInfo readClientLogDeviceInfo();

} // namespace mv
