/*
 * Builds account API request parts and checks replies before their contents are used. For a login,
 * loginBody makes the request, checkLoginEnvelope inspects the raw reply, and loginData runs once
 * the envelope has been unwrapped. Login and subscription readers share integerCode, so they agree
 * on what counts as a code. Malformed input is reported by throwing, but a subscription envelope
 * with a failure code comes back as a flag for the caller to act on.
 */
#include "services/account_replies.h"

#include "common/record.h"

#include <QUrl>

namespace mv {

// The base class is initialised before the members, so the message is built from field before it
// is moved into m_field.
LoginResponseException::LoginResponseException(QString field, std::optional<int> httpStatus,
                                               std::optional<qint64> responseCode)
    : AppException(QStringLiteral("Invalid login response: ") + field), m_field(std::move(field)),
      m_status(httpStatus), m_code(responseCode) {}

// An unknown status or code is left out rather than sent blank. A bad token in a 200 reply with
// code 20000 gives five facts.
TextMap LoginResponseException::diagnosticFacts() const {
    TextMap facts{{QStringLiteral("failure_stage"), QStringLiteral("login_response")},
                  {QStringLiteral("response_field"), m_field},
                  {QStringLiteral("request_method"), QStringLiteral("POST")}};
    if (m_status) facts.set(QStringLiteral("http_status"), QString::number(*m_status));
    if (m_code) facts.set(QStringLiteral("response_code"), QString::number(*m_code));
    return facts;
}

namespace account_api {

namespace {

// Judges the JSON type, not the value: 20000 passes, while 20000.0 and "20000" do not.
bool isInteger(const Json &j) {
    return j.is_number_integer() || j.is_number_unsigned();
}

std::optional<qint64> integerCode(const Json &envelope) {
    if (!envelope.is_object()) return std::nullopt;
    const auto it = envelope.find("code");
    if (it == envelope.end() || !isInteger(*it)) return std::nullopt;
    // Values above the signed range are clamped, since 9223372036854775808 would otherwise turn
    // negative on conversion. The clamped value still differs from the success code.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return it->get<qint64>();
}

bool isJsonContentType(const QByteArray &contentType) {
    // Parameters are cut off first, so "application/json; charset=utf-8" matches. The suffix test
    // also admits types such as "application/problem+json".
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return type == "application/json" || type.endsWith("+json") || type == "text/json";
}

} // namespace

Json loginBody(const QString &machCode, const std::optional<QString> &account,
               const std::optional<QString> &password) {
    Json body = Json::object();
    // A password given without an account is not sent.
    if (account) {
        body["account"] = account->toStdString();
        body["password"] = password ? Json(password->toStdString()) : Json(nullptr);
    }
    if (!machCode.isEmpty()) body["mach_code"] = machCode.toStdString();
    return body;
}

void checkLoginEnvelope(int httpStatus, const Json &body) {
    if (httpStatus != 200) return; // the envelope check turns the status into the backend error
    if (!body.is_object()) throw LoginResponseException(QStringLiteral("envelope"), httpStatus);
    if (!integerCode(body)) throw LoginResponseException(QStringLiteral("code"), httpStatus);
}

Json loginData(int httpStatus, const Json &envelope) {
    // Read before the checks so that either exception below can carry the code.
    const auto code = integerCode(envelope);
    const auto data = envelope.find("data");
    if (data == envelope.end() || !data->is_object())
        throw LoginResponseException(QStringLiteral("data"), httpStatus, code);
    const auto token = data->find("token");
    // A token of spaces only is refused, but trimming serves the test alone: the returned data
    // holds the token as received.
    if (token == data->end() || !token->is_string() ||
        QString::fromStdString(token->get<std::string>()).trimmed().isEmpty())
        throw LoginResponseException(QStringLiteral("token"), httpStatus, code);
    return *data;
}

Json dataObject(const Json &envelope) {
    const auto data = envelope.find("data");
    if (data == envelope.end() || !data->is_object())
        record_detail::throwKind("data", "object", data == envelope.end() ? Json() : *data);
    return *data;
}

SubscriptionReply readSubscriptionReply(const QByteArray &body, const QByteArray &contentType) {
    // Parsing without exceptions yields a discarded value for text that is not JSON, which is
    // normal for a plain profile.
    const Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    const bool declaredJson = isJsonContentType(contentType);
    if (!declaredJson) {
        // Profile text; only an envelope that reports a failure is refused.
        const auto code = integerCode(parsed);
        if (code && *code != kSuccessCode) return {QString(), true};
        // Text such as "port: 7890", or an object without an integer code, is returned byte for
        // byte as UTF-8. An undeclared object with the success code goes on to the "data" check
        // below.
        if (!parsed.is_object() || !code) return {QString::fromUtf8(body), false};
    } else if (parsed.is_discarded()) {
        throw FormatError(QStringLiteral("订阅配置格式错误: 响应数据类型不正确"));
    }
    // Only a reply declared as JSON gets here with a string, and it is returned without its
    // quotes. An undeclared one has already been returned with them.
    if (parsed.is_string()) return {QString::fromStdString(parsed.get<std::string>()), false};
    if (!parsed.is_object()) throw FormatError(QStringLiteral("订阅配置格式错误: 响应数据类型不正确"));
    const auto code = integerCode(parsed);
    // A declared JSON object without an integer code is not a failure; it still has to carry a
    // string in "data".
    if (code && *code != kSuccessCode) return {QString(), true};
    const auto data = parsed.find("data");
    if (data == parsed.end() || !data->is_string())
        throw FormatError(QStringLiteral("订阅配置格式错误: data字段不是字符串"));
    return {QString::fromStdString(data->get<std::string>()), false};
}

// Expects the unwrapped "data", not the whole envelope. A missing "plans" is an error rather than
// an empty list.
std::vector<PlanProduct> readPlanList(const Json &data) {
    if (!data.is_object()) record_detail::throwKind("data", "object", data);
    const auto plans = data.find("plans");
    if (plans == data.end()) record_detail::throwAt("data.plans", "required key is missing or null");
    std::vector<PlanProduct> out;
    decodeInto(*plans, out, "data.plans");
    return out;
}

void checkUsdtOrderNumber(const QString &orderNo) {
    // Blankness is tested on the trimmed text but length on the original, so 30 characters plus 3
    // spaces is refused.
    if (orderNo.trimmed().isEmpty() || orderNo.size() > kMaxUsdtOrderNoLength)
        throw InvalidArgumentError(QStringLiteral("无效的USDT订单号"));
}

void checkRechargePayType(qint64 payType) {
    if (payType == kUsdtPayType)
        throw InvalidArgumentError(QStringLiteral("USDT仅支持套餐直购，不支持金币充值"));
}

QString revokeSessionPath(const QString &sessionId) {
    return QStringLiteral("/api/v1/user/sessions/") +
           QString::fromLatin1(QUrl::toPercentEncoding(sessionId)) + QStringLiteral("/revoke");
}

} // namespace account_api
} // namespace mv
