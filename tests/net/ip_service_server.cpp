/*
 * Plays an HTTP service on loopback: it collects a request head, records it, then answers, holds
 * or drops the connection according to the mode. Held sockets wait in a list that release()
 * empties by answering them; a socket that disconnects while still in that list counts as
 * abandoned. Everything runs on signals, so the event loop must turn.
 */
#include "ip_service_server.h"

namespace mv::test {

IpServiceServer::IpServiceServer(Mode mode, int status, QByteArray body)
    : m_mode(mode), m_status(status), m_body(std::move(body)) {
    // No port is given, so the system picks a free one and several servers can run side by side.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Answered sockets are not in the list, so their normal disconnect leaves the
                // count alone.
                if (m_held.removeAll(socket) > 0) ++m_abandoned;
                socket->deleteLater();
            });
        }
    });
}

QString IpServiceServer::url(const QString &path, const QString &host) const {
    return QStringLiteral("http://%1:%2%3").arg(host).arg(port()).arg(path);
}

QByteArray IpServiceServer::firstHeader(const QByteArray &name) const {
    if (m_requests.isEmpty()) return {};
    for (const QByteArray &line : m_requests.first().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The request line has no colon before its end and is skipped; trimming also removes the
        // "\r" that splitting at "\n" leaves.
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// A head may arrive in several pieces, so partial data is kept on the socket until the blank line
// appears. Bytes after the blank line are dropped, which suits requests without a body.
void IpServiceServer::onReadyRead(QTcpSocket *socket) {
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    m_requests << buffer.left(end);
    switch (m_mode) {
    case Mode::Answer:
        answer(socket);
        break;
    case Mode::Hold:
        m_held << socket;
        break;
    case Mode::Close:
        socket->abort();
        break;
    }
}

void IpServiceServer::answer(QTcpSocket *socket) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_status) + " X\r\n";
    head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(m_body.size()) +
            "\r\nConnection: close\r\n\r\n";
    socket->write(head + m_body);
    // Closes only after the pending bytes are written, unlike abort() in Close mode.
    socket->disconnectFromHost();
}

void IpServiceServer::release() {
    // The list is emptied before answering, so the disconnects that follow are not counted as
    // abandoned.
    const auto held = std::exchange(m_held, {});
    for (const auto &socket : held)
        if (socket) answer(socket);
}

quint16 closedLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when the probe goes
}

} // namespace mv::test
