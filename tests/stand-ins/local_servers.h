#pragma once
#include "support/free_port.h"
// Small loopback servers for the core's data-plane tests: an HTTP origin and
// upstream proxies (socks5 or http CONNECT) that count their connections,
// plus a raw client that fetches through a proxy port.
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace mv::test {

/// Serves "GET /small" (a short text) and "GET /big?n=<bytes>" (that many bytes);
/// one request per connection.
class OriginServer : public QObject {
    Q_OBJECT
public:
    OriginServer();
    quint16 port() const { return m_server.serverPort(); }
    int requests() const { return m_requests; }
    static QByteArray smallBody() { return QByteArrayLiteral("hello from the origin"); }

private:
    QTcpServer m_server;
    int m_requests = 0;
};

/// A proxy that reaches the target itself and counts the connections it accepted.
class UpstreamProxy : public QObject {
    Q_OBJECT
public:
    enum class Kind { Socks5, Http };
    explicit UpstreamProxy(Kind kind);
    quint16 port() const { return m_port; }
    int connections() const { return m_connections; }
    void stop() { m_server.close(); }

private:
    void serve(QTcpSocket *client);

    Kind m_kind;
    QTcpServer m_server;
    quint16 m_port = 0;
    int m_connections = 0;
};

/// Fetches one path from the origin through a proxy port, with the given handshake.
class ProxyFetch : public QObject {
    Q_OBJECT
public:
    enum class Mode { HttpAbsolute, HttpConnect, Socks5 };
    struct Result {
        bool finished = false;
        int status = 0; // HTTP status of the origin's answer; 0 when none came
        QByteArray body;
        qint64 bodySize = 0;
    };
    /// `host` names the origin as the proxy should see it (an address or a domain).
    ProxyFetch(Mode mode, quint16 proxyPort, QString host, quint16 originPort, QByteArray path,
               bool keepBody = true, QObject *parent = nullptr);
    void start();
    const Result &result() const { return m_result; }

Q_SIGNALS:
    void done();

private:
    void onReadyRead();
    void sendRequest();
    void finish();

    Mode m_mode;
    quint16 m_proxyPort;
    QString m_host;
    quint16 m_originPort;
    QByteArray m_path;
    bool m_keepBody;
    QTcpSocket m_socket;
    int m_stage = 0;
    QByteArray m_buffer;
    Result m_result;
};

/// Fetches synchronously (spinning the event loop); convenience for tests.
ProxyFetch::Result fetchThrough(ProxyFetch::Mode mode, quint16 proxyPort, const QString &host,
                                quint16 originPort, const QByteArray &path);

} // namespace mv::test
