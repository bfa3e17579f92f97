/*
 * Sends account requests over HTTP to the fake backend process and turns the replies into JSON or
 * exceptions. send attaches the stored token and lets through only 2xx replies; handleResponse
 * then reads the business code in the body, and rethrowLoginFailure can add a login's HTTP status
 * to that failure. The token is shared state: whatever it holds when send runs goes out, until
 * clearToken empties it.
 */
#include "fake_backend_transport.h"

#include "common/http_client_exception.h"

#include <qcoro/qcoronetworkreply.h>

#include <QPointer>

namespace mv::test {

namespace {

FakeBackendProcess::Headers commonHeaders(const QString &token) {
    FakeBackendProcess::Headers headers{{"Platform", "4"},
                                        {"ClientCode", "MAROVANE"},
                                        {"Version", "1.0.0"},
                                        {"Content-Type", "application/json"}};
    // The token goes out as it is, with no scheme word before it; an empty one leaves the header
    // out.
    if (!token.isEmpty()) headers.append(std::make_pair(QByteArray("Authorization"), token.toUtf8()));
    return headers;
}

} // namespace

QCoro::Task<AccountReply> FakeBackendTransport::send(AccountRequest request) {
    ++sentCount;
    lastDisabledFailover = request.disableNetworkFailoverRetry;
    QString target = request.path;
    if (!request.query.isEmpty()) {
        QStringList parts;
        // Keys and values are encoded separately, so a value "a&b" becomes "a%26b" and cannot
        // split the pair.
        for (const auto &[key, value] : request.query)
            parts << QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
        target += u'?' + parts.join(u'&');
    }
    const FakeBackendProcess::Headers headers = commonHeaders(token);
    const QByteArray body = request.body ? QByteArray::fromStdString(request.body->dump()) : QByteArray();
    QPointer<QNetworkReply> reply = m_fake.send(request.method, m_fake.url(target), body, headers);
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    AccountReply out{status, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                     reply->readAll()};
    const auto error = reply->error();
    reply->deleteLater();
    // Without an HTTP answer the status reads as 0: that gives connectionError with no status,
    // while a 404 gives badResponse carrying 404.
    if (status < 200 || status > 299 || (error != QNetworkReply::NoError && status == 0))
        throw HttpClientException(status ? HttpFailureKind::badResponse : HttpFailureKind::connectionError,
                                  QString::fromLatin1(request.method),
                                  status ? std::optional<int>(status) : std::nullopt);
    co_return out;
}

Json FakeBackendTransport::handleResponse(const AccountRequest &, const AccountReply &reply) {
    // Stricter than send: a 204 gets through there but throws here, with 204 as the code.
    if (reply.status != 200) throw EnvelopeError(reply.status, QStringLiteral("网络请求失败"));
    const Json body = reply.json();
    if (!body.is_object() || !body.contains("code") || !body["code"].is_number_integer())
        throw DecodeError("reply is not an envelope");
    const qint64 code = body["code"].get<qint64>();
    if (code == 20000) return body;
    const Json msg = body.contains("msg") ? body["msg"] : body.value("message", Json("请求失败"));
    throw EnvelopeError(code, QString::fromStdString(msg.is_string() ? msg.get<std::string>() : msg.dump()));
}

QCoro::Task<> FakeBackendTransport::clearToken() {
    token.clear();
    co_return;
}

// Throws again to catch by type; an exception other than EnvelopeError leaves unchanged.
void FakeBackendTransport::rethrowLoginFailure(std::exception_ptr failure, int httpStatus) {
    try {
        std::rethrow_exception(failure);
    } catch (const EnvelopeError &e) {
        throw EnvelopeError(e.code(), e.message(), httpStatus);
    }
}

} // namespace mv::test
