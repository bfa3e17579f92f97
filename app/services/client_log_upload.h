#pragma once
// One error report on its way to the telemetry endpoint: the upload headers,
// the HTTPS upload on the authenticated or the anonymous route, and the
// reading of the answer into a result or a deferral. Uploads go direct (never
// through the local proxy), verify the server against the trust store, take
// no redirect and go out at most once; every upload has a client of its own.
#include "common/app_exception.h"
#include "common/json.h"
#include "enum/enum_support.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <optional>

namespace mv {

class Preferences;
class TelemetryEndpointStore;

/// How one upload ended for the queue.
MV_ENUM(ClientLogUploadResult, success, retry, unauthorized, discard)

/// The service asked for a pause before the next upload.
class ClientLogUploadDeferred : public AppException {
public:
    explicit ClientLogUploadDeferred(std::chrono::seconds duration)
        : AppException(QStringLiteral("Client log upload deferred for %1 s").arg(duration.count())),
          m_duration(duration) {}
    MV_EXCEPTION_NAME(ClientLogUploadDeferred)
    std::chrono::seconds duration() const { return m_duration; }

private:
    std::chrono::seconds m_duration;
};

using ClientLogHeaders = QList<std::pair<QByteArray, QByteArray>>;

inline const QString kClientLogUploadPath = QStringLiteral("/api/v1/client-logs");
inline const QString kClientLogAnonymousUploadPath = QStringLiteral("/api/v1/open/client-logs");
inline const QString kClientLogNetworkContextPath = QStringLiteral("/api/v1/client-logs/network-context");

/// Content-Type, Authorization (only for a non-blank token), Platform,
/// ChannelCode, ClientCode, Version and X-App-Version, each cut to 64 bytes.
ClientLogHeaders buildClientLogUploadHeaders(const QString &version, const QString &channelCode,
                                             const QString &platform, const std::optional<QString> &token);

/// The answer by status, then by the body's business code (integer, integral
/// number or decimal text). `status` 0 means no status.
ClientLogUploadResult classifyClientLogResponse(int status, const QByteArray &body);
/// Seconds (1 … 7 days) or an HTTP date ahead of `now` (at most 7 days ahead).
std::optional<std::chrono::seconds> parseClientLogRetryAfter(const std::optional<QString> &value,
                                                             const QDateTime &now);
/// The classification; a retry with a usable Retry-After, or any 429, throws
/// ClientLogUploadDeferred (60 s for a 429 without one).
ClientLogUploadResult interpretClientLogUploadResponse(int status, const QByteArray &body,
                                                       const std::optional<QString> &retryAfter,
                                                       const QDateTime &now);
/// Tells the endpoint store how an upload went: success resets its count,
/// retry counts a failure, discard and unauthorized count nothing.
void recordTelemetryUploadOutcome(TelemetryEndpointStore &store, ClientLogUploadResult result);

/// The upload of one payload to the endpoint the store names.
class ClientLogUploader {
public:
    explicit ClientLogUploader(TelemetryEndpointStore *store = nullptr, Preferences *prefs = nullptr);

    /// POSTs `payload` to "/api/v1/client-logs" with the token, or to
    /// "/api/v1/open/client-logs" without one. No endpoint: retry; endpoint
    /// disabled: discard without a request. Throws ClientLogUploadDeferred;
    /// every other failure is retry.
    QCoro::Task<ClientLogUploadResult> upload(Json payload, std::optional<QString> token);
    /// The upload headers; the version is `appVersion`, else the package's.
    ClientLogHeaders clientLogHeaders(const std::optional<QString> &token,
                                      const std::optional<QString> &appVersion);

    /// TLS settings of every upload and lookup: the system defaults unless
    /// replaced (tests add their own authority; verification stays on).
    void setTlsConfiguration(std::optional<QSslConfiguration> tls) { m_tls = std::move(tls); }
    const std::optional<QSslConfiguration> &tlsConfiguration() const { return m_tls; }
    TelemetryEndpointStore &store() const;

    std::chrono::milliseconds timeout{30000};

private:
    TelemetryEndpointStore *m_store;
    Preferences *m_prefs;
    std::optional<QSslConfiguration> m_tls;
};

/// The application's version from the package information ("unknown" when blank).
QString clientLogPackageVersion();

} // namespace mv
