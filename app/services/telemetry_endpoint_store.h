#pragma once
// TelemetryEndpointStore: where client error reports go. The backend names
// the telemetry endpoint ("/api/v1/config/telemetry"); only an HTTPS endpoint
// is accepted. The answer is kept in the preferences store across restarts;
// an enabled endpoint is used until three uploads in a row failed, then it is
// forgotten and the next upload discovers it again. A missing or disabled
// endpoint is discovered again at every ask; concurrent asks share one
// discovery. Discovery failures are logged and change nothing.
#include "common/json.h"
#include "common/service_slot.h"
#include "platform/completer.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

class ApiClient;
class Preferences;
class PreferencesStore;

struct TelemetryConfig {
    bool enabled = false;
    /// "https://" + host, and ":" + port when it is not 443.
    QString baseUrl;
    /// When the configuration was discovered (microseconds since the epoch).
    std::optional<qint64> fetchedAtMicros;
    bool operator==(const TelemetryConfig &) const = default;

    TelemetryConfig copyWith(std::optional<qint64> fetchedAt) const {
        TelemetryConfig c = *this;
        c.fetchedAtMicros = fetchedAt;
        return c;
    }
};

class TelemetryEndpointStore {
public:
    static inline const QString kBaseUrlKey = QStringLiteral("telemetry_endpoint_base_url_v1");
    static inline const QString kEnabledKey = QStringLiteral("telemetry_endpoint_enabled_v1");
    static inline const QString kFetchedAtKey = QStringLiteral("telemetry_endpoint_fetched_at_v1");
    static inline const QString kDiscoveryPath = QStringLiteral("/api/v1/config/telemetry");
    static constexpr int kFailureThreshold = 3;

    /// Gives the discovery answer's "data" object; throws on any failure.
    using FetchOperation = std::function<QCoro::Task<Json>()>;

    /// Discovers through `api` (default: the context's backend client) and
    /// keeps its answer in `prefs` (default: the context's preferences).
    explicit TelemetryEndpointStore(ApiClient *api = nullptr, Preferences *prefs = nullptr);
    ~TelemetryEndpointStore();
    TelemetryEndpointStore(const TelemetryEndpointStore &) = delete;
    TelemetryEndpointStore &operator=(const TelemetryEndpointStore &) = delete;

    /// The enabled configuration held, else the result of a discovery (which
    /// may be a disabled configuration or none). Never fails.
    QCoro::Task<std::optional<TelemetryConfig>> ensureConfig();
    /// An upload to the endpoint succeeded: the failure count starts again.
    void reportBackendSuccess();
    /// An upload failed or must be retried; the third in a row forgets the endpoint.
    void reportBackendFailure();
    /// Forgets the configuration now, also in the preferences store.
    void invalidate();

    std::optional<TelemetryConfig> current() const { return m_config; }
    /// False once the store is gone: work that outlives it (an upload still
    /// waiting for its answer when the application context ends) reads this
    /// before it reports back.
    std::shared_ptr<const bool> aliveFlag() const { return m_alive; }
    int consecutiveFailures() const { return m_failures; }

    /// The configuration of a discovery answer, or none when it names no
    /// usable HTTPS base URL. "enabled" counts only as the boolean true.
    static std::optional<TelemetryConfig> parseTelemetryPayload(const Json &data);
    /// "https://" + host (+ ":" + port when not 443); none unless the text is
    /// an https URL with a host. User information, path, query and fragment go.
    static std::optional<QString> normalizeTelemetryBaseUrl(const std::optional<QString> &text);

    /// Test seam: the discovery request.
    void setFetchOperation(FetchOperation fetch) { m_fetch = std::move(fetch); }

private:
    QCoro::Task<std::optional<TelemetryConfig>> refresh();
    QCoro::Task<> runDiscovery(std::shared_ptr<Completer<std::optional<TelemetryConfig>>> flight);
    QCoro::Task<Json> defaultFetch();
    std::optional<TelemetryConfig> held() const;
    void ensurePrefsLoaded();
    void persist();
    PreferencesStore *store() const;

    ApiClient *m_api;
    Preferences *m_prefs;
    FetchOperation m_fetch;
    std::optional<TelemetryConfig> m_config;
    int m_failures = 0;
    bool m_loaded = false;
    std::shared_ptr<Completer<std::optional<TelemetryConfig>>> m_inFlight;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
/// The application context's instance.
TelemetryEndpointStore &telemetryEndpointStore();
MV_SERVICE_SLOT(TelemetryEndpointStore);

} // namespace mv
