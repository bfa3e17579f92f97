#pragma once
// What the account API needs of the backend client: send one request (with
// the client's headers, token refresh, failover and session checks) and
// unwrap the reply envelope. The backend client provides it; tests provide
// their own.
#include "common/cancel_token.h"
#include "common/json.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace mv {

struct AccountRequest {
    QByteArray method; ///< "GET", "POST" or "PUT"
    QString path;      ///< "/api/v1/…", already percent-encoded where needed
    QList<std::pair<QString, QString>> query;
    std::optional<Json> body;                 ///< none: no body at all
    bool disableNetworkFailoverRetry = false; ///< never re-sent to a backup base URL
    std::optional<CancelToken> cancel;
};

/// A reply with a 2xx status.
struct AccountReply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    /// The hash of the "Authorization" value (never the token itself) and the
    /// auth-session generation the request went out with, so an envelope
    /// failure can tell which sign-in it concerns.
    std::optional<QString> authorizationHash;
    std::optional<qint64> generation;

    /// The body as JSON; discarded when it is not JSON.
    Json json() const {
        return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    }
};

class AccountBackend {
public:
    virtual ~AccountBackend() = default;

    /// Sends one request. Replies with a 2xx status come back; every other
    /// outcome (time-outs, connection failures, other statuses after the
    /// refresh and failover rules, a changed auth session) is thrown as the
    /// HTTP client's failure.
    virtual QCoro::Task<AccountReply> send(AccountRequest request) = 0;
    /// The envelope check: the whole envelope when the status is 200 and the
    /// code is the success code; otherwise throws the backend's ApiException.
    /// A body that is no object, or a code that is no integer, is a DecodeError.
    virtual Json handleResponse(const AccountRequest &request, const AccountReply &reply) = 0;
    /// Forgets the stored login session (no request).
    virtual QCoro::Task<> clearToken() = 0;
    /// Rethrows a failure of handleResponse on the login reply as the login's
    /// own failure, which also carries the reply's HTTP status.
    [[noreturn]] virtual void rethrowLoginFailure(std::exception_ptr envelopeFailure, int httpStatus) = 0;
};

} // namespace mv
