/*
 * Runs a small local proxy that speaks either SOCKS5 or HTTP CONNECT, depending on the kind given
 * at construction. Each accepted client goes through a handshake that peeks at the buffered bytes
 * until a whole message is there, then dials the target. Once the target answers, the success
 * reply is sent and both sockets are piped into each other. The remote socket is a child of the
 * client socket, so deleting the client ends both.
 */
#include "upstream_proxies.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>

#include <memory>

namespace mv::fake {

namespace {

// Pipes two sockets into each other until one closes.
void pipeBoth(QTcpSocket *a, QTcpSocket *b) {
    auto forward = [](QTcpSocket *from, QTcpSocket *to) {
        QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
        // What is still buffered is passed on before closing, and disconnectFromHost waits for
        // pending writes, so the end of a transfer is not cut off.
        QObject::connect(from, &QTcpSocket::disconnected, to, [from, to] {
            to->write(from->readAll());
            to->disconnectFromHost();
        });
    };
    forward(a, b);
    forward(b, a);
    // Bytes the client sent while the target was being dialled are already buffered and raise no
    // new readyRead, so they must be forwarded by hand.
    if (a->bytesAvailable()) b->write(a->readAll());
}

} // namespace

UpstreamProxyServer::UpstreamProxyServer(Kind kind, QObject *parent) : QObject(parent), m_kind(kind) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            ++m_connections;
            serve(client);
        }
    });
}

bool UpstreamProxyServer::listen(quint16 port, QString *error) {
    if (m_server.listen(QHostAddress::LocalHost, port)) return true;
    if (error) *error = m_server.errorString();
    return false;
}

void UpstreamProxyServer::serve(QTcpSocket *client) {
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    auto greeted = std::make_shared<bool>(false);
    // Connects to the target; on success answers the client and starts piping.
    auto dial = [this, client](const QString &host, quint16 port, QByteArray okReply, QByteArray failReply) {
        m_targets.append(host + u':' + QString::number(port));
        if (m_targets.size() > 200) m_targets.removeFirst();
        // Removes the handshake handler, so that tunnel data is not parsed as another request.
        // Until pipeBoth connects its own handler, early bytes wait in the socket's buffer.
        QObject::disconnect(client, &QTcpSocket::readyRead, nullptr, nullptr);
        auto *remote = new QTcpSocket(client);
        QObject::connect(remote, &QTcpSocket::connected, client, [client, remote, okReply] {
            client->write(okReply);
            pipeBoth(client, remote);
        });
        QObject::connect(remote, &QTcpSocket::errorOccurred, client, [client, remote, failReply] {
            // An error after the connection was made belongs to the tunnel. A failure reply
            // written then would land in the middle of the client's data.
            if (remote->state() == QAbstractSocket::ConnectedState) return;
            client->write(failReply);
            client->disconnectFromHost();
        });
        remote->connectToHost(host, port);
    };
    connect(client, &QTcpSocket::readyRead, client, [this, client, greeted, dial] {
        if (m_kind == Kind::Socks5) {
            if (!*greeted) {
                const QByteArray hello = client->peek(257);
                // The greeting is a version byte, a method count and that many methods, at most
                // 257 bytes. Peeking leaves a partial message in the buffer for the next
                // readyRead.
                if (hello.size() < 2 || hello.size() < 2 + quint8(hello[1])) return;
                if (hello[0] != 0x05) {
                    client->abort();
                    return;
                }
                client->read(2 + quint8(hello[1]));
                client->write(QByteArray("\x05\x00", 2));
                *greeted = true;
            }
            const QByteArray head = client->peek(262);
            if (head.size() < 5) return;
            // Four fixed bytes, the address and two port bytes: 10 for IPv4, 22 for IPv6, and for
            // a name one length byte more. The 11 letters of "example.com" give 18, with the port
            // in bytes 16 and 17.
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
            const quint16 port = qFromBigEndian<quint16>(head.constData() + need - 2);
            // Reserved byte, IPv4 type, zero address and zero port. The explicit length is needed
            // because the text contains zero bytes.
            const QByteArray tail("\x00\x01\0\0\0\0\0\0", 8);
            dial(host, port, QByteArray("\x05\x00", 2) + tail, QByteArray("\x05\x05", 2) + tail);
        } else {
            const QByteArray head = client->peek(16 * 1024);
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (head.size() >= 16 * 1024) client->abort();
                return;
            }
            // Consumes just the header and its blank line; anything after it is tunnel data and
            // stays buffered.
            client->read(end + 4);
            const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
            if (line.value(0) != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            const QByteArray authority = line.value(1);
            const qsizetype colon = authority.lastIndexOf(':');
            dial(QString::fromUtf8(authority.left(colon)), authority.mid(colon + 1).toUShort(),
                 "HTTP/1.1 200 Connection established\r\n\r\n", "HTTP/1.1 502 Bad Gateway\r\n\r\n");
        }
    });
}

} // namespace mv::fake
