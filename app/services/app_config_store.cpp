/*
 * Keeps the current application configuration, filled first from a local cache and then from the
 * backend, and repeats failed fetches. refresh() starts one fetchPass at a time and lets further
 * callers join it; the pass loads the cache, fetches, stores and announces the result, and endPass
 * releases the waiters. Failures that may heal are retried after growing counts of attempts, or
 * when the network returns. Coroutines can outlive the store, so they hold a shared alive flag and
 * test it after waiting, before they touch members; m_disposed marks a store that still exists but
 * has stopped.
 */
#include "services/app_config_store.h"

#include "common/common_print.h"
#include "common/global_config.h"
#include "common/http_client_exception.h"
#include "platform/detached.h"
#include "platform/preferences.h"
#include "services/api_client.h"
#include "services/api_exception.h"
#include "services/user_service.h"

#include <QCryptographicHash>

namespace mv {

MV_DEFINE_SERVICE_SLOT(AppConfigStore)

namespace {

const QString kReadCacheFailed = QStringLiteral("读取应用配置缓存失败");
const QString kWriteCacheFailed = QStringLiteral("保存应用配置缓存失败");
const QString kFetchFailed = QStringLiteral("加载应用配置失败");

bool isRetryableHttpFailure(const HttpClientException &e) {
    switch (e.kind()) {
    case HttpFailureKind::connectionError:
    case HttpFailureKind::connectionTimeout:
    case HttpFailureKind::sendTimeout:
    case HttpFailureKind::receiveTimeout:
        return true;
    case HttpFailureKind::badResponse: {
        // The status of the attached reply takes precedence over the exception's own. With
        // neither, 0 matches no retryable status.
        int status = e.statusCode().value_or(0);
        if (const auto *failure = dynamic_cast<const ApiRequestFailure *>(&e); failure && failure->response())
            status = failure->response()->status;
        return status == 408 || status == 429 || (status >= 500 && status <= 599);
    }
    case HttpFailureKind::unknown: {
        // An unknown failure is judged by the exception it wraps; without one there is nothing to
        // rethrow, and it is not retried.
        if (!e.inner()) return false;
        try {
            std::rethrow_exception(e.inner());
        } catch (const SocketError &) {
            return true;
        } catch (const TimeoutError &) {
            return true;
        } catch (...) {
            return false;
        }
    }
    default:
        return false;
    }
}

/// The client cancelled the request because the sign-in changed while it ran.
bool isSupersededBySessionChange(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiRequestFailure &e) {
        return e.isSupersededSession();
    } catch (...) {
        return false;
    }
}

// Wider than isSupersededBySessionChange: it matches every cancelled HTTP failure, and fetchPass
// uses it to keep those out of the log.
bool isBackendCancellation(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientException &e) {
        return e.kind() == HttpFailureKind::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

// The parts are joined as a JSON array so that their borders count: "ab" with "c" and "a" with
// "bc" give different keys. The hash keeps the key at a fixed length.
QString appConfigCacheKey(const QString &baseUrl, const QString &clientCode, const QString &channelCode) {
    const Json parts =
        Json::array({baseUrl.toStdString(), clientCode.toStdString(), channelCode.toStdString()});
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(parts.dump()), QCryptographicHash::Sha256);
    return QStringLiteral("app_config_cache_v1_") + QString::fromLatin1(digest.toHex());
}

// An ApiException is an answer from the backend, so it is not retried whatever its code, even
// 50001.
bool isRetryableAppConfigError(const std::exception_ptr &error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &) {
        return false;
    } catch (const HttpClientException &e) {
        return isRetryableHttpFailure(e);
    } catch (const SocketError &) {
        return true;
    } catch (const TimeoutError &) {
        return true;
    } catch (...) {
        return false;
    }
}

AppConfigStore &appConfigStore() {
    return serviceSlot<AppConfigStore>().require("AppConfigStore");
}

AppConfigStore::AppConfigStore(Operations operations) : m_ops(std::move(operations)) {}

AppConfigStore::~AppConfigStore() {
    // Runs while the alive flag is still true, so a pass resumed during the cancel still finds its
    // members and takes the disposed branch.
    dispose();
    *m_alive = false;
}

void AppConfigStore::log(const QString &message, std::exception_ptr error) {
    if (m_disposed || !m_ops.logError) return;
    m_ops.logError(message, std::move(error));
}

// m_cacheLoad is never reset, so the cache is read once per store and later callers wait on the
// same flight. The answer is m_current, which may by then be a fetched configuration.
QCoro::Task<std::optional<AppConfig>> AppConfigStore::loadCached() {
    if (!m_cacheLoad) {
        m_cacheLoad = std::make_shared<Flight>();
        detach(loadCache(m_alive, m_cacheLoad), QStringLiteral("App configuration cache load failed"));
    }
    auto load = m_cacheLoad;
    co_await *load;
    co_return m_current;
}

QCoro::Task<> AppConfigStore::loadCache(std::shared_ptr<bool> alive, std::shared_ptr<Flight> done) {
    std::exception_ptr error;
    std::optional<QString> text;
    try {
        text = co_await m_ops.readCache();
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive) co_return;
    // Missing or empty text counts as no cache, not as an error. If parsing throws, m_current
    // keeps its value and the error is only logged.
    if (!m_disposed && !error && text && !text->isEmpty()) {
        try {
            m_current = fromJsonText<AppConfig>(text->toStdString());
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error) log(kReadCacheFailed, error);
    done->complete(m_current);
}

QCoro::Task<std::optional<AppConfig>> AppConfigStore::refresh(bool resetRetryBudget) {
    if (m_disposed) co_return m_current;
    // A caller that joins a running pass gets its result, and its resetRetryBudget has no effect.
    if (m_inFlight) {
        auto joined = m_inFlight;
        co_return co_await *joined;
    }
    m_retryTimer.cancel();
    m_reconnectTimer.cancel();
    if (resetRetryBudget) m_retryCount = 0;
    auto flight = std::make_shared<Flight>();
    // Set before the pass starts: a pass that ended without suspending would clear m_inFlight in
    // endPass, and assigning it afterwards would leave a finished flight for later calls to join.
    m_inFlight = flight;
    detach(fetchPass(m_alive, flight), QStringLiteral("App configuration refresh failed"));
    co_return co_await *flight;
}

QCoro::Task<> AppConfigStore::fetchPass(std::shared_ptr<bool> alive, std::shared_ptr<Flight> flight) {
    std::exception_ptr error;
    std::optional<AppConfig> fetched;
    try {
        // Waiting for the cache first keeps a late cache read from overwriting a fetched
        // configuration, and gives a failed fetch the cached one to answer with.
        co_await loadCached();
        if (!*alive) co_return;
        if (!m_disposed) {
            CancelToken token;
            m_fetchToken = token;
            auto value = co_await m_ops.fetch(token);
            fetched = std::move(value);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive) {
        flight->complete(std::nullopt);
        co_return;
    }
    if (m_disposed) {
        // The result of a fetch that outlived the store is dropped.
        m_inFlight.reset();
        m_fetchToken.reset();
        m_reconnectPending = false;
        flight->complete(m_current);
        co_return;
    }
    if (fetched) {
        m_current = *fetched;
        m_lastFailureRetryable = false;
        m_retryCount = 0;
        m_sessionChangeRefetches = 0;
        const AppConfig fresh = *fetched;
        // Queued, so listeners do not run inside this coroutine. The signal can arrive while the
        // cache write is still pending.
        QMetaObject::invokeMethod(
            this,
            [this, fresh] {
                if (!m_disposed) Q_EMIT updated(fresh);
            },
            Qt::QueuedConnection);
        try {
            const QString text = QString::fromStdString(toJson(fresh).dump());
            co_await m_ops.writeCache(text);
        } catch (...) {
            // A failed write does not fail the pass, since m_current already holds the new
            // configuration.
            if (*alive) log(kWriteCacheFailed, std::current_exception());
        }
        if (!*alive) {
            flight->complete(std::nullopt);
            co_return;
        }
    } else if (error && isSupersededBySessionChange(error) &&
               m_sessionChangeRefetches < kSessionChangeRefetches) {
        // A sign-in that lands while the configuration loads (the guest
        // session at first start) cancels the old session's requests. The
        // configuration belongs to no session: it is fetched again at once.
        ++m_sessionChangeRefetches;
        // Queued because m_inFlight still names this pass: a direct refresh() would join it
        // instead of starting another. By the time the call runs from the event loop, endPass
        // below can have cleared it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_disposed) detach(refresh(false), QStringLiteral("App configuration refresh failed"));
            },
            Qt::QueuedConnection);
    } else if (error) {
        m_lastFailureRetryable = isRetryableAppConfigError(error);
        if (!isBackendCancellation(error)) log(kFetchFailed, error);
        // The first failure waits kRetryDelays[0] and raises the count to 1, the second waits
        // kRetryDelays[1], and so on until the list is used up. The timer calls refresh(false),
        // which keeps the count.
        if (m_lastFailureRetryable && m_retryCount < int(kRetryDelays.size())) {
            const auto delay = kRetryDelays[std::size_t(m_retryCount)];
            ++m_retryCount;
            m_retryTimer = appClock().schedule(
                delay, [this] { detach(refresh(false), QStringLiteral("App configuration retry failed")); });
        }
    }
    endPass(flight);
}

// m_inFlight is cleared before the flight completes, so a waiter resumed by complete() can start a
// new pass. A pending reconnect replaces the retry timer that the failed pass may just have set.
void AppConfigStore::endPass(const std::shared_ptr<Flight> &flight) {
    m_inFlight.reset();
    m_fetchToken.reset();
    if (m_reconnectPending) {
        m_reconnectPending = false;
        if (!m_disposed && m_online.value_or(false) && m_lastFailureRetryable) scheduleReconnect();
    }
    flight->complete(m_current);
}

void AppConfigStore::onConnectivityChanged(bool online) {
    if (m_disposed) return;
    const std::optional<bool> previous = m_online;
    m_online = online;
    if (!online) {
        m_reconnectPending = false;
        m_reconnectTimer.cancel();
        return;
    }
    // Only a change to online counts, and a first report of online is one. During a pass the
    // decision is left to endPass, which knows whether the pass failed.
    if (previous == true) return;
    if (m_inFlight)
        m_reconnectPending = true;
    else if (m_lastFailureRetryable)
        scheduleReconnect();
}

// Calling this again restarts the delay. The refresh it schedules passes true, so the full list of
// retries is available again.
void AppConfigStore::scheduleReconnect() {
    m_retryTimer.cancel();
    m_reconnectTimer.cancel();
    m_reconnectTimer = appClock().schedule(kReconnectDelay, [this] {
        detach(refresh(true), QStringLiteral("App configuration refresh failed"));
    });
}

void AppConfigStore::dispose() {
    if (m_disposed) return;
    // Set before the cancel, so whatever the cancel resumes already sees a disposed store.
    m_disposed = true;
    m_retryTimer.cancel();
    m_reconnectTimer.cancel();
    if (m_fetchToken) m_fetchToken->cancel();
}

// The operations hold users and prefs by reference, so both must outlive the store; the key is
// copied into them.
std::unique_ptr<AppConfigStore> makeAppConfigStore(UserService &users, Preferences &prefs) {
    const QString key = appConfigCacheKey(GlobalConfig::defaultBaseUrl(), ApiClient::kClientCode,
                                          ApiClient::kDefaultChannelCode);
    AppConfigStore::Operations ops;
    ops.fetch = [&users](CancelToken token) { return users.getAppConfig(std::move(token)); };
    ops.readCache = [&prefs, key]() -> QCoro::Task<std::optional<QString>> {
        PreferencesStore *store = prefs.store();
        // No preferences store reads as an empty cache, whereas the write below throws, which
        // fetchPass logs.
        if (!store) co_return std::nullopt;
        co_return store->getString(key);
    };
    ops.writeCache = [&prefs, key](QString text) -> QCoro::Task<> {
        PreferencesStore *store = prefs.store();
        if (!store || !store->setString(key, text)) throw StateError(kAppConfigCacheUnavailable);
        co_return;
    };
    ops.logError = [](const QString &message, std::exception_ptr error) {
        LogErrorOptions options;
        options.logLevel = LogLevel::warning;
        commonPrint().logError(message, error, options);
    };
    return std::make_unique<AppConfigStore>(std::move(ops));
}

} // namespace mv
