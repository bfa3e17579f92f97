/*
 * Times one path with a single clock that starts before dialing, and hands the result to a
 * callback once. A Dialer opens the connection; in tcp mode that already ends the test, while in
 * url mode its socket is taken over for a GET, inside TLS if the URL is https. Success, error and
 * timeout all end in finish(), which also schedules the object's deletion, so an instance serves
 * for one start().
 */
#include "delay_tester.h"

#include "dialer.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

namespace mv::standin {

DelayTest::DelayTest(Outbound outbound, QString testUrl, bool urlMode, int timeoutMs,
                     std::function<void(qint64)> done, QObject *parent)
    : QObject(parent), m_outbound(std::move(outbound)), m_url(std::move(testUrl)), m_urlMode(urlMode),
      m_done(std::move(done)) {
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(timeoutMs);
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(-1); });
}

void DelayTest::finish(qint64 value) {
    // The first outcome wins; a later timeout or socket error finds the flag set and is ignored.
    if (m_finished) return;
    m_finished = true;
    m_deadline.stop();
    if (m_dialer) m_dialer->disconnect(this);
    if (m_socket) {
        // Disconnected before abort(), so that closing the socket sends no more signals to this
        // object.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    // The callback is moved out and deletion is only scheduled, so the object still exists while
    // done runs.
    auto done = std::move(m_done);
    deleteLater();
    if (done) done(value);
}

void DelayTest::start() {
    // This deadline covers the whole test, so in url mode dialing, TLS and the wait for the reply
    // share one timeout.
    m_deadline.start();
    m_clock.start();
    const QUrl url(m_url);
    if (m_outbound.kind == Outbound::Kind::Reject || m_outbound.kind == Outbound::Kind::Unusable ||
        !url.isValid() || url.host().isEmpty()) {
        // Reported from the event loop, so the callback does not run inside start() on this path.
        QTimer::singleShot(0, this, [this] { finish(-1); });
        return;
    }
    const bool https = url.scheme() == u"https";
    if (m_urlMode && !https && url.scheme() != u"http") {
        QTimer::singleShot(0, this, [this] { finish(-1); });
        return;
    }
    const auto port = static_cast<quint16>(url.port(https ? 443 : 80));
    // tcp mode: reach the first hop (the node's server), or the test host for a direct path.
    std::vector<Hop> hops = m_outbound.hops;
    QString host = url.host();
    quint16 targetPort = port;
    // With hops A and B, only A's address is dialed. Clearing the list makes the Dialer report
    // ready at the bare TCP connection, with no proxy handshake in the measured time.
    if (!m_urlMode && !hops.empty()) {
        host = hops.front().server;
        targetPort = hops.front().port;
        hops.clear();
    }
    QTcpSocket *socket = (m_urlMode && https) ? new QSslSocket : new QTcpSocket;
    m_dialer =
        new Dialer(socket, std::move(hops), host, targetPort, static_cast<int>(m_deadline.interval()), this);
    connect(m_dialer, &Dialer::ready, this, &DelayTest::onDialed);
    connect(m_dialer, &Dialer::failed, this, [this] { finish(-1); });
    m_dialer->start();
}

void DelayTest::onDialed() {
    // A connection within the same millisecond measures 0, so it is raised to 1.
    if (!m_urlMode) return finish(std::max<qint64>(1, m_clock.elapsed()));
    m_socket = m_dialer->takeSocket();
    m_socket->setParent(this);
    const QUrl url(m_url);
    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty()) path = "/";
    if (url.hasQuery()) path += "?" + url.query(QUrl::FullyEncoded).toUtf8();
    const QByteArray request = "GET " + path +
                               " HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded).toUtf8() +
                               "\r\nUser-Agent: TessaraCore\r\nConnection: close\r\n\r\n";
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        // The head can arrive in pieces, so it is collected until the blank line or until it
        // passes 64 KiB. The status code is not examined: a 404 measures the delay as well as a
        // 200.
        m_head += m_socket->readAll();
        if (m_head.contains("\r\n\r\n")) {
            const bool isHttp = m_head.startsWith("HTTP/");
            finish(isHttp ? std::max<qint64>(1, m_clock.elapsed()) : -1);
        } else if (m_head.size() > 64 * 1024) {
            finish(-1);
        }
    });
    // Also covers a server that hangs up before its head is complete.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { finish(-1); });
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket.data())) {
        // The socket may have been connected to a proxy's address, so the certificate has to be
        // checked against the URL's host instead.
        ssl->setPeerVerifyName(url.host());
        // The request waits for the end of the TLS handshake, which can only start now that the
        // tunnel is open.
        connect(ssl, &QSslSocket::encrypted, this, [ssl, request] { ssl->write(request); });
        ssl->startClientEncryption();
    } else {
        m_socket->write(request);
    }
}

} // namespace mv::standin

// The meta-object code, compiled in this file's batch instead of alone.
#include "moc_delay_tester.cpp"
