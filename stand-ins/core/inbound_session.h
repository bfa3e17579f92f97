#pragma once
// One client connection on the mixed port: reads the HTTP or SOCKS5
// handshake, routes, dials the outbound path and relays both directions.
#include "data_plane.h"

#include <QDateTime>
#include <QPointer>
#include <QTcpSocket>

namespace mv::standin {

class Dialer;

class InboundSession : public QObject {
    Q_OBJECT
public:
    InboundSession(QTcpSocket *client, DataPlane &plane);
    ~InboundSession() override;

    /// Ends the connection now.
    void close();

Q_SIGNALS:
    void finished(mv::standin::InboundSession *session);

private:
    enum class Stage { Sniff, SocksGreeting, SocksRequest, HttpHead, Dialing, Relaying, Closing };

    void onClientData();
    void readSocksGreeting();
    void readSocksRequest();
    void readHttpHead();
    void startRoute(const QString &host, quint16 port);
    void onDialed();
    void onDialFailed(const QString &reason);
    void pump(QTcpSocket *from, QTcpSocket *to, bool upward);
    void onSocketGone();
    void finish();
    Json trackerJson() const;
    void refuse(const QByteArray &httpStatus, char socksCode);

    DataPlane &m_plane;
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_remote;
    Dialer *m_dialer = nullptr;
    Stage m_stage = Stage::Sniff;
    bool m_socks = false;
    bool m_connectMethod = false; // HTTP CONNECT: answer 200 once the path is open
    QByteArray m_buffer;          // handshake bytes, then what is sent first to the target
    QString m_host;
    quint16 m_port = 0;
    Route m_route;
    QString m_id;
    QDateTime m_start;
    quint64 m_up = 0;
    quint64 m_down = 0;
    bool m_finished = false;
};

} // namespace mv::standin
