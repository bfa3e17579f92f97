/*
 * Runs loopback TCP endpoints on the Qt event loop: an origin that answers GETs, a proxy that
 * dials the target itself, and a client that fetches through a proxy port. Signals drive all
 * three, so nothing moves unless the caller spins the loop. Handshake steps wait until a whole
 * message is buffered before consuming it, because readyRead can deliver any fragment. Once the
 * proxy knows its target it trades its handshake handler for a byte pipe, while the client
 * advances m_stage up to the response and ends in finish().
 */
#include "local_servers.h"

#include <QHostAddress>
#include <QTest>
#include <QtEndian>

namespace mv::test {

namespace {

QByteArray httpHead(int status, qint64 length) {
    return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
           "\r\nContent-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
}

// Pipes two sockets into each other until one closes.
void pipeSockets(QTcpSocket *a, QTcpSocket *b) {
    auto forward = [](QTcpSocket *from, QTcpSocket *to) {
        QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
        // Bytes can still be buffered when the peer closes, so they are passed on first;
        // disconnectFromHost() then waits for pending writes before closing.
        QObject::connect(from, &QTcpSocket::disconnected, to, [from, to] {
            to->write(from->readAll());
            to->disconnectFromHost();
        });
    };
    forward(a, b);
    forward(b, a);
    // Data sent right behind the handshake may already be buffered, and no new readyRead would
    // announce it.
    if (a->bytesAvailable()) b->write(a->readAll());
}

} // namespace

OriginServer::OriginServer() {
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // The request is only peeked and stays buffered, so without this flag later bytes
                // would trigger a second answer.
                if (socket->property("answered").toBool()) return;
                const QByteArray head = socket->peek(64 * 1024);
                if (!head.contains("\r\n\r\n")) return;
                socket->setProperty("answered", true);
                ++m_requests;
                // "GET /small HTTP/1.1" yields "/small"; a line without a second word yields an
                // empty target and gets the 404.
                const QByteArray target = head.left(head.indexOf("\r\n")).split(' ').value(1);
                if (target == "/small") {
                    socket->write(httpHead(200, smallBody().size()) + smallBody());
                } else if (target.startsWith("/big?n=")) {
                    const qint64 size = target.mid(7).toLongLong();
                    socket->write(httpHead(200, size));
                    QByteArray chunk(64 * 1024, 'x');
                    // The last write is trimmed to the announced length: n=100000 sends 65536
                    // bytes, then 34464.
                    for (qint64 sent = 0; sent < size; sent += chunk.size())
                        socket->write(chunk.constData(), std::min<qint64>(chunk.size(), size - sent));
                } else {
                    socket->write(httpHead(404, 0));
                }
                socket->disconnectFromHost();
            });
        }
    });
}

UpstreamProxy::UpstreamProxy(Kind kind) : m_kind(kind) {
    m_server.listen(QHostAddress::LocalHost, 0);
    // Kept separately because serverPort() returns 0 once stop() has closed the server.
    m_port = m_server.serverPort();
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            // Counted on accept, so a client that never completes its handshake counts too.
            ++m_connections;
            serve(client);
        }
    });
}

void UpstreamProxy::serve(QTcpSocket *client) {
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    // SOCKS5 progress, shared so that it survives between readyRead calls: 0 awaits the greeting,
    // 1 the connect request.
    auto stage = std::make_shared<int>(0);
    // Connects to the target; on success answers the client and starts piping.
    auto dial = [client](const QString &host, quint16 port, QByteArray okReply, QByteArray failReply) {
        // This also drops the deleteLater connection made in serve(), which is why the next line
        // makes it again.
        client->disconnect(client); // the handshake is over: no more readyRead handling here
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        // Parenting to the client ties the remote socket's lifetime to it.
        auto *remote = new QTcpSocket(client);
        QObject::connect(remote, &QTcpSocket::connected, client, [client, remote, okReply] {
            client->write(okReply);
            pipeSockets(client, remote);
        });
        QObject::connect(remote, &QTcpSocket::errorOccurred, client, [client, remote, failReply] {
            // An error while connected belongs to the piped stream, where a failure reply would
            // end up among the payload.
            if (remote->state() == QAbstractSocket::ConnectedState) return;
            client->write(failReply);
            client->disconnectFromHost();
        });
        remote->connectToHost(host, port);
    };
    connect(client, &QTcpSocket::readyRead, client, [this, client, stage, dial] {
        if (m_kind == Kind::Socks5) {
            if (*stage == 0) {
                // The longest greeting is 257 bytes: version, method count and up to 255 methods.
                // For 05 01 00 the count is 1, so 3 bytes are consumed.
                const QByteArray head = client->peek(257);
                if (head.size() < 2 || head.size() < 2 + quint8(head[1])) return;
                client->read(2 + quint8(head[1]));
                client->write(QByteArray("\x05\x00", 2));
                *stage = 1;
            }
            // Reached in the same call as the greeting, since the request may already be buffered.
            // The longest one is 4 + 1 + 255 + 2 = 262 bytes.
            const QByteArray head = client->peek(262);
            if (head.size() < 5) return;
            // IPv4 takes 4 + 4 + 2 = 10 bytes, IPv6 4 + 16 + 2 = 22, and a name 4 + 1 + length +
            // 2, so "localhost" needs 16.
            const qsizetype need = head[3] == 0x01 ? 10 : head[3] == 0x04 ? 22 : 7 + quint8(head[4]);
            if (head.size() < need) return;
            client->read(need);
            QString host;
            if (head[3] == 0x01)
                host = QHostAddress(qFromBigEndian<quint32>(head.constData() + 4)).toString();
            else if (head[3] == 0x03)
                host = QString::fromUtf8(head.mid(5, quint8(head[4])));
            else
                host = QHostAddress(reinterpret_cast<const quint8 *>(head.constData() + 4)).toString();
            // The port is the last two bytes whatever the address type; 1F 90 is 8080.
            const quint16 port = qFromBigEndian<quint16>(head.constData() + need - 2);
            // Reserved byte, IPv4 type, zero address and zero port. The explicit length keeps the
            // embedded zeros, and with the two bytes in front the reply is the 10 bytes ProxyFetch
            // reads.
            const QByteArray tail("\x00\x01\0\0\0\0\0\0", 8);
            dial(host, port, QByteArray("\x05\x00", 2) + tail, QByteArray("\x05\x05", 2) + tail);
        } else {
            const QByteArray head = client->peek(16 * 1024);
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0) return;
            // Consumes the head alone; anything after it stays buffered for pipeSockets().
            client->read(end + 4);
            const QByteArray authority = head.left(head.indexOf("\r\n")).split(' ').value(1);
            const qsizetype colon = authority.lastIndexOf(':');
            dial(QString::fromUtf8(authority.left(colon)), authority.mid(colon + 1).toUShort(),
                 "HTTP/1.1 200 Connection established\r\n\r\n", "HTTP/1.1 502 Bad Gateway\r\n\r\n");
        }
    });
}

ProxyFetch::ProxyFetch(Mode mode, quint16 proxyPort, QString host, quint16 originPort, QByteArray path,
                       bool keepBody, QObject *parent)
    : QObject(parent), m_mode(mode), m_proxyPort(proxyPort), m_host(std::move(host)),
      m_originPort(originPort), m_path(std::move(path)), m_keepBody(keepBody) {
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        if (m_mode == Mode::Socks5) {
            m_socket.write(QByteArray("\x05\x01\x00", 3));
            m_stage = 1;
        } else if (m_mode == Mode::HttpConnect) {
            const QByteArray authority = m_host.toUtf8() + ":" + QByteArray::number(m_originPort);
            m_socket.write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
            m_stage = 3;
        } else {
            sendRequest();
        }
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &ProxyFetch::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &ProxyFetch::finish);
    // A failed connect emits no disconnected signal, so it must finish here. An error while still
    // connected is left to the disconnected signal, after the remaining data.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket.state() != QAbstractSocket::ConnectedState) finish();
    });
}

void ProxyFetch::start() {
    m_socket.connectToHost(QHostAddress::LocalHost, m_proxyPort);
}

void ProxyFetch::sendRequest() {
    const QByteArray authority = m_host.toUtf8() + ":" + QByteArray::number(m_originPort);
    const QByteArray target = m_mode == Mode::HttpAbsolute ? "http://" + authority + m_path : m_path;
    m_socket.write("GET " + target + " HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n");
    m_stage = 10;
}

// The stages are separate checks rather than an else chain, so one call can go through several
// when their bytes arrive together.
void ProxyFetch::onReadyRead() {
    if (m_stage == 1) { // socks5 method choice
        if (m_socket.bytesAvailable() < 2) return;
        m_socket.read(2);
        const QByteArray name = m_host.toUtf8();
        QByteArray request("\x05\x01\x00\x03", 4);
        // The host goes out as a name (type 3) even when it is an address, and its length must fit
        // in one byte.
        request.append(char(name.size())).append(name);
        const quint16 port = qToBigEndian(m_originPort);
        request.append(reinterpret_cast<const char *>(&port), 2);
        m_socket.write(request);
        m_stage = 2;
    }
    if (m_stage == 2) { // socks5 reply
        if (m_socket.bytesAvailable() < 10) return;
        const QByteArray reply = m_socket.read(10);
        // A refusal ends the fetch with status 0, as no HTTP answer was received.
        if (reply[1] != 0x00) return finish();
        sendRequest();
    }
    if (m_stage == 3) { // CONNECT answer
        const QByteArray head = m_socket.peek(4096);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) return;
        m_socket.read(end + 4);
        if (!head.startsWith("HTTP/1.1 200")) {
            // "HTTP/1.1 " is 9 characters long, so "HTTP/1.1 502" gives 502.
            m_result.status = head.mid(9, 3).toInt(); // the proxy's own refusal
            return finish();
        }
        sendRequest();
    }
    if (m_stage == 10) {
        const QByteArray data = m_socket.readAll();
        // Adds up every byte from here on, the response head included.
        m_result.bodySize += data.size();
        m_buffer += data;
        // Large downloads are counted without being held in memory. The status must be taken
        // before the first clear, which discards the status line.
        if (!m_keepBody && m_buffer.size() > 4096) {
            if (m_result.status == 0) m_result.status = m_buffer.mid(9, 3).toInt();
            m_buffer.clear();
        }
    }
}

void ProxyFetch::finish() {
    // Both the error and the disconnect can lead here; the first call wins, so done() is emitted
    // once.
    if (m_result.finished) return;
    if (m_stage == 10) {
        const QByteArray rest = m_socket.readAll();
        m_result.bodySize += rest.size();
        m_buffer += rest;
    }
    m_result.finished = true;
    if (m_keepBody || m_result.status == 0) {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        // Responses too short to be parsed during reading get their status here; a proxy refusal
        // already recorded is kept.
        if (m_buffer.startsWith("HTTP/") && m_result.status == 0)
            m_result.status = m_buffer.mid(9, 3).toInt();
        if (end >= 0 && m_keepBody) m_result.body = m_buffer.mid(end + 4);
    }
    m_buffer.clear();
    Q_EMIT done();
}

// Gives up after 15 seconds and then returns what has arrived, with finished still false.
ProxyFetch::Result fetchThrough(ProxyFetch::Mode mode, quint16 proxyPort, const QString &host,
                                quint16 originPort, const QByteArray &path) {
    ProxyFetch fetch(mode, proxyPort, host, originPort, path);
    fetch.start();
    QTest::qWaitFor([&] { return fetch.result().finished; }, 15000);
    return fetch.result();
}

} // namespace mv::test
