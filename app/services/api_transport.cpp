#include "services/api_transport.h"

#include "common/clock.h"

#include <qcoro/qcoronetworkreply.h>

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>

namespace mv {

namespace {
enum class Phase { connecting, sending, receiving };
enum class AbortReason { none, timeout, superseded, cancelled, tooLarge };
} // namespace

struct ApiTransport::Flight {
    QPointer<QNetworkReply> reply;
    std::optional<qint64> generation;
    Phase phase = Phase::connecting;
    AbortReason abortReason = AbortReason::none;
    Phase timedOutIn = Phase::connecting;
    bool certificateRejected = false;
    TimerHandle timer;
    CancelSubscription cancelled;

    /// Ends the flight for `reason`. The abort is queued on the event loop,
    /// so no caller resumes inside whatever asked for it (an invalidation, a
    /// cancel(), the time-out timer).
    void abortLater(AbortReason reason) {
        if (!reply || abortReason != AbortReason::none) return;
        abortReason = reason;
        QMetaObject::invokeMethod(
            reply.data(),
            [r = reply] {
                if (r) r->abort();
            },
            Qt::QueuedConnection);
    }
};

ApiTransport::ApiTransport() {
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_network.setAutoDeleteReplies(false);
}

ApiTransport::~ApiTransport() {
    for (const auto &f : m_flights)
        if (f->reply) f->reply->abort();
}

void ApiTransport::cancelWhere(const std::function<bool(std::optional<qint64>)> &outdated) {
    for (const auto &f : m_flights)
        if (outdated(f->generation)) {
            f->timer.cancel();
            f->abortLater(AbortReason::superseded);
        }
}

QCoro::Task<ApiResponse> ApiTransport::send(TransportRequest request) {
    if (request.cancel && request.cancel->isCancelled())
        throw ApiRequestFailure(HttpFailureKind::cancelled, request.method, request.path, kRequestCancelledMessage,
                                std::nullopt, false);
    QNetworkRequest req(request.url);
    QSslConfiguration tls = m_tls.value_or(QSslConfiguration::defaultConfiguration());
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    req.setSslConfiguration(tls);
    // A redirect may never carry the token to another origin.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);

    auto flight = std::make_shared<Flight>();
    flight->generation = request.generation;
    QNetworkReply *reply = request.body ? m_network.sendCustomRequest(req, request.method, *request.body)
                                        : m_network.sendCustomRequest(req, request.method);
    flight->reply = reply;
    m_flights.push_back(flight);

    const std::weak_ptr<Flight> weak = flight;
    auto arm = [this, weak](Phase phase) {
        auto f = weak.lock();
        if (!f || f->abortReason != AbortReason::none) return;
        f->phase = phase;
        const auto limit = phase == Phase::connecting ? connectTimeout
                           : phase == Phase::sending  ? sendTimeout
                                                      : receiveTimeout;
        f->timer = appClock().schedule(limit, [weak] {
            auto g = weak.lock();
            if (!g || !g->reply || g->abortReason != AbortReason::none) return;
            g->timedOutIn = g->phase;
            g->abortLater(AbortReason::timeout);
        });
    };
    arm(Phase::connecting);
    if (request.cancel) {
        flight->cancelled = request.cancel->onCancel([weak] {
            if (auto f = weak.lock()) {
                f->timer.cancel();
                f->abortLater(AbortReason::cancelled);
            }
        });
    }
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [arm, weak] {
        if (auto f = weak.lock(); f && f->phase == Phase::connecting) arm(Phase::sending);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [arm, weak](qint64 sent, qint64) {
        auto f = weak.lock();
        if (f && f->phase != Phase::receiving && sent > 0) arm(Phase::sending);
    });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [arm] { arm(Phase::receiving); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [arm] { arm(Phase::receiving); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [arm, weak, limit = maxResponseBytes](qint64 received, qint64 total) {
                         if (received > limit || total > limit) {
                             if (auto f = weak.lock()) {
                                 f->timer.cancel();
                                 f->abortLater(AbortReason::tooLarge);
                             }
                             return;
                         }
                         arm(Phase::receiving);
                     });
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [weak](const QList<QSslError> &errors) {
        if (auto f = weak.lock(); f && !errors.isEmpty()) f->certificateRejected = true; // never ignored
    });

    co_await reply;

    flight->timer.cancel();
    m_flights.remove(flight);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(
        reply, [](QNetworkReply *r) { r->deleteLater(); });

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const auto fail = [&](HttpFailureKind kind, const QString &message, bool reached) {
        return ApiRequestFailure(kind, request.method, request.path, message, std::nullopt, reached);
    };
    if (flight->abortReason == AbortReason::superseded)
        throw fail(HttpFailureKind::cancelled, kAuthSessionChangedMessage, true);
    if (flight->abortReason == AbortReason::cancelled)
        throw fail(HttpFailureKind::cancelled, kRequestCancelledMessage, true);
    if (flight->abortReason == AbortReason::tooLarge)
        throw fail(HttpFailureKind::unknown, QStringLiteral("Response body larger than %1 bytes").arg(maxResponseBytes),
                   true);
    if (flight->abortReason == AbortReason::timeout) {
        switch (flight->timedOutIn) {
        case Phase::connecting:
            throw fail(HttpFailureKind::connectionTimeout, QStringLiteral("Connection timed out"), false);
        case Phase::sending:
            throw fail(HttpFailureKind::sendTimeout, QStringLiteral("Sending timed out"), true);
        case Phase::receiving:
            throw fail(HttpFailureKind::receiveTimeout, QStringLiteral("Receiving timed out"), true);
        }
    }
    if (statusAttr.isValid() && statusAttr.toInt() > 0) {
        ApiResponse response;
        response.method = request.method;
        response.path = request.path;
        response.status = statusAttr.toInt();
        response.body = reply->readAll();
        response.headers = reply->rawHeaderPairs();
        response.generation = request.generation;
        for (const auto &[name, value] : request.headers)
            if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
                response.authorization = QString::fromUtf8(value);
        co_return response;
    }
    const QString detail = reply->errorString();
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        throw fail(HttpFailureKind::connectionError, detail, false);
    case QNetworkReply::SslHandshakeFailedError:
        if (flight->certificateRejected) throw fail(HttpFailureKind::badCertificate, detail, false);
        throw fail(HttpFailureKind::connectionError, detail, false);
    case QNetworkReply::TimeoutError:
        throw fail(HttpFailureKind::receiveTimeout, detail, true);
    case QNetworkReply::OperationCanceledError:
        throw fail(HttpFailureKind::cancelled, detail, true);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        throw fail(HttpFailureKind::connectionError, detail, true);
    default:
        throw fail(HttpFailureKind::unknown, detail, true);
    }
}

} // namespace mv
