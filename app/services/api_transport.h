#pragma once
// One HTTPS exchange of the backend client on QNetworkAccessManager: direct
// connections (never through the local proxy), strict certificate checks
// against the system trust store, and separate connect, send and receive
// time-outs on the application clock. A request other than a GET goes out at
// most once: when its connection closes before any reply, the HTTP layer's
// own re-send is refused and the request fails as one that may have reached
// the server. A GET keeps that one re-send.
#include "common/cancel_token.h"
#include "services/api_exception.h"

#include <qcoro/qcorotask.h>

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace mv {

struct TransportRequest {
    QByteArray method;
    QUrl url;
    /// The API path, for responses and failures.
    QString path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    std::optional<qint64> generation;
    /// Cancelling ends the request at once with a cancelled failure.
    std::optional<CancelToken> cancel;
    /// False: a redirect answer is the answer (no redirect is taken).
    bool followRedirects = true;
};

class ApiTransport {
public:
    ApiTransport();
    ~ApiTransport();
    ApiTransport(const ApiTransport &) = delete;
    ApiTransport &operator=(const ApiTransport &) = delete;

    /// The TLS settings of every request: the system defaults unless replaced.
    /// Only tests replace them, to trust their own certificate authority in
    /// addition; peer verification stays on either way.
    void setTlsConfiguration(std::optional<QSslConfiguration> tls) { m_tls = std::move(tls); }

    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds sendTimeout{30000};
    /// Longest silence while the reply is awaited or arrives.
    std::chrono::milliseconds receiveTimeout{30000};
    /// Largest reply body accepted; a longer one is abandoned as it arrives
    /// (the subscription profile is the largest reply, a few MiB at most).
    qint64 maxResponseBytes = 64LL * 1024 * 1024;

    /// Sends the request; answers the reply with whatever status it has, or
    /// throws ApiRequestFailure when no reply came.
    QCoro::Task<ApiResponse> send(TransportRequest request);

    /// Ends every request in flight whose generation `outdated` names, as the
    /// quiet cancellation of an outdated session.
    void cancelWhere(const std::function<bool(std::optional<qint64>)> &outdated);
    int inFlight() const { return int(m_flights.size()); }

private:
    struct Flight;
    QNetworkAccessManager m_network;
    std::optional<QSslConfiguration> m_tls;
    std::list<std::shared_ptr<Flight>> m_flights;
};

} // namespace mv
