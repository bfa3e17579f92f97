#pragma once
// The upstream proxies the demo subscription's nodes name: a SOCKS5 proxy
// (no authentication, CONNECT) and an HTTP CONNECT proxy on 127.0.0.1 that
// reach the target themselves. The demo run starts them with the fake
// backend (--upstreams), so connecting works on a machine without internet.
#include <QObject>
#include <QStringList>
#include <QTcpServer>

namespace mv::fake {

class UpstreamProxyServer : public QObject {
public:
    enum class Kind { Socks5, Http };
    explicit UpstreamProxyServer(Kind kind, QObject *parent = nullptr);
    /// Listens on 127.0.0.1:`port` (0 = any free port); false with `error` set.
    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_server.serverPort(); }
    /// Client connections accepted so far (tests read it to see traffic pass).
    int connections() const { return m_connections; }
    /// The "host:port" targets asked for, oldest first (the last 200).
    const QStringList &targets() const { return m_targets; }

private:
    void serve(QTcpSocket *client);

    Kind m_kind;
    QTcpServer m_server;
    int m_connections = 0;
    QStringList m_targets;
};

} // namespace mv::fake
