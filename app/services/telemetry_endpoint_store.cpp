/*
 * Finds, remembers and drops the base URL that client error reports are sent to. ensureConfig
 * reads the preferences once and answers from memory while the endpoint is enabled; otherwise it
 * joins the running discovery or starts one, whose result reaches the waiting callers through a
 * shared completer. refresh fetches, parses, keeps and saves the answer, while the upload reports
 * drive a failure count that ends in invalidate. Coroutines copy the alive flag before they
 * suspend and read it before touching members again.
 */
#include "services/telemetry_endpoint_store.h"

#include "common/clock.h"
#include "common/common_print.h"
#include "platform/detached.h"
#include "platform/preferences.h"
#include "services/api_client.h"
#include "services/client_log_payload.h"

#include <QUrl>

namespace mv {

MV_DEFINE_SERVICE_SLOT(TelemetryEndpointStore)

TelemetryEndpointStore &telemetryEndpointStore() {
    return serviceSlot<TelemetryEndpointStore>().require("TelemetryEndpointStore");
}

TelemetryEndpointStore::TelemetryEndpointStore(ApiClient *api, Preferences *prefs)
    : m_api(api), m_prefs(prefs) {}

TelemetryEndpointStore::~TelemetryEndpointStore() {
    *m_alive = false;
}

PreferencesStore *TelemetryEndpointStore::store() const {
    try {
        return m_prefs ? m_prefs->store() : preferences().store();
    } catch (...) {
        return nullptr; // no preferences: the configuration lives in memory only
    }
}

QCoro::Task<std::optional<TelemetryConfig>> TelemetryEndpointStore::ensureConfig() {
    ensurePrefsLoaded();
    if (m_config && m_config->enabled) co_return held();
    // The local pointer keeps the completer alive during the wait, since runDiscovery clears the
    // member before it completes the flight.
    if (const auto running = m_inFlight) co_return co_await *running;
    auto flight = std::make_shared<Completer<std::optional<TelemetryConfig>>>();
    // Set before the discovery starts: a fetch that ends without suspending would otherwise reach
    // the reset in runDiscovery first, and the finished flight would stay here and give later
    // callers its old result.
    m_inFlight = flight;
    // Started here, so it runs in the asking work's asynchronous context.
    detach(runDiscovery(flight), QStringLiteral("Telemetry endpoint discovery failed"));
    co_return co_await *flight;
}

QCoro::Task<>
TelemetryEndpointStore::runDiscovery(std::shared_ptr<Completer<std::optional<TelemetryConfig>>> flight) {
    auto alive = m_alive;
    const std::optional<TelemetryConfig> result = co_await refresh();
    // Cleared before the completion, so a caller that resumes and asks again starts a new
    // discovery. The flight itself is completed even when the store is gone, because its callers
    // still wait for an answer.
    if (*alive && m_inFlight == flight) m_inFlight.reset();
    flight->complete(result);
}

QCoro::Task<std::optional<TelemetryConfig>> TelemetryEndpointStore::refresh() {
    auto alive = m_alive;
    std::exception_ptr failure;
    try {
        // Named tasks, not temporaries inside the co_await (GCC 12).
        auto fetching = m_fetch ? m_fetch() : defaultFetch();
        const Json data = co_await std::move(fetching);
        if (!*alive) co_return std::nullopt;
        const std::optional<TelemetryConfig> parsed = parseTelemetryPayload(data);
        // An answer without a usable URL leaves the configuration held so far in place.
        if (!parsed) co_return held();
        // Parsing leaves the time empty, so it is stamped here.
        m_config = parsed->copyWith(appClock().nowMicros());
        m_failures = 0;
        persist();
        co_return held();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return std::nullopt;
    commonPrint().logError(QStringLiteral("Telemetry endpoint discovery failed"), failure);
    co_return held();
}

QCoro::Task<Json> TelemetryEndpointStore::defaultFetch() {
    ApiClient &api = m_api ? *m_api : apiClient();
    const Json data = co_await api.get(kDiscoveryPath);
    // Throwing sends a non-object reply down the logged failure path of refresh; the parser alone
    // would refuse it silently.
    if (!data.is_object()) throw ApiException(-1, QStringLiteral("telemetry data missing"));
    co_return data;
}

std::optional<TelemetryConfig> TelemetryEndpointStore::held() const {
    // A copy: QCoro's co_return moves from a non-const lvalue, which would empty the member.
    return m_config;
}

void TelemetryEndpointStore::ensurePrefsLoaded() {
    if (m_loaded) return;
    // Set before the read, so loading is tried once even when there is no store or the saved URL
    // is refused.
    m_loaded = true;
    if (m_config) return;
    PreferencesStore *st = store();
    if (!st) return;
    // The saved text passes the same check as a backend answer, so a value that is not HTTPS is
    // ignored.
    const auto url = normalizeTelemetryBaseUrl(st->getString(kBaseUrlKey));
    if (!url) return;
    TelemetryConfig config;
    config.baseUrl = *url;
    config.enabled = st->getBool(kEnabledKey).value_or(false);
    if (const auto fetched = st->getString(kFetchedAtKey))
        config.fetchedAtMicros = parseClientLogTime(*fetched);
    m_config = config;
}

void TelemetryEndpointStore::persist() {
    PreferencesStore *st = store();
    if (!st || !m_config) return;
    if (!st->setBool(kEnabledKey, m_config->enabled)) return;
    if (!st->setString(kBaseUrlKey, m_config->baseUrl)) return;
    if (m_config->fetchedAtMicros)
        st->setString(kFetchedAtKey, clientLogTimeText(*m_config->fetchedAtMicros));
}

void TelemetryEndpointStore::reportBackendSuccess() {
    m_failures = 0;
}

void TelemetryEndpointStore::reportBackendFailure() {
    // Late failures that arrive after the endpoint was dropped do not count against the next one.
    if (!m_config) return;
    // With a threshold of 3, failures one and two only raise the count and the third invalidates;
    // a success after the second puts it back to 0.
    if (++m_failures >= kFailureThreshold) invalidate();
}

void TelemetryEndpointStore::invalidate() {
    m_config.reset();
    m_failures = 0;
    if (PreferencesStore *st = store()) {
        st->remove(kEnabledKey);
        st->remove(kBaseUrlKey);
        st->remove(kFetchedAtKey);
    }
}

// Takes either the bare object or the whole reply envelope, which it unwraps by calling itself. An
// envelope needs the integer code 20000, so the same digits as a string give none.
std::optional<TelemetryConfig> TelemetryEndpointStore::parseTelemetryPayload(const Json &data) {
    if (!data.is_object()) return std::nullopt;
    if (data.contains("code") && data.contains("data")) {
        const Json &code = data["code"];
        if (!code.is_number_integer() || code.get<qint64>() != 20000 || !data["data"].is_object())
            return std::nullopt;
        return parseTelemetryPayload(data["data"]);
    }
    std::optional<QString> base;
    if (data.contains("base_url") && !data["base_url"].is_null()) base = jsonTextForm(data["base_url"]);
    const auto url = normalizeTelemetryBaseUrl(base);
    if (!url) return std::nullopt;
    TelemetryConfig config;
    config.baseUrl = *url;
    config.enabled = data.contains("enabled") && data["enabled"].is_boolean() && data["enabled"].get<bool>();
    return config;
}

std::optional<QString> TelemetryEndpointStore::normalizeTelemetryBaseUrl(const std::optional<QString> &text) {
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty())
        return std::nullopt;
    // Built with QUrl, so an IPv6 host keeps its brackets.
    QUrl out;
    out.setScheme(QStringLiteral("https"));
    out.setHost(url.host());
    // Port 8443 is kept, while 443 and a missing port (-1) are both left out, so the two spellings
    // give the same text.
    if (url.port() != -1 && url.port() != 443) out.setPort(url.port());
    return out.toString(QUrl::FullyEncoded);
}

} // namespace mv
