#pragma once
// A tiny HTTPS/1.1 server on 127.0.0.1 for the at-most-once tests: it logs
// every request it reads whole (with the connection it came on) and either
// answers it with a success envelope on a kept-alive connection or, when told
// to, closes the connection without any reply, as a server that processed the
// request and then went away would.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QSslServer>

#include <map>

class QSslSocket;

namespace mv::test {

class DroppingServer : public QObject {
public:
    struct Arrival {
        int connection = 0;
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };

    /// Listens with the fake backend's server certificate from `certDir`.
    bool listen(const QString &certDir, QString *error);
    QString baseUrl() const;
    /// The next `count` requests are read whole and then dropped unanswered.
    void dropNext(int count) { m_drops = count; }
    /// Every request read so far, in arrival order.
    const QList<Arrival> &arrivals() const { return m_arrivals; }
    /// Requests read so far of one path.
    QList<Arrival> arrivalsOf(const QByteArray &path) const;
    int connections() const { return m_connections; }

private:
    void accept();
    void readFrom(QSslSocket *socket, int id);

    QSslServer m_server;
    std::map<QSslSocket *, QByteArray> m_buffers;
    QList<Arrival> m_arrivals;
    int m_connections = 0;
    int m_drops = 0;
};

} // namespace mv::test
