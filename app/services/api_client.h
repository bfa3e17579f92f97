#pragma once
// ApiClient: the one client of the service's HTTPS JSON API.
//
// Every request goes out with the common headers read fresh from storage,
// stamped with the auth-session generation of the moment it was made. A
// request of an outdated generation ends as the quiet cancellation
// "Authentication session changed" (an ApiRequestFailure of kind cancelled).
// An HTTP 401 refreshes the access token once for all waiting requests and
// re-sends them. A request that cannot have reached the server (connection
// refused, name not resolved, TLS handshake, connect time-out), and a GET
// after any transport failure or a 502/503/504, is re-sent to the next
// backup base URL, each backup at most once per request; a POST or PUT that
// may have arrived is never sent twice, neither here nor by the HTTP layer
// below (see ApiTransport).
//
// Results: `get`/`post`/`put` give the envelope's "data" (null when absent)
// and throw ApiException for a non-success envelope, ApiRequestFailure for a
// failed request (time-outs, connection failures, HTTP error statuses with
// the response attached, cancellations) and DecodeError for a body that is
// not an envelope. `send` gives the raw 2xx response for callers that read a
// reply themselves.
#include "common/json.h"
#include "common/service_slot.h"
#include "platform/stored_auth_session.h"
#include "services/api_exception.h"
#include "services/api_transport.h"
#include "services/serial_queue.h"
#include "services/token_refresh.h"

#include <qcoro/qcorotask.h>

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <set>

namespace mv {

class Preferences;
class PreferencesStore;

/// Per-request settings that travel with a request through every stage.
struct ApiRequestOptions {
    /// The auth-session generation to stamp; the current one when absent.
    std::optional<qint64> generation;
    /// Never re-send this request to a backup base URL.
    bool disableFailover = false;
    /// Set on the re-send after a token refresh; its 401 is never refreshed again.
    bool authTokenRetry = false;
    /// Cancelling ends the request (at whatever step it is) with a cancelled
    /// failure; it is neither re-sent nor reported.
    std::optional<CancelToken> cancel;
};

using QueryItems = QList<std::pair<QString, QString>>;

struct ApiRequest {
    QByteArray method = "GET";
    /// "/api/v1/…", percent-encoded where a segment needs it.
    QString path;
    QueryItems query;
    /// The JSON body; none for requests without one.
    std::optional<Json> body;
    ApiRequestOptions options;
};

class ApiClient {
public:
    static inline const QString kCheckpointKey = QStringLiteral("auth_refresh_attempt_v1");
    static inline const QString kChannelCodeKey = QStringLiteral("app_channel_code");
    static inline const QString kMachCodeKey = QStringLiteral("last_generated_mach_code");
    static inline const QString kDefaultChannelCode = QStringLiteral("vuziv");
    static inline const QString kClientCode = QStringLiteral("MAROVANE");
    static inline const QString kPlatform = QStringLiteral("4");
    static inline const QString kLoginPath = QStringLiteral("/api/v1/auth/login");
    static inline const QString kRefreshPath = QStringLiteral("/api/v1/auth/refresh-token");
    static inline const QString kUserInfoPath = QStringLiteral("/api/v1/user/info");

    /// A client on `GlobalConfig`'s base URL and the build's backup list.
    ApiClient();
    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    // --- Requests ----------------------------------------------------------------

    QCoro::Task<Json> get(QString path, QueryItems query = {}, ApiRequestOptions options = {});
    /// A post to the login path waits for the previous login post to end.
    QCoro::Task<Json> post(QString path, Json body = Json::object(), ApiRequestOptions options = {});
    QCoro::Task<Json> put(QString path, Json body = Json::object(), ApiRequestOptions options = {});
    /// The body of a GET as text, unchecked (the subscription endpoint answers
    /// plain YAML or an envelope; its caller decides).
    QCoro::Task<QString> getText(QString path, QueryItems query = {}, ApiRequestOptions options = {});
    /// The raw 2xx response of any request; throws ApiRequestFailure otherwise.
    QCoro::Task<ApiResponse> send(ApiRequest request);

    /// The whole envelope of a 200 reply whose code is 20000. Any other code:
    /// ApiException with the server's "msg" (else "message", else "请求失败"),
    /// the request's token and generation. Another 2xx status: ApiException
    /// (status, "网络请求失败"). A body that is not an object with an integer
    /// "code": DecodeError.
    static Json handleResponse(const ApiResponse &response);
    /// The envelope's "data", which must be an object (DecodeError otherwise);
    /// the ApiException carries neither token nor generation.
    static Json handlePageResponse(const ApiResponse &response);
    /// The business code of a body: an integer, or integer text; none otherwise.
    static std::optional<qint64> readBusinessCode(const QByteArray &body);

    // --- Auth session --------------------------------------------------------------

    qint64 generation() const { return m_generation; }
    /// Starts a new auth-session generation: requests of older generations end
    /// quietly (those in flight at once), and a running refresh is detached.
    void invalidateAuthSession();

    /// Refreshes the access token, sharing one refresh among all callers.
    QCoro::Task<TokenRefreshResult> refreshTokenSingleFlight();
    /// Stores the tokens of a login reply's "data"; false when it has no
    /// token or `isCurrent` says the login is no longer wanted.
    QCoro::Task<bool> saveAuthTokens(Json data, std::function<bool()> isCurrent, bool isGuest = false);
    /// Signs out locally: a new generation and an empty stored session.
    QCoro::Task<> clearToken();
    /// {"token", "refresh_token", "expire_time"} of the stored session, after pending writes.
    QCoro::Task<QVariantMap> readAuthTokens();
    /// Whether the failure concerns the sign-in that is stored now.
    QCoro::Task<bool> isCurrentAuthenticationError(ApiException error);
    QCoro::Task<TokenValidateResult> validateToken();

    // --- Base URLs -------------------------------------------------------------------

    QString baseUrl() const { return m_baseUrl; }

    // --- Seams --------------------------------------------------------------------------

    /// The preferences behind headers and the refresh checkpoint (default: the process-wide ones).
    void setPreferences(Preferences *prefs) { m_prefs = prefs; }
    /// The backup base URLs (default: the build's list), read once when first needed.
    void setBackupBaseUrls(QStringList urls) { m_backupOverride = std::move(urls); }
    /// The application version sent as "Version".
    void setVersion(QString version) { m_version = std::move(version); }
    ApiTransport &transport() { return m_transport; }

private:
    struct Attempt;

    QCoro::Task<ApiResponse> execute(ApiRequest request);
    QCoro::Task<ApiResponse> sendOnce(const ApiRequest &request, const QString &base);
    QCoro::Task<std::optional<ApiResponse>> handleUnauthorized(const ApiRequest &request,
                                                               const ApiRequestFailure &failure);
    QCoro::Task<ApiResponse> retryWithFreshToken(ApiRequest request);
    QCoro::Task<Json> callForData(ApiRequest request);
    QCoro::Task<> waitForAuthWrites() { return m_authWrites.drain(); }
    template<class T> QCoro::Task<T> writeAuth(std::function<QCoro::Task<T>()> action) {
        return m_authWrites.run<T>(std::move(action));
    }

    QCoro::Task<TokenRefreshResult> performTokenRefresh();
    QCoro::Task<std::optional<QString>> prepareRefreshAttempt(qint64 generation, QString refreshToken);
    QCoro::Task<TokenRefreshResult> commitRefresh(qint64 generation, QString sent, QString access,
                                                  std::optional<QString> rotated,
                                                  std::optional<QString> expiry);
    QCoro::Task<bool> commitLogin(qint64 generation, StoredAuthSession session,
                                  std::function<bool()> isCurrent);
    QCoro::Task<> commitSignOut();
    QCoro::Task<StoredAuthSession> readSession();

    bool requestIsCurrent(const ApiRequest &request) const;
    ApiRequestFailure superseded(const ApiRequest &request) const;
    bool failoverAllowed(const ApiRequest &request, const std::exception_ptr &error) const;
    std::optional<QString> nextBaseUrl(const std::set<QString> &tried);
    static bool shouldReport(const ApiRequest &request, const std::exception_ptr &error);
    QUrl urlFor(const QString &base, const ApiRequest &request) const;
    PreferencesStore *store();
    QString version() const;

    ApiTransport m_transport;
    QString m_baseUrl;
    qint64 m_generation = 0;
    SerialQueue m_authWrites;
    SerialQueue m_logins;
    SingleFlightCoordinator<TokenRefreshResult> m_refresh;
    std::optional<QStringList> m_backupOverride;
    QStringList m_backupUrls;
    bool m_backupsLoaded = false;
    bool m_switching = false;
    Preferences *m_prefs = nullptr;
    QString m_version;
};
/// The application context's instance.
ApiClient &apiClient();
MV_SERVICE_SLOT(ApiClient);

} // namespace mv
