#pragma once
// Opens an outbound TCP path: straight to the target, or through a chain of
// socks5 / http proxies, each asked to connect to the next hop.
#include "proxy_runtime.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace mv::standin {

class Dialer : public QObject {
    Q_OBJECT
public:
    /// Takes `socket` (unconnected); it is handed out by `takeSocket` after `ready`.
    Dialer(QTcpSocket *socket, std::vector<Hop> hops, QString host, quint16 port, int timeoutMs,
           QObject *parent = nullptr);
    ~Dialer() override;

    void start();
    /// The connected socket, now owned by the caller.
    QTcpSocket *takeSocket();
    /// Bytes the last proxy sent after its handshake (they belong to the target's stream).
    QByteArray takeLeftover() { return std::exchange(m_leftover, QByteArray()); }

Q_SIGNALS:
    void ready();
    void failed(const QString &reason);

private:
    enum class Stage { Connecting, SocksMethod, SocksAuth, SocksConnect, HttpConnect, Done };

    void onConnected();
    void onReadyRead();
    void beginHop();
    void sendSocksConnect();
    void hopFinished();
    void fail(const QString &reason);
    /// The address the current hop must reach: the next hop's server, or the target.
    std::pair<QString, quint16> nextAddress() const;

    QPointer<QTcpSocket> m_socket;
    std::vector<Hop> m_hops;
    QString m_host;
    quint16 m_port;
    size_t m_hop = 0;
    Stage m_stage = Stage::Connecting;
    QTimer m_timer;
    QByteArray m_leftover;
    bool m_finished = false;
};

} // namespace mv::standin
