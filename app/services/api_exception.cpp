/*
 * Gives backend failures a code, a diagnostic cause and a text for the user. The free functions
 * take a std::exception_ptr, rethrow it and sort it by the type that is caught, so a foreign
 * exception gets a neutral answer. userFacingApiMessage drops cancellations first, then uses an
 * ApiException's own text, and otherwise goes through apiErrorCode to the same text table. Tokens
 * are compared only as digests, so authorizationDigest must be used on both sides.
 */
#include "services/api_exception.h"

#include "l10n/app_text.h"

#include <QCryptographicHash>
#include <QHash>

namespace mv {

namespace {

// The keys share one number space: -1 for a failure without a reply, HTTP statuses, and the
// backend's own codes. Entries go through appText at each lookup, not when the table is built.
const QHash<qint64, QString> &friendlyTexts() {
    static const QHash<qint64, QString> table = {
        {-1, QStringLiteral("网络连接失败，请检查网络")},
        {404, QStringLiteral("请求的资源不存在")},
        {500, QStringLiteral("服务器内部错误")},
        {502, QStringLiteral("网关错误")},
        {503, QStringLiteral("服务不可用")},
        {504, QStringLiteral("网关超时")},
        {40001, QStringLiteral("账号或密码错误")},
        {40002, QStringLiteral("登录已过期，请重新登录")},
        {40003, QStringLiteral("账号已被禁用，请联系客服")},
        {40004, QStringLiteral("无权限访问")},
        {41001, QStringLiteral("金币余额不足")},
        {41002, QStringLiteral("积分余额不足")},
        {41003, QStringLiteral("库存不足")},
        {41004, QStringLiteral("订单不存在")},
        {41005, QStringLiteral("订单已完成")},
        {42001, QStringLiteral("参数错误")},
        {42002, QStringLiteral("账号格式不正确")},
        {42003, QStringLiteral("密码格式不正确")},
        {42004, QStringLiteral("验证码错误")},
        {50000, QStringLiteral("服务器错误，请稍后重试")},
        {50001, QStringLiteral("服务器繁忙，请稍后重试")},
        {50002, QStringLiteral("数据库错误")},
    };
    return table;
}
} // namespace

QString authorizationDigest(const QString &authorization) {
    return QString::fromLatin1(
        QCryptographicHash::hash(authorization.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool isAuthBusinessCode(std::optional<qint64> code) {
    return code && (*code == 40001 || *code == 40002 || *code == 40100);
}

// For example, -1 is a transport error, 403 and 40003 concern authorization, 503 and 50001 are
// server errors, and 404 or 41001 fall through to the business word.
QString apiExceptionCause(qint64 code) {
    if (code < 0) return QStringLiteral("transport_error");
    if (code == 401 || code == 403 || (code >= 40001 && code <= 40004))
        return QStringLiteral("authentication_or_authorization");
    if ((code >= 500 && code <= 599) || code >= 50000) return QStringLiteral("server_response_error");
    return QStringLiteral("business_response_error");
}

// The base class is initialised first, so its text is formatted while message still holds its
// value; the move into m_message comes after.
ApiException::ApiException(qint64 code, QString message, std::optional<QString> authorization,
                           std::optional<qint64> generation)
    : AppException(QStringLiteral("ApiException(code: %1, message: %2)").arg(code).arg(message)),
      m_code(code), m_message(std::move(message)), m_generation(generation) {
    if (authorization) m_authorizationHash = authorizationDigest(*authorization);
}

// The reply already holds a digest, so it is copied as it is; passing it to the constructor would
// hash it twice and carriedToken would no longer match.
ApiException ApiException::ofResponse(qint64 code, QString message, const ApiResponse &response) {
    ApiException e(code, std::move(message), std::nullopt, response.generation);
    e.m_authorizationHash = response.authorizationHash;
    return e;
}

bool ApiException::carriedToken(const QString &token) const {
    return m_authorizationHash && *m_authorizationHash == authorizationDigest(token);
}

QString ApiException::text() const {
    return QStringLiteral("ApiException(code: %1, message: %2)").arg(m_code).arg(m_message);
}

// A code in the table hides the server's message; the server's text is used only for other codes,
// and the generic text only when that is empty.
QString ApiException::friendlyMessage() const {
    const auto it = friendlyTexts().constFind(m_code);
    if (it != friendlyTexts().constEnd()) return appText(*it);
    if (!m_message.isEmpty()) return m_message;
    return appText(QStringLiteral("请求失败"));
}

QString ApiException::diagnosticCause() const {
    return apiExceptionCause(m_code);
}

TextMap ApiException::diagnosticFacts() const {
    return {{QStringLiteral("response_code"), QString::number(m_code)}};
}

TextMap LoginApiException::diagnosticFacts() const {
    TextMap facts = ApiException::diagnosticFacts();
    facts.set(QStringLiteral("failure_stage"), QStringLiteral("login_response"));
    facts.set(QStringLiteral("request_method"), QStringLiteral("POST"));
    if (m_httpStatus) facts.set(QStringLiteral("http_status"), QString::number(*m_httpStatus));
    return facts;
}

// The first match wins. An absent header and one with an empty value both give an empty result.
QByteArray ApiResponse::header(QByteArrayView name) const {
    for (const auto &[n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

bool ApiResponse::carriedToken(const QString &token) const {
    return authorizationHash && *authorizationHash == authorizationDigest(token);
}

// The base reads response->status before the member initialiser moves response away.
ApiRequestFailure::ApiRequestFailure(HttpFailureKind kind, QByteArray method, QString path,
                                     const QString &message, std::optional<ApiResponse> response,
                                     bool reachedServer)
    : HttpClientException(kind, QString::fromLatin1(method),
                          response ? std::optional<int>(response->status) : std::nullopt, nullptr, message),
      m_path(std::move(path)), m_response(std::move(response)), m_reachedServer(reachedServer) {}

// A POST that times out while receiving gives true. One that times out while connecting never
// reached the server and gives false, as does one that has an error reply.
bool ApiRequestFailure::outcomeUnknown() const {
    return m_reachedServer && !m_response && requestMethod() != QLatin1String("GET") &&
           kind() != HttpFailureKind::cancelled;
}

bool ApiRequestFailure::isSupersededSession() const {
    return kind() == HttpFailureKind::cancelled && message() == kAuthSessionChangedMessage;
}

bool isQuietCancellation(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiRequestFailure &f) {
        return f.kind() == HttpFailureKind::cancelled;
    } catch (...) {
        return false;
    }
}

// A badResponse with status 503 gives 503, a receive time-out gives -1, and a cancelled request or
// a foreign exception gives nothing. The pointer must not be null.
std::optional<qint64> apiErrorCode(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.code();
    } catch (const ApiRequestFailure &f) {
        if (f.kind() == HttpFailureKind::cancelled) return std::nullopt;
        if (f.kind() == HttpFailureKind::badResponse && f.statusCode()) return *f.statusCode();
        return -1;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> userFacingApiMessage(const std::exception_ptr &error) {
    if (isQuietCancellation(error)) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.friendlyMessage();
    } catch (...) {
    }
    // A request failure is wrapped in a temporary ApiException to reuse the table: 503 finds its
    // entry, while 418 has none and shows the text passed here.
    if (const auto code = apiErrorCode(error))
        return ApiException(*code, QStringLiteral("网络请求失败")).friendlyMessage();
    return appText(QStringLiteral("请求失败"));
}

} // namespace mv
