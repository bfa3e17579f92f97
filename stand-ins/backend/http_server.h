#pragma once
// A small HTTP/1.1 server over TLS: one request at a time per connection,
// persistent connections, Content-Length bodies only. Answers may be given
// later (delays, held requests) or the connection may be dropped instead.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QString>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <utility>

class QSslSocket;

namespace mv::fake {

/// Limits of one request; anything larger is refused with an error answer.
inline constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
inline constexpr int kMaxHeaderCount = 100;
inline constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;

/// Time and connection bounds of one listening origin.
struct ServerLimits {
    int readTimeoutMs = 10000; ///< from the first byte of a request to its last (else 408 and close)
    int idleTimeoutMs = 30000; ///< a kept-alive connection with no request in flight is closed then
    int maxConnections = 64;   ///< beyond: the oldest idle connection is closed, or the new one refused
};

struct HttpRequest {
    QString origin; ///< name of the listener that took it ("primary", "backup", "telemetry")
    QByteArray method;
    QByteArray target;   ///< request target as sent
    QByteArray path;     ///< target without the query, still percent-encoded
    QByteArray rawQuery; ///< text after '?', as sent
    QUrlQuery query;
    QList<std::pair<QByteArray, QByteArray>> headers; ///< in arrival order, names as sent
    QByteArray body;

    /// Value of a header (names compare without case); several are joined with ", ".
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    [[nodiscard]] bool hasHeader(QByteArrayView name) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

/// Standard reason phrase of a status code.
QByteArray reasonPhrase(int status);

class HttpConnection;

/// The answer slot of one request. The connection may have gone away by the
/// time the answer is ready; then sending does nothing.
class Exchange {
public:
    explicit Exchange(HttpConnection *connection) : m_connection(connection) {}
    void respond(const HttpResponse &response);
    /// Closes the connection without any answer.
    void drop();
    [[nodiscard]] bool answered() const { return m_answered; }
    [[nodiscard]] bool connected() const;

private:
    QPointer<HttpConnection> m_connection;
    bool m_answered = false;
};

using RequestHandler = std::function<void(const HttpRequest &, std::shared_ptr<Exchange>)>;

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QSslSocket *socket, QString origin, RequestHandler handler, const ServerLimits &limits,
                   QObject *parent);

    void send(const HttpResponse &response);
    void abort();
    /// Open, with no request being received or answered.
    [[nodiscard]] bool isIdle() const { return !m_closed && !m_waiting && m_buffer.isEmpty(); }
    [[nodiscard]] bool isOpen() const { return !m_closed; }

private:
    void onReadyRead();
    void parseNext();
    void fail(int status, const QByteArray &message);
    void onDeadline();
    /// Starts the clock that fits the connection's state: the idle time-out,
    /// the read deadline of a request under way, or none while one is answered.
    void armTimer(bool requestStarted);

    QSslSocket *m_socket;
    QString m_origin;
    RequestHandler m_handler;
    ServerLimits m_limits;
    QTimer m_timer;
    QByteArray m_buffer;
    bool m_waiting = false; ///< a request is being answered
    bool m_closeAfter = false;
    bool m_closed = false;
};

/// One listening origin on 127.0.0.1.
class HttpListener : public QObject {
    Q_OBJECT
public:
    HttpListener(QString origin, const QSslConfiguration &tls, RequestHandler handler,
                 ServerLimits limits = {}, QObject *parent = nullptr);

    /// Listens on 127.0.0.1:`port` (0 = any free port). Returns false with `error` set.
    bool listen(quint16 port, QString *error);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] const QString &origin() const { return m_origin; }

private:
    void acceptPending();

    QString m_origin;
    RequestHandler m_handler;
    ServerLimits m_limits;
    QSslServer m_server;
    QList<QPointer<HttpConnection>> m_connections; ///< in the order they were accepted
};

} // namespace mv::fake
