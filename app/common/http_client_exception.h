#pragma once
// The failure of the request-level HTTP client (under the backend client and
// the IP checks).
#include "common/app_exception.h"
#include "enum/enum_support.h"

namespace mv {

MV_ENUM(HttpFailureKind, connectionTimeout, sendTimeout, receiveTimeout, badCertificate, cancelled,
        connectionError, badResponse, unknown)

/// A failure of the request-level HTTP client (under the backend client and
/// the IP checks): its kind, the request's method, the status when a response
/// came back, and the lower-level error that caused it.
class HttpClientException : public AppException {
public:
    HttpClientException(HttpFailureKind kind, QString requestMethod,
                        std::optional<int> statusCode = std::nullopt, std::exception_ptr inner = nullptr,
                        const QString &message = QStringLiteral("HTTP request failed"))
        : AppException(message), m_kind(kind), m_method(std::move(requestMethod)), m_status(statusCode),
          m_inner(std::move(inner)) {}
    MV_EXCEPTION_NAME(HttpClientException)
    HttpFailureKind kind() const { return m_kind; }
    QString kindName() const {
        return QString::fromLatin1(enumName(m_kind).data(), qsizetype(enumName(m_kind).size()));
    }
    const QString &requestMethod() const { return m_method; }
    std::optional<int> statusCode() const { return m_status; }
    const std::exception_ptr &inner() const { return m_inner; }

private:
    HttpFailureKind m_kind;
    QString m_method;
    std::optional<int> m_status;
    std::exception_ptr m_inner;
};

} // namespace mv
