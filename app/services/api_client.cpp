/*
 * Sends API requests with common headers and recovers from two kinds of failure: a refused token
 * and an unreachable server. The helpers for JSON calls go through send() to execute(), which
 * loops over base addresses and calls sendOnce() for each attempt, then unwrap the reply's
 * envelope. Each request carries the session generation of the moment it was made;
 * invalidateAuthSession() raises the counter, and the checks around each await then end requests
 * of the old session. The base address is shared, so a switch made for one request also serves
 * those that follow.
 */
#include "services/api_client.h"

#include "build_config.h"
#include "common/common_print.h"
#include "common/global_config.h"
#include "platform/preferences.h"
#include "platform/stored_auth_session.h"

#include <QCoreApplication>

namespace mv {

namespace {
// An exception pointer cannot be inspected directly, so the error is rethrown and caught to learn
// its type. The result is a copy; the pointer must not be null.
template<class E> std::optional<E> errorAs(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

bool isAuthenticationPath(const QString &path) {
    return path.contains(QLatin1String("/api/v1/auth/"));
}

bool isClientLogPath(const QString &path) {
    // The slash in the second test admits paths below the log path while keeping out a longer name
    // such as client-logs-old.
    return path == QLatin1String("/api/v1/client-logs") ||
           path.startsWith(QLatin1String("/api/v1/client-logs/"));
}

// Does not throw on malformed input: the result is then a discarded value, which the callers catch
// with their test for an object.
Json parseBody(const QByteArray &body) {
    return Json::parse(body.begin(), body.end(), nullptr, false);
}

QString textOf(const Json &value) {
    return QString::fromStdString(value.get<std::string>());
}

void logLine(const QString &text) {
    commonPrint().log(text);
}
} // namespace

MV_DEFINE_SERVICE_SLOT(ApiClient)

ApiClient &apiClient() {
    return serviceSlot<ApiClient>().require("ApiClient");
}

ApiClient::ApiClient() : m_baseUrl(GlobalConfig::effectiveBaseUrl()) {}

ApiClient::~ApiClient() = default;

// --- Requests ------------------------------------------------------------------------

QCoro::Task<Json> ApiClient::get(QString path, QueryItems query, ApiRequestOptions options) {
    ApiRequest request{"GET", std::move(path), std::move(query), std::nullopt, options};
    // This function is no coroutine, so the stamp is taken during the call itself. A session
    // change after that makes the request outdated. A generation given by the caller is kept.
    if (!request.options.generation) request.options.generation = m_generation;
    return callForData(std::move(request));
}

QCoro::Task<Json> ApiClient::post(QString path, Json body, ApiRequestOptions options) {
    ApiRequest request{"POST", std::move(path), {}, std::move(body), options};
    if (!request.options.generation) request.options.generation = m_generation;
    return callForData(std::move(request));
}

QCoro::Task<Json> ApiClient::put(QString path, Json body, ApiRequestOptions options) {
    ApiRequest request{"PUT", std::move(path), {}, std::move(body), options};
    if (!request.options.generation) request.options.generation = m_generation;
    return callForData(std::move(request));
}

QCoro::Task<QString> ApiClient::getText(QString path, QueryItems query, ApiRequestOptions options) {
    ApiRequest request{"GET", std::move(path), std::move(query), std::nullopt, options};
    // The envelope is not checked here, but a status outside 200 to 299 has already been thrown by
    // sendOnce().
    const ApiResponse response = co_await send(std::move(request));
    co_return QString::fromUtf8(response.body);
}

QCoro::Task<Json> ApiClient::callForData(ApiRequest request) {
    const ApiResponse response = co_await send(std::move(request));
    const Json envelope = handleResponse(response);
    const auto data = envelope.find("data");
    // A reply without data gives JSON null, which the caller cannot tell from a data field that is
    // null.
    co_return data == envelope.end() ? Json(nullptr) : *data;
}

QCoro::Task<ApiResponse> ApiClient::send(ApiRequest request) {
    // Stamped when the call is made, before anything is awaited.
    if (!request.options.generation) request.options.generation = m_generation;
    if (request.method == "POST" && request.path == kLoginPath) {
        // Named, not a temporary: GCC 12 destroys lambda temporaries of a
        // co_await expression twice.
        const std::function<QCoro::Task<ApiResponse>()> login = [this, request] { return execute(request); };
        co_return co_await m_logins.run<ApiResponse>(login);
    }
    co_return co_await execute(std::move(request));
}

// Each pass sends to one address and either returns, throws or moves to the next address. Say A
// answers 503 to a GET and B is the next backup: B is tried, and if it fails too with nothing left
// to try, the caller gets the error from A. Addresses already tried are remembered per request, so
// the loop ends once they are used up.
QCoro::Task<ApiResponse> ApiClient::execute(ApiRequest request) {
    std::set<QString> tried;
    QString base = m_baseUrl;
    std::exception_ptr firstFailure;
    for (;;) {
        tried.insert(base);
        std::exception_ptr error;
        try {
            co_return co_await sendOnce(request, base);
        } catch (...) {
            // An await is not allowed inside a catch block, so the error is kept and handled after
            // it.
            error = std::current_exception();
        }
        // Tested before anything else, so that a request of an ended session reports the session
        // change whatever its own error was, and starts neither a token refresh nor an address
        // switch.
        if (!requestIsCurrent(request)) throw superseded(request);
        if (request.options.cancel && request.options.cancel->isCancelled()) std::rethrow_exception(error);
        if (const auto failure = errorAs<ApiRequestFailure>(error);
            failure && failure->kind() == HttpFailureKind::badResponse && failure->statusCode() == 401) {
            // A refused refresh must not start another refresh.
            if (request.path.contains(QLatin1String("/auth/refresh-token"))) std::rethrow_exception(error);
            const std::optional<ApiResponse> healed = co_await handleUnauthorized(request, *failure);
            if (healed) co_return *healed;
        }
        if (failoverAllowed(request, error)) {
            if (const auto next = nextBaseUrl(tried)) {
                if (!firstFailure) firstFailure = error;
                base = *next;
                continue;
            }
        }
        // The error of the first address is the one thrown, since it belongs to the address the
        // client was using; the last error goes to the log.
        if (firstFailure) {
            if (shouldReport(request, error))
                commonPrint().logError(QStringLiteral("API retry after base URL switch failed"), error,
                                       {.logLevel = LogLevel::warning});
            std::rethrow_exception(firstFailure);
        }
        if (shouldReport(request, error))
            commonPrint().logError(QStringLiteral("API request failed"), error,
                                   {.logLevel = LogLevel::warning});
        std::rethrow_exception(error);
    }
}

// Makes one attempt at one address. Currency is tested after the waits, after the headers are
// gathered and after the reply, because the session can change during each suspension.
QCoro::Task<ApiResponse> ApiClient::sendOnce(const ApiRequest &request, const QString &base) {
    // Authentication requests do not wait for a running refresh, since a refresh sent through here
    // would wait for itself. The others wait, so that the session read below holds the refreshed
    // token.
    if (!isAuthenticationPath(request.path)) {
        if (const auto running = m_refresh.running()) co_await *running;
    }
    co_await waitForAuthWrites();
    if (!requestIsCurrent(request)) throw superseded(request);
    if (request.options.cancel && request.options.cancel->isCancelled())
        throw ApiRequestFailure(HttpFailureKind::cancelled, request.method, request.path,
                                kRequestCancelledMessage, std::nullopt, false);

    // Common headers, read fresh for every request.
    TransportRequest out;
    out.method = request.method;
    out.url = urlFor(base, request);
    out.path = request.path;
    out.generation = request.options.generation;
    out.cancel = request.options.cancel;
    if (request.body) out.body = QByteArray::fromStdString(request.body->dump());
    const StoredAuthSession session = co_await readSession();
    PreferencesStore *st = store();
    const auto add = [&out](const char *name, const QByteArray &value) {
        out.headers.append({QByteArray(name), value});
    };
    add("Content-Type", "application/json");
    if (session.token && !session.token->isEmpty()) add("Authorization", session.token->toUtf8());
    add("Platform", kPlatform.toUtf8());
    // A missing store and an empty value are treated alike. The channel then falls back to its
    // default, whereas the MachCode header is left out.
    const QString channel = st ? st->getString(kChannelCodeKey).value_or(QString()) : QString();
    add("ChannelCode", (channel.isEmpty() ? kDefaultChannelCode : channel).toUtf8());
    add("ClientCode", kClientCode.toUtf8());
    add("Version", version().toUtf8());
    const QString mach = st ? st->getString(kMachCodeKey).value_or(QString()) : QString();
    if (!mach.isEmpty()) add("MachCode", mach.toUtf8());
    if (!requestIsCurrent(request)) throw superseded(request);

    logLine(QStringLiteral("API Request: ") + QString::fromLatin1(request.method));
    ApiResponse response = co_await m_transport.send(std::move(out));
    // A reply that belongs to an earlier session is dropped even when it succeeded.
    if (!requestIsCurrent(request)) throw superseded(request);
    if (response.status < 200 || response.status > 299) {
        const QString message = QStringLiteral("HTTP status %1").arg(response.status);
        throw ApiRequestFailure(HttpFailureKind::badResponse, request.method, request.path, message,
                                std::move(response));
    }
    co_return response;
}

// Tries to repair a 401. An empty result means that the 401 stands and execute() goes on with it.
// Authentication and client log requests are not repaired, and the authTokenRetry flag stops a
// second repair, so one call leads to at most one retry with a new token.
QCoro::Task<std::optional<ApiResponse>> ApiClient::handleUnauthorized(const ApiRequest &request,
                                                                      const ApiRequestFailure &failure) {
    if (isAuthenticationPath(request.path) || isClientLogPath(request.path) || request.options.authTokenRetry)
        co_return std::nullopt;
    const StoredAuthSession session = co_await readSession();
    // The request's token is known only by its hash: it went out with a token
    // other than the stored one when it had one and it does not match.
    const QString stored = session.token.value_or(QString());
    const bool sentOther = failure.response() && failure.response()->authorizationHash &&
                           !failure.response()->carriedToken(stored);
    // If the request went out with token A while B is stored by now, the token was replaced in the
    // meantime. Sending again with B is enough, and no refresh is spent.
    const bool stale = !stored.isEmpty() && sentOther;
    if (!requestIsCurrent(request)) throw superseded(request);
    if (stale) {
        ApiResponse retried = co_await retryWithFreshToken(request);
        co_return retried;
    }

    // Named before the switch: a switch over a co_await expression is one of
    // the forms GCC 12 miscompiles.
    const TokenRefreshResult refreshed = co_await refreshTokenSingleFlight();
    switch (refreshed) {
    case TokenRefreshResult::refreshed: {
        ApiResponse retried = co_await retryWithFreshToken(request);
        co_return retried;
    }
    case TokenRefreshResult::superseded:
        throw superseded(request);
    // execute() calls this outside its try block, so the error goes straight to the caller. No
    // other address is tried, although this kind would otherwise qualify.
    case TokenRefreshResult::transientFailure:
        throw ApiRequestFailure(HttpFailureKind::connectionError, request.method, request.path,
                                kTokenRefreshTemporarilyFailed, failure.response());
    case TokenRefreshResult::invalid:
    case TokenRefreshResult::unavailable:
        break;
    }
    co_return std::nullopt;
}

// Works on its own copy, so the flag does not reach the original request. The second run reads the
// stored session again and starts with the current base address and an empty set of tried ones.
QCoro::Task<ApiResponse> ApiClient::retryWithFreshToken(ApiRequest request) {
    request.options.authTokenRetry = true; // keeps its first generation stamp
    co_return co_await execute(std::move(request));
}

// --- Envelope ---------------------------------------------------------------------------

Json ApiClient::handleResponse(const ApiResponse &response) {
    // Stricter than sendOnce(), which lets any status from 200 to 299 through: a 204 is refused
    // here. A status of 0 or below is reported as code -1.
    if (response.status != 200)
        throw ApiException(response.status > 0 ? response.status : -1, QStringLiteral("网络请求失败"));
    const Json body = parseBody(response.body);
    if (!body.is_object()) throw DecodeError("API reply: expected a JSON object");
    const auto code = body.find("code");
    if (code == body.end() || !code->is_number_integer())
        throw DecodeError("API reply: \"code\" is not an integer");
    if (code->get<qint64>() == 20000) return body;
    // A msg that is not null wins over message, and a value that is not a string is shown as its
    // JSON text, so the number 7 becomes "7". With neither present, this default stays.
    QString message = QStringLiteral("请求失败");
    if (const auto msg = body.find("msg"); msg != body.end() && !msg->is_null())
        message = msg->is_string() ? textOf(*msg) : QString::fromStdString(msg->dump());
    else if (const auto m = body.find("message"); m != body.end() && !m->is_null())
        message = m->is_string() ? textOf(*m) : QString::fromStdString(m->dump());
    throw ApiException::ofResponse(code->get<qint64>(), message, response);
}

Json ApiClient::handlePageResponse(const ApiResponse &response) {
    try {
        const Json envelope = handleResponse(response);
        const auto data = envelope.find("data");
        if (data == envelope.end() || !data->is_object())
            throw DecodeError("API reply: \"data\" is not an object");
        return *data;
    } catch (const ApiException &e) {
        // Built anew from code and message alone, so what ofResponse() took from the response is
        // not passed on.
        throw ApiException(e.code(), e.message());
    }
}

// More lenient than handleResponse(): a code given as the string "20000" is read as 20000. A
// fraction such as 20000.5 does not parse as an integer and gives nothing, as does an absent code.
std::optional<qint64> ApiClient::readBusinessCode(const QByteArray &body) {
    const Json j = parseBody(body);
    if (!j.is_object()) return std::nullopt;
    const auto code = j.find("code");
    if (code == j.end()) return std::nullopt;
    if (code->is_number_integer()) return code->get<qint64>();
    bool ok = false;
    const qint64 parsed =
        (code->is_string() ? textOf(*code) : QString::fromStdString(code->dump())).toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// --- Currency, failover, reporting ------------------------------------------------------

bool ApiClient::requestIsCurrent(const ApiRequest &request) const {
    // A request without a stamp counts as current in every session.
    return !request.options.generation || *request.options.generation == m_generation;
}

ApiRequestFailure ApiClient::superseded(const ApiRequest &request) const {
    return ApiRequestFailure(HttpFailureKind::cancelled, request.method, request.path,
                             kAuthSessionChangedMessage);
}

void ApiClient::invalidateAuthSession() {
    // The counter is raised first, so that a request woken by the cancellation already finds
    // itself outdated. Going from 4 to 5 cancels transfers stamped 4 and leaves those stamped 5 or
    // not stamped at all.
    const qint64 current = ++m_generation;
    m_refresh.forget();
    m_transport.cancelWhere([current](std::optional<qint64> g) { return g && *g != current; });
}

// Two conditions have to hold: the failure must be one that another address might cure, and
// sending again must not risk doing the work twice.
bool ApiClient::failoverAllowed(const ApiRequest &request, const std::exception_ptr &error) const {
    if (request.options.disableFailover) return false;
    const auto failure = errorAs<ApiRequestFailure>(error);
    if (!failure) return false;
    bool qualifies = false;
    switch (failure->kind()) {
    case HttpFailureKind::connectionError:
    case HttpFailureKind::connectionTimeout:
    case HttpFailureKind::sendTimeout:
    case HttpFailureKind::receiveTimeout:
    case HttpFailureKind::unknown:
        qualifies = true;
        break;
    case HttpFailureKind::badResponse: {
        const int status = failure->statusCode().value_or(0);
        // Gateway failures qualify, so a 503 moves on. A 500 does not, because the server itself
        // has answered.
        qualifies = status >= 502 && status <= 504;
        break;
    }
    case HttpFailureKind::badCertificate:
    case HttpFailureKind::cancelled:
        break;
    }
    if (!qualifies) return false;
    // Only a GET may be sent twice; anything else only when the first one
    // provably never reached the server.
    return request.method == "GET" || !failure->mayHaveReachedServer();
}

// Picks the next address and moves the whole client to it, including the global setting. With base
// A, backups A, B and C, and A tried, A is skipped and B becomes the base. A second request that
// has also tried only A then gets B from the first test, without a further switch.
std::optional<QString> ApiClient::nextBaseUrl(const std::set<QString> &tried) {
    // Another request already moved the client on: follow it.
    if (!tried.contains(m_baseUrl)) return m_baseUrl;
    if (m_switching) return std::nullopt;
    m_switching = true;
    // The list is resolved once, and an empty result is remembered too.
    if (!m_backupsLoaded) {
        m_backupUrls = m_backupOverride.value_or(resolveDefaultBackupBaseUrls());
        m_backupsLoaded = true;
        if (m_backupUrls.isEmpty()) {
            logLine(QStringLiteral("没有配置内置备用链接"));
        } else {
            logLine(QStringLiteral("已加载 %1 个备用 API 地址").arg(m_backupUrls.size()));
        }
    }
    if (m_backupUrls.isEmpty()) {
        logLine(QStringLiteral("加载备用域名失败，无法切换 baseUrl"));
        m_switching = false;
        return std::nullopt;
    }
    for (const QString &url : std::as_const(m_backupUrls)) {
        if (url == m_baseUrl || tried.contains(url)) continue;
        m_baseUrl = url;
        GlobalConfig::setBaseUrl(url);
        logLine(QStringLiteral("已切换到备用 API 地址"));
        m_switching = false;
        return url;
    }
    m_switching = false;
    logLine(QStringLiteral("没有可用的baseUrl"));
    return std::nullopt;
}

// Errors that do not come from the HTTP layer are always reported. Cancellations and 401 replies
// are not, and neither are failed log uploads, which would otherwise create new log entries about
// themselves.
bool ApiClient::shouldReport(const ApiRequest &request, const std::exception_ptr &error) {
    const auto failure = errorAs<HttpClientException>(error);
    if (!failure) return true;
    if (failure->kind() == HttpFailureKind::cancelled) return false;
    if (failure->statusCode() == 401) return false;
    return !isClientLogPath(request.path);
}

// --- Helpers -------------------------------------------------------------------------------

QUrl ApiClient::urlFor(const QString &base, const ApiRequest &request) const {
    QString text = base;
    // The path brings its own leading slash, so "host/" and "/api" join to "host/api" without a
    // doubled one.
    while (text.endsWith(u'/'))
        text.chop(1);
    text += request.path;
    QUrl url(text, QUrl::StrictMode);
    // An address the strict parser refuses gets a second chance with Qt's tolerant parsing.
    if (!url.isValid()) url = QUrl(text);
    if (!request.query.isEmpty()) {
        QByteArray query;
        for (const auto &[key, value] : request.query) {
            if (!query.isEmpty()) query += '&';
            // Both parts are encoded before joining, so that a separator inside a value cannot
            // split the query: "a&b" becomes "a%26b".
            query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        }
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    return url;
}

// Preferences set on this client take precedence over the application's. The result can be null,
// which sendOnce() allows for.
PreferencesStore *ApiClient::store() {
    return m_prefs ? m_prefs->store() : preferences().store();
}

// A version set on the client comes first, then the application's, then the one built in, so the
// header is not left empty when the application has none.
QString ApiClient::version() const {
    if (!m_version.isEmpty()) return m_version;
    const QString app = QCoreApplication::applicationVersion();
    return app.isEmpty() ? QStringLiteral(MAROVANE_VERSION) : app;
}

QCoro::Task<StoredAuthSession> ApiClient::readSession() {
    std::optional<StoredAuthSession> session;
    try {
        session = co_await StoredAuthSession::read(store());
    } catch (...) {
        // An unreadable session is no session: the request goes out signed out.
    }
    co_return session.value_or(StoredAuthSession{});
}

} // namespace mv
