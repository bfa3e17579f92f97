/*
 * Serves a body of fixed size from a loopback socket on a thread of its own, and counts how many
 * bytes of such a body arrive through an HTTP proxy. The constructor listens before it starts the
 * thread, so port is set and clients can queue once it returns.
 */
#include "support/blob_origin.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mv::test {

BlobOrigin::BlobOrigin(int size) : m_size(size) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(m_fd, 8);
    // The address asked for port 0, so the kernel chose one; only getsockname() can tell which.
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
}

BlobOrigin::~BlobOrigin() {
    m_stop = true;
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_thread.join();
}

void BlobOrigin::serve() {
    while (!m_stop) {
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0) return;
        char buffer[4096];
        ::recv(client, buffer, sizeof buffer, 0);
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_size) +
                                "\r\nConnection: close\r\n\r\n";
        const QByteArray body(m_size, 'x');
        ::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        ::send(client, body.constData(), size_t(body.size()), MSG_NOSIGNAL);
        ::close(client);
    }
}

qint64 fetchThroughProxy(int proxyPort, int originPort) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(proxyPort));
    if (!socket.waitForConnected(3000)) return -1;
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(originPort) + "/blob";
    socket.write("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    // The request asks for a closed connection, so the end of the body shows as a disconnect. The
    // readAll() after the loop picks up bytes that arrived together with it.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    reply += socket.readAll();
    const int headEnd = reply.indexOf("\r\n\r\n");
    // The 4 is the blank line's length: 1064 bytes with the separator at index 60 leave a body of
    // 1000.
    return headEnd < 0 ? -1 : reply.size() - headEnd - 4;
}

} // namespace mv::test
