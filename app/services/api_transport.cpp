#include "services/api_transport.h"

#include "common/clock.h"
#include "platform/reply_awaiter.h"

#include <qcoro/qcoronetworkreply.h>

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>

#include <cstring>

namespace mv {

namespace {
enum class Phase { connecting, sending, receiving };
enum class AbortReason { none, timeout, superseded, cancelled, tooLarge };

/// The body of a request that must reach the server at most once. It can be
/// read through once and never rewound. The HTTP layer re-sends a request by
/// itself when its connection closes before any reply (on a fresh connection
/// and on a reused keep-alive one), and before that it rewinds the body; this
/// body refuses, so the request ends with ContentReSendError instead of
/// arriving a second time. Deliberately not a QBuffer: the HTTP layer reads a
/// QBuffer's bytes directly and can always replay them.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *out, qint64 max) override {
        const qint64 n = std::min<qint64>(max, m_data.size() - m_read);
        if (n <= 0) return -1;
        std::memcpy(out, m_data.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_read = 0;
};

/// Only a GET may be sent twice by the HTTP layer.
bool mustGoOutOnce(const QByteArray &method) {
    return method != "GET";
}

const QString kMayHaveArrived =
    QStringLiteral("The connection closed before any reply; the request may have reached the server");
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
    // An abort ends its request at once, and the request's coroutine takes
    // its flight off the list: walk a copy.
    const auto flights = m_flights;
    for (const auto &f : flights)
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
        throw ApiRequestFailure(HttpFailureKind::cancelled, request.method, request.path,
                                kRequestCancelledMessage, std::nullopt, false);
    QNetworkRequest req(request.url);
    QSslConfiguration tls = m_tls.value_or(QSslConfiguration::defaultConfiguration());
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    req.setSslConfiguration(tls);
    // A redirect may never carry the token to another origin.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request.followRedirects
                                                                   ? QNetworkRequest::SameOriginRedirectPolicy
                                                                   : QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);

    auto flight = std::make_shared<Flight>();
    flight->generation = request.generation;
    const bool once = mustGoOutOnce(request.method);
    QNetworkReply *reply = nullptr;
    if (once) {
        // Streamed from a body that cannot be rewound, never buffered by the
        // HTTP layer (that needs the length up front), and over HTTP/1.1,
        // whose re-send path is the one that asks to rewind the body.
        auto *body = new OneShotBody(request.body.value_or(QByteArray()));
        req.setHeader(QNetworkRequest::ContentLengthHeader, body->bytesAvailable());
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        reply = m_network.sendCustomRequest(req, request.method, body);
        body->setParent(reply);
    } else {
        reply = request.body ? m_network.sendCustomRequest(req, request.method, *request.body)
                             : m_network.sendCustomRequest(req, request.method);
    }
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

    // Named, not a temporary (GCC 12 and brace-built awaiters).
    ReplyFinished finished(reply);
    co_await finished;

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
        throw fail(HttpFailureKind::unknown,
                   QStringLiteral("Response body larger than %1 bytes").arg(maxResponseBytes), true);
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
                response.authorizationHash = authorizationDigest(QString::fromUtf8(value));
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
    case QNetworkReply::ContentReSendError:
        // The HTTP layer wanted to send it again and could not rewind the body.
        throw fail(HttpFailureKind::connectionError, kMayHaveArrived, true);
    case QNetworkReply::RemoteHostClosedError:
        if (once) throw fail(HttpFailureKind::connectionError, kMayHaveArrived, true);
        throw fail(HttpFailureKind::connectionError, detail, true);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        throw fail(HttpFailureKind::connectionError, detail, true);
    default:
        throw fail(HttpFailureKind::unknown, detail, true);
    }
}

} // namespace mv
