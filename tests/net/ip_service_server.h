#pragma once
// A loopback HTTP server that plays one IP-information service: it answers at
// once, holds every request until released, or closes without answering. It
// records the requests it got and notices when a held client goes away.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace mv::test {

class IpServiceServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Answer, Hold, Close };

    explicit IpServiceServer(Mode mode = Mode::Answer, int status = 200, QByteArray body = {});

    quint16 port() const { return m_server.serverPort(); }
    /// "http://<host>:<port><path>".
    QString url(const QString &path = QStringLiteral("/json"),
                const QString &host = QStringLiteral("127.0.0.1")) const;

    /// Requests received, head only ("GET /json HTTP/1.1\r\n…").
    const QList<QByteArray> &requests() const { return m_requests; }
    /// The value of a header in the first request ("" when none).
    QByteArray firstHeader(const QByteArray &name) const;
    /// Held clients that hung up before they got an answer.
    int abandoned() const { return m_abandoned; }
    /// Answers every held request with the configured status and body.
    void release();

private:
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket);

    Mode m_mode;
    int m_status;
    QByteArray m_body;
    QTcpServer m_server;
    QList<QByteArray> m_requests;
    QList<QPointer<QTcpSocket>> m_held;
    int m_abandoned = 0;
};

/// A loopback port with nothing listening on it.
quint16 closedLoopbackPort();

} // namespace mv::test
