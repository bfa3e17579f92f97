#pragma once
// Failures of the backend API: `ApiException` for replies the backend answered
// with a non-success envelope (or a 2xx status other than 200), and
// `ApiRequestFailure` for requests that got no usable reply (transport
// failures, time-outs, HTTP error statuses, cancellations).
#include "common/http_client_exception.h"
#include "common/json.h"
#include "common/safe_diagnostic_exception.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace mv {

/// The business codes that reject a login or refresh token.
bool isAuthBusinessCode(std::optional<qint64> code);

/// Lower-case hex SHA-256 of an "Authorization" value: the only form in which
/// a request's token is kept once the request went out.
QString authorizationDigest(const QString &authorization);

struct ApiResponse;

/// The envelope's code was not 20000, or a 2xx reply was not 200.
class ApiException : public AppException, public SafeDiagnosticException {
public:
    /// `authorization` is the "Authorization" value the request carried; only
    /// its SHA-256 is kept, so the token itself never sits in an exception.
    ApiException(qint64 code, QString message, std::optional<QString> authorization = std::nullopt,
                 std::optional<qint64> generation = std::nullopt);
    /// A failure of the reply `response`: keeps the hash of the token its
    /// request carried and that request's generation.
    static ApiException ofResponse(qint64 code, QString message, const ApiResponse &response);
    MV_EXCEPTION_NAME(ApiException)

    qint64 code() const { return m_code; }
    /// The server's message (or the client's fixed text); may be empty.
    const QString &message() const { return m_message; }
    /// Lower-case hex SHA-256 of the request's "Authorization" value, when it had one.
    const std::optional<QString> &authorizationHash() const { return m_authorizationHash; }
    /// Whether the request carried exactly `token` as its "Authorization".
    bool carriedToken(const QString &token) const;
    /// The auth-session generation the request was stamped with, when known.
    std::optional<qint64> generation() const { return m_generation; }

    /// "ApiException(code: N, message: M)".
    QString text() const;
    /// What the user is shown, in the current language.
    QString friendlyMessage() const;

    QString diagnosticErrorCode() const override { return QStringLiteral("APP_API_RESPONSE_ERROR"); }
    QString diagnosticCause() const override;
    TextMap diagnosticFacts() const override;

private:
    qint64 m_code;
    QString m_message;
    std::optional<QString> m_authorizationHash;
    std::optional<qint64> m_generation;
};

/// A refused login: the envelope failure of the login reply, with that
/// reply's HTTP status. Keeps the stack of the envelope failure.
class LoginApiException : public ApiException {
public:
    LoginApiException(const ApiException &refusal, std::optional<int> httpStatus)
        : ApiException(refusal), m_httpStatus(httpStatus) {}
    MV_EXCEPTION_NAME(LoginApiException)

    std::optional<int> httpStatus() const { return m_httpStatus; }
    TextMap diagnosticFacts() const override;

private:
    std::optional<int> m_httpStatus;
};

/// The cause word for an API code: transport, auth, server or business.
QString apiExceptionCause(qint64 code);

/// The reply of one request as it came back.
struct ApiResponse {
    QByteArray method;
    /// The path as requested ("/api/v1/…"), without the query.
    QString path;
    int status = 0;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    /// Hash (`authorizationDigest`) of the "Authorization" value the request
    /// went out with, when it had one; the token itself is not kept.
    std::optional<QString> authorizationHash;
    /// The auth-session generation the request was stamped with.
    std::optional<qint64> generation;

    QByteArray header(QByteArrayView name) const;
    /// Whether the request went out with exactly `token` as its "Authorization".
    bool carriedToken(const QString &token) const;
};

/// A request that got no usable reply. `response` is set for HTTP error
/// statuses (kind badResponse) and for the 401 behind a failed token refresh;
/// like every ApiResponse it holds the request's token only as a hash.
class ApiRequestFailure : public HttpClientException {
public:
    ApiRequestFailure(HttpFailureKind kind, QByteArray method, QString path, const QString &message,
                      std::optional<ApiResponse> response = std::nullopt, bool reachedServer = true);
    MV_EXCEPTION_NAME(ApiRequestFailure)

    const QString &path() const { return m_path; }
    const std::optional<ApiResponse> &response() const { return m_response; }
    /// False only when the request provably never reached the server
    /// (connection refused, name not resolved, TLS handshake, connect time-out).
    bool mayHaveReachedServer() const { return m_reachedServer; }
    /// A request other than a GET that got no reply but may have reached the
    /// server: it may have taken effect, and it is never sent again by the
    /// client. Whoever offers to try again should have the user check first.
    bool outcomeUnknown() const;
    /// The quiet end of a request of an outdated sign-in session.
    bool isSupersededSession() const;

private:
    QString m_path;
    std::optional<ApiResponse> m_response;
    bool m_reachedServer;
};

/// The message of a request that belongs to a sign-in session that has ended.
inline const QString kAuthSessionChangedMessage = QStringLiteral("Authentication session changed");
/// The message of a request its caller cancelled.
inline const QString kRequestCancelledMessage = QStringLiteral("Request cancelled");
/// The message of a request whose 401 could not be healed by a refresh for now.
inline const QString kTokenRefreshTemporarilyFailed = QStringLiteral("Token refresh temporarily failed");

/// Whether an error is the quiet end of an outdated flow (never shown or reported).
bool isQuietCancellation(const std::exception_ptr &error);
/// The API code an error stands for: the exception's code, the HTTP status of
/// an error reply, or -1 for a failure without a reply.
std::optional<qint64> apiErrorCode(const std::exception_ptr &error);
/// The text to show for any backend failure: `friendlyMessage` of the code it
/// stands for; nothing for a quiet cancellation.
std::optional<QString> userFacingApiMessage(const std::exception_ptr &error);

} // namespace mv
