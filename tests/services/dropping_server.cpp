/*
 * Accepts TLS connections on the loopback address, cuts each one's byte stream into HTTP requests
 * and logs them. Each logged request is then answered with a fixed success envelope or, while the
 * drop count is above zero, met with a closed connection. Accepting numbers a connection and hooks
 * up its signals; reading gathers bytes per socket until a request is whole. Listening has to
 * succeed before the base URL holds a usable port.
 */
#include "dropping_server.h"

#include "tls_setup.h"

#include <QSslSocket>

namespace mv::test {

bool DroppingServer::listen(const QString &certDir, QString *error) {
    const auto tls = mv::fake::loadServerTls(certDir, error);
    if (!tls) return false;
    m_server.setSslConfiguration(tls->configuration);
    QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] { accept(); });
    // Port 0 lets the system pick a free port, which baseUrl() reads back afterwards.
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        *error = m_server.errorString();
        return false;
    }
    return true;
}

QString DroppingServer::baseUrl() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort());
}

QList<DroppingServer::Arrival> DroppingServer::arrivalsOf(const QByteArray &path) const {
    QList<Arrival> out;
    for (const Arrival &a : m_arrivals)
        if (a.path == path) out.append(a);
    return out;
}

void DroppingServer::accept() {
    while (m_server.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
        if (!socket) continue;
        const int id = ++m_connections;
        socket->setParent(this);
        QObject::connect(socket, &QSslSocket::readyRead, this, [this, socket, id] { readFrom(socket, id); });
        QObject::connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            m_buffers.erase(socket);
            socket->deleteLater();
        });
        // Bytes that came in before readyRead was connected may raise no further signal, so they
        // are read at once.
        if (socket->bytesAvailable() > 0) readFrom(socket, id);
    }
}

void DroppingServer::readFrom(QSslSocket *socket, int id) {
    // A request can arrive in pieces or several in one read, so leftovers stay here between calls.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0 &&
                lines[i].left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                length = lines[i].mid(colon + 1).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n": with headEnd 100 and a 20-byte body, 124 bytes
        // must be present.
        if (buffer.size() < headEnd + 4 + length) return; // the body is still coming
        Arrival arrival{id, start.value(0), start.value(1), buffer.mid(headEnd + 4, length)};
        buffer.remove(0, headEnd + 4 + length);
        const qsizetype query = arrival.path.indexOf('?');
        if (query >= 0) arrival.path.truncate(query);
        m_arrivals.append(arrival);
        if (m_drops > 0) {
            // Read whole, maybe acted upon, never answered.
            --m_drops;
            // This ends the life of what `buffer` refers to, so the loop has to be left without
            // touching it again.
            m_buffers.erase(socket);
            socket->disconnectFromHost();
            return;
        }
        const QByteArray body = R"({"code":20000,"msg":"ok","data":{"served":true}})";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: keep-alive\r\n"
                      "Content-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
}

} // namespace mv::test
