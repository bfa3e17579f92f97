/*
 * Sends one report to the telemetry service and turns the reply into what the caller should do
 * with it: a result value, or a thrown ClientLogUploadDeferred that carries a pause. upload()
 * waits for the endpoint configuration, picks the signed-in or anonymous path, builds the headers,
 * sends the request and passes the reply to interpretClientLogUploadResponse. That function
 * classifies the reply first and reads Retry-After only if the answer is to retry. The endpoint
 * store is told of backend successes and failures, provided it still exists after the wait.
 */
#include "services/client_log_upload.h"

#include "build_config.h"
#include "common/clock.h"
#include "platform/preferences.h"
#include "services/api_client.h"
#include "services/api_transport.h"
#include "services/client_log_payload.h"
#include "services/telemetry_endpoint_store.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace mv {

namespace {

// Seven days, or 604,800 seconds. The cap holds for both forms of Retry-After, a number and a
// date.
constexpr qint64 kMaxRetryAfterSeconds = 7 * 24 * 3600;

QByteArray cut64(const QString &text) {
    return truncateUtf8Bytes(text, 64).toUtf8();
}

std::optional<qint64> businessCodeOf(const QByteArray &body) {
    const Json json = Json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto it = json.find("code");
    if (it == json.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    // 20000, 20000.0 and the string "20000" all give the same code, while 20000.5 gives none. The
    // bound on the size keeps the conversion to qint64 defined.
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && std::abs(d) < 9.0e18) return qint64(d);
        return std::nullopt;
    }
    bool ok = false;
    const qint64 code = jsonTextForm(*it).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(code) : std::nullopt;
}

int monthOf(const QString &name) {
    static const QStringList months = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                       QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                       QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                       QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    // An unknown name, or one in other letter case, gives index -1 and so month 0. QDate rejects
    // that, which makes the whole date invalid without a separate check.
    return int(months.indexOf(name)) + 1;
}

QDateTime utcDateTime(int year, int month, int day, int h, int m, int s) {
    const QDate date(year, month, day);
    const QTime time(h, m, s);
    // Rejects combinations the patterns let through, such as 30 February or hour 25.
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time, QTimeZone::utc());
}

/// The three date forms of HTTP: IMF-fixdate, the obsolete RFC 850 form and asctime.
QDateTime parseHttpDate(const QString &text) {
    // The weekday is matched only for its shape and is not compared with the date.
    static const QRegularExpression imf(
        QStringLiteral("^[A-Za-z]{3}, (\\d{2}) ([A-Za-z]{3}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    static const QRegularExpression rfc850(
        QStringLiteral("^[A-Za-z]+, (\\d{2})-([A-Za-z]{3})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    // This form pads a day below 10 with a second space, as in "Nov  6", hence the repeated space
    // and the one or two digits.
    static const QRegularExpression asctime(
        QStringLiteral("^[A-Za-z]{3} ([A-Za-z]{3}) +(\\d{1,2}) (\\d{2}):(\\d{2}):(\\d{2}) (\\d{4})$"));
    const auto n = [](const QRegularExpressionMatch &m, int i) { return m.captured(i).toInt(); };
    if (const auto m = imf.match(text); m.hasMatch())
        return utcDateTime(n(m, 3), monthOf(m.captured(2)), n(m, 1), n(m, 4), n(m, 5), n(m, 6));
    if (const auto m = rfc850.match(text); m.hasMatch()) {
        const int yy = n(m, 3);
        // Two-digit years below 70 belong to this century: 69 is read as 2069, 70 as 1970 and 94
        // as 1994.
        return utcDateTime(yy < 70 ? 2000 + yy : 1900 + yy, monthOf(m.captured(2)), n(m, 1), n(m, 4), n(m, 5),
                           n(m, 6));
    }
    if (const auto m = asctime.match(text); m.hasMatch())
        return utcDateTime(n(m, 6), monthOf(m.captured(1)), n(m, 2), n(m, 3), n(m, 4), n(m, 5));
    return {};
}

} // namespace

ClientLogHeaders buildClientLogUploadHeaders(const QString &version, const QString &channelCode,
                                             const QString &platform, const std::optional<QString> &token) {
    ClientLogHeaders headers;
    headers.append(std::make_pair(QByteArray("Content-Type"), QByteArray("application/json")));
    // A blank token leaves the header out altogether. Otherwise the token goes in exactly as
    // given, with no scheme added in front, so it must already have the form the service expects.
    if (token && !token->trimmed().isEmpty())
        headers.append(std::make_pair(QByteArray("Authorization"), QByteArray(token->toUtf8())));
    headers.append(std::make_pair(QByteArray("Platform"), QByteArray(platform.toUtf8())));
    headers.append(std::make_pair(QByteArray("ChannelCode"), QByteArray(cut64(channelCode))));
    headers.append(std::make_pair(QByteArray("ClientCode"), QByteArray(cut64(ApiClient::kClientCode))));
    headers.append(std::make_pair(QByteArray("Version"), QByteArray(cut64(version))));
    // The same version goes out under two names, and both are cut to 64 bytes.
    headers.append(std::make_pair(QByteArray("X-App-Version"), QByteArray(cut64(version))));
    return headers;
}

ClientLogUploadResult classifyClientLogResponse(int status, const QByteArray &body) {
    // The special codes must come before the ranges: 408 and 429 would otherwise fall under the
    // 4xx rule and the report would be discarded. A 404 does reach that rule, and a status of zero
    // or less counts as a retry.
    if (status == 401 || status == 403) return ClientLogUploadResult::unauthorized;
    if (status == 408 || status == 429) return ClientLogUploadResult::retry;
    if (status >= 500 || status <= 0) return ClientLogUploadResult::retry;
    if (status >= 400) return ClientLogUploadResult::discard;
    if (status >= 300) return ClientLogUploadResult::retry;
    // From here the body decides, since the service can report a failure inside a successful HTTP
    // reply: status 200 with code 40000 is a discard. A body without a readable code is retried
    // and not taken as success.
    const std::optional<qint64> code = businessCodeOf(body);
    if (!code) return ClientLogUploadResult::retry;
    switch (*code) {
    case 20000:
        return ClientLogUploadResult::success;
    case 40000:
        return ClientLogUploadResult::discard;
    case 40001:
    case 40002:
    case 40100:
        return ClientLogUploadResult::unauthorized;
    default:
        return ClientLogUploadResult::retry;
    }
}

std::optional<std::chrono::seconds> parseClientLogRetryAfter(const std::optional<QString> &value,
                                                             const QDateTime &now) {
    if (!value) return std::nullopt;
    const QString text = value->trimmed();
    if (text.isEmpty() || text.size() > 128) return std::nullopt;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?\\d+$"));
    if (decimal.match(text).hasMatch()) {
        bool ok = false;
        const qint64 seconds = text.toLongLong(&ok);
        // The pattern has already matched, so a failed conversion can only mean overflow. A one
        // followed by thirty zeros gives the seven-day cap, while its negative gives no pause.
        if (!ok) { // beyond 64 bits: a positive one is "very long"
            if (text.startsWith(u'-')) return std::nullopt;
            return std::chrono::seconds(kMaxRetryAfterSeconds);
        }
        // Zero and negative values count as no header at all, so a 429 then gets the default pause
        // of interpretClientLogUploadResponse.
        if (seconds <= 0) return std::nullopt;
        return std::chrono::seconds(std::min(seconds, kMaxRetryAfterSeconds));
    }
    const QDateTime date = parseHttpDate(text);
    if (!date.isValid()) return std::nullopt;
    // A date that is not in the future gives no pause. One 1,500 ms ahead gives (1500 + 999) /
    // 1000, which is 2 s.
    const qint64 ms = now.msecsTo(date);
    if (ms <= 0) return std::nullopt;
    // Whole seconds, rounded up, so the pause never ends before the date.
    return std::chrono::seconds(std::min((ms + 999) / 1000, kMaxRetryAfterSeconds));
}

ClientLogUploadResult interpretClientLogUploadResponse(int status, const QByteArray &body,
                                                       const std::optional<QString> &retryAfter,
                                                       const QDateTime &now) {
    const ClientLogUploadResult result = classifyClientLogResponse(status, body);
    // Success, discard and unauthorized are final here, even if the reply also carries a
    // Retry-After.
    if (result != ClientLogUploadResult::retry) return result;
    const auto pause = parseClientLogRetryAfter(retryAfter, now);
    // A pause leaves as an exception because the result value has no room for a duration. Without
    // a usable header only 429 gets a pause, of 60 s; other retries return normally.
    if (pause) throw ClientLogUploadDeferred(*pause);
    if (status == 429) throw ClientLogUploadDeferred(std::chrono::seconds(60));
    return result;
}

void recordTelemetryUploadOutcome(TelemetryEndpointStore &store, ClientLogUploadResult result) {
    // Unauthorized and discard are reported as neither: the backend did answer, and the problem
    // lies with the token or the report.
    if (result == ClientLogUploadResult::success) store.reportBackendSuccess();
    if (result == ClientLogUploadResult::retry) store.reportBackendFailure();
}

QString clientLogPackageVersion() {
    const QString app = QCoreApplication::applicationVersion().trimmed();
    // The version given to the Qt application wins; the build's own version is used when that one
    // is unset or blank.
    return nonEmptyOrUnknown(app.isEmpty() ? QStringLiteral(MAROVANE_VERSION) : app);
}

ClientLogUploader::ClientLogUploader(TelemetryEndpointStore *store, Preferences *prefs)
    : m_store(store), m_prefs(prefs) {}

TelemetryEndpointStore &ClientLogUploader::store() const {
    // A null pointer selects the application-wide store, looked up at each call and not kept.
    return m_store ? *m_store : telemetryEndpointStore();
}

ClientLogHeaders ClientLogUploader::clientLogHeaders(const std::optional<QString> &token,
                                                     const std::optional<QString> &appVersion) {
    // The version passed in comes first, so the package version is only a substitute for a missing
    // or "unknown" one.
    QString version = nonEmptyOrUnknown(appVersion);
    if (version == kClientLogUnknown) version = clientLogPackageVersion();
    QString channel = ApiClient::kDefaultChannelCode;
    try {
        PreferencesStore *st = m_prefs ? m_prefs->store() : preferences().store();
        if (st)
            if (const auto stored = st->getString(ApiClient::kChannelCodeKey)) channel = *stored;
    } catch (...) {
        // No preferences: the default channel.
    }
    return buildClientLogUploadHeaders(version, channel, ApiClient::kPlatform, token);
}

// Both arguments are taken by value because the coroutine goes on after its caller's statement has
// ended; references could dangle across a wait.
QCoro::Task<ClientLogUploadResult> ClientLogUploader::upload(Json payload, std::optional<QString> token) {
    TelemetryEndpointStore &endpoints = store();
    // The store belongs to the application context, which may end while this
    // upload waits: after every wait it is told of the outcome only if it is
    // still there.
    const std::shared_ptr<const bool> endpointsAlive = endpoints.aliveFlag();
    const std::optional<TelemetryConfig> config = co_await endpoints.ensureConfig();
    // This check must come before any further use of the store. The configuration itself is a copy
    // held by this coroutine.
    if (!*endpointsAlive) co_return ClientLogUploadResult::retry;
    // No configuration may be a passing state, so the report is kept for later. Telemetry that is
    // switched off is a decision, so the report is dropped.
    if (!config) co_return ClientLogUploadResult::retry;
    if (!config->enabled) co_return ClientLogUploadResult::discard;

    const bool signedIn = token && !token->trimmed().isEmpty();
    const QString path = signedIn ? kClientLogUploadPath : kClientLogAnonymousUploadPath;
    std::optional<QString> appVersion;
    // The version comes from the report itself, so one queued before an update is still sent under
    // the version it was made with. The contains test comes first because operator[] on a
    // non-const object would insert a missing key.
    if (payload.is_object() && payload.contains("metadata") && payload["metadata"].is_object()) {
        const Json &meta = payload["metadata"];
        appVersion =
            requiredClientContextValue(meta.contains("app_version") && !meta["app_version"].is_null()
                                           ? std::optional<QString>(jsonTextForm(meta["app_version"]))
                                           : std::nullopt,
                                       64);
    }

    TransportRequest request;
    request.method = "POST";
    request.url = QUrl(config->baseUrl + path);
    request.path = path;
    request.headers = clientLogHeaders(signedIn ? token : std::nullopt, appVersion);
    // A redirect comes back as a 3xx status, which classifyClientLogResponse answers with a retry.
    request.followRedirects = false;

    // A client of its own for this one upload; destroying it closes it.
    auto transport = std::make_unique<ApiTransport>();
    transport->setTlsConfiguration(m_tls);
    transport->connectTimeout = transport->sendTimeout = transport->receiveTimeout = timeout;
    try {
        // Inside the try block, so a payload that cannot be written as JSON ends as a retry and
        // does not throw out of upload().
        request.body = QByteArray::fromStdString(payload.dump());
        const ApiResponse response = co_await transport->send(std::move(request));
        std::optional<QString> retryAfter;
        int retryAfterCount = 0;
        for (const auto &[name, value] : response.headers)
            if (name.compare("Retry-After", Qt::CaseInsensitive) == 0) {
                ++retryAfterCount;
                retryAfter = QString::fromLatin1(value);
            }
        // Two values leave no way to tell which one holds. The exception goes to the catch-all
        // below, which reports a backend failure and leads to a plain retry.
        if (retryAfterCount > 1) throw std::runtime_error("more than one Retry-After value");
        const ClientLogUploadResult result = interpretClientLogUploadResponse(
            response.status, response.body, retryAfter, appClock().now().toUTC());
        if (*endpointsAlive) recordTelemetryUploadOutcome(endpoints, result);
        co_return result;
    } catch (const ClientLogUploadDeferred &) {
        if (*endpointsAlive) endpoints.reportBackendFailure();
        throw;
    } catch (...) {
        if (*endpointsAlive) endpoints.reportBackendFailure();
    }
    co_return ClientLogUploadResult::retry;
}

} // namespace mv
