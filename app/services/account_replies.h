#pragma once
// Request bodies and reply readers of the account API that are more than a
// record decode: the login reply checks, the subscription text, the plan and
// payment-method lists, and the argument checks made before a request.
#include "common/app_exception.h"
#include "common/json.h"
#include "common/safe_diagnostic_exception.h"
#include "models/account/order_status.h"
#include "models/account/plan.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace mv {

/// A login reply that is not the shape sign-in relies on. `field` names what
/// was wrong: "envelope", "code", "data" or "token".
class LoginResponseException : public AppException, public SafeDiagnosticException {
public:
    LoginResponseException(QString field, std::optional<int> httpStatus,
                           std::optional<qint64> responseCode = {});
    MV_EXCEPTION_NAME(LoginResponseException)
    const QString &responseField() const { return m_field; }
    std::optional<int> httpStatus() const { return m_status; }
    std::optional<qint64> responseCode() const { return m_code; }

    QString diagnosticErrorCode() const override { return QStringLiteral("APP_LOGIN_RESPONSE_INVALID"); }
    QString diagnosticCause() const override { return QStringLiteral("login_response_invalid"); }
    TextMap diagnosticFacts() const override;

private:
    QString m_field;
    std::optional<int> m_status;
    std::optional<qint64> m_code;
};

namespace account_api {

inline constexpr qint64 kSuccessCode = 20000;
inline constexpr int kMaxUsdtOrderNoLength = 32;
inline constexpr int kPageSize = 100;

/// "account" and "password" when an account is given (the password as null
/// when there is none), then "mach_code" when the device code is not empty.
Json loginBody(const QString &machCode, const std::optional<QString> &account,
               const std::optional<QString> &password);

/// Before the envelope is unwrapped: a 200 reply must be an object with an
/// integer "code". Throws LoginResponseException ("envelope" / "code").
void checkLoginEnvelope(int httpStatus, const Json &body);
/// After a successful unwrap: "data" must be an object with a non-blank
/// "token". Returns "data"; throws LoginResponseException ("data" / "token").
Json loginData(int httpStatus, const Json &envelope);

/// The envelope's "data" as an object; a DecodeError when it is anything else.
Json dataObject(const Json &envelope);

/// What the subscription endpoint answered: the profile text, or an
/// envelope whose code is a failure (the caller hands it to the envelope
/// check, which raises the backend's error).
struct SubscriptionReply {
    QString text;
    bool failedEnvelope = false;
};
/// A body that is not a JSON object is the profile text itself. An object
/// must carry the text in "data"; otherwise a FormatError with the user-facing
/// message. A JSON object with an integer "code" other than success is a
/// failed envelope, whatever the content type said.
SubscriptionReply readSubscriptionReply(const QByteArray &body, const QByteArray &contentType);

/// "data"."plans", a list of plan objects.
std::vector<PlanProduct> readPlanList(const Json &data);

/// An order number the USDT status lookup accepts: not blank, at most 32
/// characters. Otherwise an InvalidArgumentError "无效的USDT订单号".
void checkUsdtOrderNumber(const QString &orderNo);
/// Coin recharges refuse USDT: InvalidArgumentError "USDT仅支持套餐直购，不支持金币充值".
void checkRechargePayType(qint64 payType);

/// "/api/v1/user/sessions/<id>/revoke" with the id as one percent-encoded segment.
QString revokeSessionPath(const QString &sessionId);

} // namespace account_api
} // namespace mv
