#pragma once
// The backend's application configuration, kept for the screens: the last
// copy fetched is stored in the preferences store and given at once on the
// next start, a fresh copy is fetched in the background, a failure worth
// repeating is retried after 2 s, 5 s, 15 s and 60 s (then the store waits
// for the network to come back or for an explicit refresh), and every fresh
// copy is announced through `updated`, on a later turn of the event loop.
//
// The store knows nothing of the network or of preferences: it is built with
// four operations (fetch, read cache, write cache, log error), which
// `makeAppConfigStore` binds to the account API and the preferences store.
#include "common/cancel_token.h"
#include "common/clock.h"
#include "common/service_slot.h"
#include "models/account/app_config.h"
#include "platform/completer.h"

#include <qcoro/qcorotask.h>

#include <QObject>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace mv {

class Preferences;
class UserService;

class AppConfigStore : public QObject {
    Q_OBJECT
public:
    struct Operations {
        std::function<QCoro::Task<AppConfig>(CancelToken)> fetch;
        /// The stored text, or nothing.
        std::function<QCoro::Task<std::optional<QString>>()> readCache;
        /// Throws when the text could not be stored.
        std::function<QCoro::Task<>(QString)> writeCache;
        std::function<void(const QString &message, std::exception_ptr error)> logError;
    };
    static constexpr std::array<std::chrono::milliseconds, 4> kRetryDelays{
        std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(15), std::chrono::seconds(60)};
    static constexpr std::chrono::milliseconds kReconnectDelay{500};
    /// Fetches cancelled by a change of sign-in that are made again at once, in a row.
    static constexpr int kSessionChangeRefetches = 3;

    explicit AppConfigStore(Operations operations);
    ~AppConfigStore() override;

    /// The current value once the one-time cache read finished.
    QCoro::Task<std::optional<AppConfig>> loadCached();
    /// The current value after one fetch (the new value on success, the
    /// previous one on failure). A call while a fetch runs joins it.
    QCoro::Task<std::optional<AppConfig>> refresh(bool resetRetryBudget = true);
    /// Whether any network is available; a return of the network after a
    /// failure worth repeating refreshes once, 500 ms later.
    void onConnectivityChanged(bool online);
    /// Ends the store: timers and the running fetch are cancelled, nothing is
    /// announced or written any more. A second call does nothing.
    void dispose();

    const std::optional<AppConfig> &current() const { return m_current; }
    bool isDisposed() const { return m_disposed; }
    /// Whether a fetch runs now.
    bool isRefreshing() const { return bool(m_inFlight); }
    /// Failures in a row that set a retry (0 after a success or a fresh budget).
    int retryCount() const { return m_retryCount; }

Q_SIGNALS:
    /// A freshly fetched configuration (never a cached one).
    void updated(const mv::AppConfig &config);

private:
    using Flight = Completer<std::optional<AppConfig>>;
    QCoro::Task<> loadCache(std::shared_ptr<bool> alive, std::shared_ptr<Flight> done);
    QCoro::Task<> fetchPass(std::shared_ptr<bool> alive, std::shared_ptr<Flight> flight);
    void endPass(const std::shared_ptr<Flight> &flight);
    void scheduleReconnect();
    void log(const QString &message, std::exception_ptr error);

    Operations m_ops;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<Flight> m_cacheLoad;
    std::shared_ptr<Flight> m_inFlight;
    std::optional<AppConfig> m_current;
    std::optional<CancelToken> m_fetchToken;
    TimerHandle m_retryTimer;
    TimerHandle m_reconnectTimer;
    int m_retryCount = 0;
    int m_sessionChangeRefetches = 0;
    bool m_disposed = false;
    bool m_lastFailureRetryable = false;
    std::optional<bool> m_online;
    bool m_reconnectPending = false;
};
/// The application context's store.
AppConfigStore &appConfigStore();
MV_SERVICE_SLOT(AppConfigStore);

/// "app_config_cache_v1_" + the lower-case hex SHA-256 of the compact JSON
/// list [base URL, client code, channel code].
QString appConfigCacheKey(const QString &baseUrl, const QString &clientCode = QStringLiteral("MAROVANE"),
                          const QString &channelCode = QStringLiteral("vuziv"));

/// Whether a failed fetch is worth repeating: transport failures and
/// time-outs, and the statuses 408, 429 and 5xx; never a cancellation, a bad
/// certificate, a decoding error or a business error of the backend.
bool isRetryableAppConfigError(const std::exception_ptr &error);

/// A store over `users.getAppConfig` and the preferences key of the build's
/// default base URL; failures are logged as warnings.
std::unique_ptr<AppConfigStore> makeAppConfigStore(UserService &users, Preferences &prefs);

/// The message of a cache write the preferences store refused.
inline const QString kAppConfigCacheUnavailable = QStringLiteral("App configuration cache is unavailable");

} // namespace mv
