// ApiClient's token operations: the single-flight access-token refresh with
// its idempotency checkpoint, and storing, clearing, reading and checking the
// stored sign-in. Every write of the stored session and of the checkpoint runs
// on the auth-write queue; the refresh request itself never does (requests
// drain that queue before they go out).
#include "services/api_client.h"

#include "common/common_print.h"
#include "platform/preferences.h"
#include "platform/stored_auth_session.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace mv {

namespace {
// The refresh checkpoint stores this digest, so the refresh token itself is not copied into a
// second preference entry.
QString sha256Hex(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

/// The first key in order whose value is non-empty text.
std::optional<QString> readString(const Json &map, std::initializer_list<const char *> keys) {
    if (!map.is_object()) return std::nullopt;
    for (const char *key : keys) {
        const auto it = map.find(key);
        // An empty string counts as absent and the search moves on: {"token": "", "accessToken":
        // "abc"} gives "abc" in accessTokenOf. Numbers and null are passed over the same way.
        if (it != map.end() && it->is_string() && !it->get<std::string>().empty())
            return QString::fromStdString(it->get<std::string>());
    }
    return std::nullopt;
}

std::optional<QString> accessTokenOf(const Json &data) {
    return readString(data, {"token", "access_token", "accessToken"});
}
std::optional<QString> refreshTokenOf(const Json &data) {
    return readString(data, {"refresh_token", "refreshToken", "refresh"});
}
// Only text is accepted. A numeric expire_time reads as absent, so commitRefresh keeps the stored
// expiry and saveAuthTokens stores none.
std::optional<QString> expiryOf(const Json &data) {
    return readString(data, {"expire_time", "expireTime"});
}

// Sixteen random bytes become 32 lowercase hex digits, the form that validId in
// prepareRefreshAttempt accepts. With another length or case, no saved checkpoint would ever be
// reused.
QString newRequestId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

bool isCancellation(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientException &e) {
        return e.kind() == HttpFailureKind::cancelled;
    } catch (...) {
        return false;
    }
}

// The kind is tested along with the status, so a time-out or connection failure never counts as a
// rejected refresh token.
bool isHttp401(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientException &e) {
        return e.kind() == HttpFailureKind::badResponse && e.statusCode() == 401;
    } catch (...) {
        return false;
    }
}
} // namespace

QCoro::Task<TokenRefreshResult> ApiClient::refreshTokenSingleFlight() {
    return m_refresh.run([this] { return performTokenRefresh(); });
}

// Works in three stages: reserve a request id on the write queue, send the refresh outside it,
// then commit the new tokens on the queue again. The generation taken at the start is compared
// after the waits, because a login or sign-out may happen during any of them. Exceptions end as a
// result value, so callers need to handle only TokenRefreshResult.
QCoro::Task<TokenRefreshResult> ApiClient::performTokenRefresh() {
    const qint64 g = m_generation;
    std::exception_ptr error;
    try {
        // A login or sign-out still queued must reach storage first, otherwise an outdated refresh
        // token would be read and sent.
        co_await waitForAuthWrites();
        PreferencesStore *st = store();
        if (m_generation != g) co_return TokenRefreshResult::superseded;
        if (!st) co_return TokenRefreshResult::unavailable;
        const StoredAuthSession session = co_await StoredAuthSession::read(st);
        if (!session.refreshToken || session.refreshToken->isEmpty())
            co_return TokenRefreshResult::unavailable;
        const QString sent = *session.refreshToken;

        // Named, not a temporary: GCC 12 destroys lambda temporaries of a
        // co_await expression twice.
        const std::function<QCoro::Task<std::optional<QString>>()> prepare = [this, g, sent] {
            return prepareRefreshAttempt(g, sent);
        };
        const std::optional<QString> requestId = co_await writeAuth<std::optional<QString>>(prepare);
        if (!requestId) co_return TokenRefreshResult::superseded;

        // The true is disableFailover, which keeps the refresh on a single base URL. Stamping g
        // ties the request to this generation, so invalidating the session ends it too.
        ApiRequest request{
            "POST",
            kRefreshPath,
            {},
            Json{{"refresh_token", sent.toStdString()}, {"request_id", requestId->toStdString()}},
            ApiRequestOptions{g, true, false}};
        // Awaiting this inside a queued write would deadlock: the request would wait for the queue
        // to drain while the queue waited for the request.
        const ApiResponse response = co_await execute(std::move(request));
        if (m_generation != g) co_return TokenRefreshResult::superseded;
        if (response.status != 200) co_return TokenRefreshResult::transientFailure;
        // With exceptions turned off, malformed JSON gives a discarded value that is not an
        // object, so it ends as a transient failure and not as a rejected sign-in.
        const Json body = Json::parse(response.body.begin(), response.body.end(), nullptr, false);
        if (!body.is_object()) co_return TokenRefreshResult::transientFailure;
        const auto code = readBusinessCode(response.body);
        // A missing code is an empty optional, which also differs from 20000 and enters this
        // branch. Only codes that isAuthBusinessCode recognises condemn the refresh token; the
        // others leave it usable for a later attempt.
        if (code != 20000)
            co_return isAuthBusinessCode(code) ? TokenRefreshResult::invalid
                                               : TokenRefreshResult::transientFailure;
        const Json data = body.value("data", Json());
        const auto access = accessTokenOf(data);
        if (!data.is_object() || !access) co_return TokenRefreshResult::transientFailure;
        const auto rotated = refreshTokenOf(data);
        const auto expiry = expiryOf(data);
        const std::function<QCoro::Task<TokenRefreshResult>()> commit = [this, g, sent, access, rotated,
                                                                         expiry] {
            return commitRefresh(g, sent, *access, rotated, expiry);
        };
        // Awaited inside the try, so a failing storage write is also caught and logged below.
        co_return co_await writeAuth<TokenRefreshResult>(commit);
    } catch (...) {
        error = std::current_exception();
    }
    // This test must come first. A 401 that arrives after a new login concerns the old token, and
    // reporting it as invalid would blame the new sign-in.
    if (m_generation != g || isCancellation(error)) co_return TokenRefreshResult::superseded;
    if (isHttp401(error)) co_return TokenRefreshResult::invalid;
    commonPrint().logError(QStringLiteral("刷新 Token 失败"), error);
    co_return TokenRefreshResult::transientFailure;
}

QCoro::Task<TokenRefreshResult> ApiClient::commitRefresh(qint64 g, QString sent, QString access,
                                                         std::optional<QString> rotated,
                                                         std::optional<QString> expiry) {
    PreferencesStore *st = store();
    const StoredAuthSession stored = co_await StoredAuthSession::read(st);
    // The generation reveals a login or sign-out in this client; the token comparison also catches
    // a stored session that no longer holds the token that was sent. Either way the stored session
    // stays as it is.
    if (m_generation != g || stored.refreshToken != sent) co_return TokenRefreshResult::superseded;
    StoredAuthSession next;
    next.token = access;
    // A reply need not rotate the refresh token: after sending r1, a reply without one keeps r1,
    // while one carrying r2 stores r2. The expiry falls back to the stored value likewise.
    next.refreshToken = rotated.value_or(sent);
    next.expireTime = expiry ? expiry : stored.expireTime;
    next.isGuest = stored.isGuest;
    co_await StoredAuthSession::write(next, st);
    // Removed only after the write. If the write throws, the checkpoint survives and the next
    // refresh with the same token repeats its request id.
    if (st) st->remove(kCheckpointKey);
    co_return m_generation == g ? TokenRefreshResult::refreshed : TokenRefreshResult::superseded;
}

// Returns the id to send with this refresh token, reusing the saved one while the token is
// unchanged. An empty result means the generation has moved on; failing storage throws instead.
QCoro::Task<std::optional<QString>> ApiClient::prepareRefreshAttempt(qint64 g, QString refreshToken) {
    if (m_generation != g) co_return std::nullopt;
    const QString hash = sha256Hex(refreshToken);
    PreferencesStore *st = store();
    if (!st) throw StateError("Unable to persist authentication refresh checkpoint");
    static const QRegularExpression validId(QStringLiteral("^[a-f0-9]{32}$"));
    if (const auto text = st->getString(kCheckpointKey)) {
        // A checkpoint of another refresh token, or one that cannot be read,
        // is simply replaced: it can only cost the idempotency of one attempt.
        const Json saved = Json::parse(text->toStdString(), nullptr, false);
        const auto savedHash = readString(saved, {"token_hash"});
        const auto savedId = readString(saved, {"request_id"});
        // If a refresh with r1 ends in a transient failure, the next one with r1 sends the same id
        // again. Once r2 is stored the hashes differ and a new id is made.
        if (savedHash == hash && savedId && validId.match(*savedId).hasMatch()) co_return savedId;
    }
    const QString id = newRequestId();
    const Json checkpoint{{"token_hash", hash.toStdString()}, {"request_id", id.toStdString()}};
    // The id must be stored before the request leaves, or an attempt whose reply was lost could
    // not be repeated under the same id.
    if (!st->setString(kCheckpointKey, QString::fromStdString(checkpoint.dump())))
        throw StateError("Unable to persist authentication refresh checkpoint");
    if (m_generation != g) co_return std::nullopt;
    co_return id;
}

QCoro::Task<bool> ApiClient::saveAuthTokens(Json data, std::function<bool()> isCurrent, bool isGuest) {
    const auto access = accessTokenOf(data);
    // Checked before anything changes, so a reply without a token leaves the current session and
    // its running requests alone.
    if (!access || !isCurrent()) co_return false;
    // Must precede the reading of g. With the older generation captured, commitLogin would find a
    // mismatch and drop every login.
    invalidateAuthSession();
    const qint64 g = m_generation;
    StoredAuthSession session;
    session.token = access;
    // Nothing is carried over from the previous session. Without a refresh token in the reply, a
    // later refresh answers unavailable.
    session.refreshToken = refreshTokenOf(data);
    session.expireTime = expiryOf(data);
    session.isGuest = isGuest;
    const std::function<QCoro::Task<bool>()> commit = [this, g, session, isCurrent] {
        return commitLogin(g, session, isCurrent);
    };
    co_return co_await writeAuth<bool>(commit);
}

QCoro::Task<bool> ApiClient::commitLogin(qint64 g, StoredAuthSession session,
                                         std::function<bool()> isCurrent) {
    PreferencesStore *st = store();
    // Both conditions are tested again because the login may have been overtaken while this write
    // waited in the queue.
    if (m_generation != g || !isCurrent()) co_return false;
    if (!st) throw StateError("Authentication storage unavailable");
    co_await StoredAuthSession::write(session, st);
    st->remove(kCheckpointKey);
    // The session is already written here, so false reports that the login was overtaken during
    // the write, not that storage was left untouched.
    co_return m_generation == g &&isCurrent();
}

QCoro::Task<> ApiClient::clearToken() {
    // Done before queueing, so that a login commit still waiting with the older generation returns
    // false and cannot sign the user back in.
    invalidateAuthSession();
    const std::function<QCoro::Task<>()> commit = [this] { return commitSignOut(); };
    co_await writeAuth<void>(commit);
}

QCoro::Task<> ApiClient::commitSignOut() {
    PreferencesStore *st = store();
    if (!st) throw StateError("Authentication storage unavailable");
    const StoredAuthSession signedOut;
    co_await StoredAuthSession::write(signedOut, st);
    st->remove(kCheckpointKey);
}

QCoro::Task<QVariantMap> ApiClient::readAuthTokens() {
    co_await waitForAuthWrites();
    const StoredAuthSession session = co_await readSession();
    co_return session.tokens();
}

// An error without a generation skips both generation checks, and one without an authorization
// hash counts as current. Errors from handlePageResponse carry neither, so they always give true.
QCoro::Task<bool> ApiClient::isCurrentAuthenticationError(ApiException error) {
    if (error.generation() && *error.generation() != m_generation) co_return false;
    const QVariantMap tokens = co_await readAuthTokens();
    // Repeated because the generation may have changed while the stored tokens were being read.
    if (error.generation() && *error.generation() != m_generation) co_return false;
    if (!error.authorizationHash()) co_return true;
    const QVariant stored = tokens.value(QStringLiteral("token"));
    co_return !stored.isNull() && error.carriedToken(stored.toString());
}

// Answers invalid only for a missing or blank token, an HTTP 401 or an authentication business
// code. Every other failure gives networkError, meaning undecided, so an outage is not mistaken
// for a lost sign-in.
QCoro::Task<TokenValidateResult> ApiClient::validateToken() {
    const StoredAuthSession session = co_await readSession();
    if (!session.token || session.token->trimmed().isEmpty()) co_return TokenValidateResult::invalid;
    std::optional<ApiResponse> response;
    std::exception_ptr error;
    ApiRequest request{"GET", kUserInfoPath, {}, std::nullopt, {}};
    try {
        auto reply = send(std::move(request));
        response = co_await reply;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const HttpClientException &e) {
            if (e.kind() == HttpFailureKind::badResponse && e.statusCode() == 401)
                co_return TokenValidateResult::invalid;
            commonPrint().log(QStringLiteral("验证 Token 请求异常: ") + e.kindName(), LogLevel::warning);
            co_return TokenValidateResult::networkError;
        } catch (...) {
            commonPrint().logError(QStringLiteral("验证 Token 失败"), error);
            co_return TokenValidateResult::networkError;
        }
    }
    // Other 2xx replies also get this far, since send returns them without throwing; a 204, for
    // example, proves nothing about the token.
    if (response->status != 200) co_return TokenValidateResult::networkError;
    const auto code = readBusinessCode(response->body);
    if (code == 20000) co_return TokenValidateResult::valid;
    if (isAuthBusinessCode(code)) co_return TokenValidateResult::invalid;
    commonPrint().log(QStringLiteral("验证 Token 暂不可用，业务码: %1，保留本地登录态")
                          .arg(code ? QString::number(*code) : QStringLiteral("unknown")),
                      LogLevel::warning);
    co_return TokenValidateResult::networkError;
}

} // namespace mv
