/*
 * Opens a TCP connection and, when there are hops, negotiates with one proxy after another over
 * that same socket. Each proxy is asked for the next hop's address, and the last one for the
 * target. The stage records which reply is awaited, and incoming data moves it forward until one
 * of ready or failed is emitted. After ready, the caller takes the socket along with any bytes
 * that followed the last handshake.
 */
#include "dialer.h"

#include <QHostAddress>
#include <QtEndian>

namespace mv::standin {

namespace {
// Limits how much is buffered while waiting for the blank line that ends a proxy's reply.
constexpr qsizetype kMaxHttpHead = 16 * 1024;

QByteArray hostPort(const QString &host, quint16 port) {
    // An IPv6 address needs brackets to keep its colons apart from the port: ::1 and 443 become
    // [::1]:443.
    const bool v6 = host.contains(u':');
    return (v6 ? "[" + host.toUtf8() + "]" : host.toUtf8()) + ":" + QByteArray::number(port);
}
} // namespace

Dialer::Dialer(QTcpSocket *socket, std::vector<Hop> hops, QString host, quint16 port, int timeoutMs,
               QObject *parent)
    : QObject(parent), m_socket(socket), m_hops(std::move(hops)), m_host(std::move(host)), m_port(port) {
    // Until takeSocket() the socket belongs to the dialer and is destroyed with it.
    socket->setParent(this);
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { fail(QStringLiteral("dial timed out")); });
    connect(socket, &QTcpSocket::connected, this, &Dialer::onConnected);
    connect(socket, &QTcpSocket::readyRead, this, &Dialer::onReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        fail(m_socket ? m_socket->errorString() : QStringLiteral("socket error"));
    });
}

Dialer::~Dialer() = default;

void Dialer::start() {
    // Started once for the whole path, so all hops share the timeout.
    m_timer.start();
    if (m_hops.empty())
        m_socket->connectToHost(m_host, m_port);
    else
        m_socket->connectToHost(m_hops.front().server, m_hops.front().port);
}

QTcpSocket *Dialer::takeSocket() {
    QTcpSocket *socket = m_socket.data();
    if (socket) {
        // Signals are cut before ownership passes on, so later data or errors on the socket no
        // longer reach the dialer. A second call returns null.
        socket->disconnect(this);
        socket->setParent(nullptr);
    }
    m_socket.clear();
    return socket;
}

std::pair<QString, quint16> Dialer::nextAddress() const {
    // With hops A and B, A is asked for B's server and B for the target. Writing m_hop + 1 avoids
    // the unsigned underflow that size() - 1 would have on an empty list.
    if (m_hop + 1 < m_hops.size()) return {m_hops[m_hop + 1].server, m_hops[m_hop + 1].port};
    return {m_host, m_port};
}

void Dialer::fail(const QString &reason) {
    if (m_finished) return;
    // Set before abort(), so a signal caused by the abort cannot report a second failure.
    m_finished = true;
    m_timer.stop();
    if (m_socket) m_socket->abort();
    Q_EMIT failed(reason);
}

void Dialer::onConnected() {
    // Without proxies the TCP connection is already the finished path.
    if (m_hops.empty()) {
        m_stage = Stage::Done;
        m_finished = true;
        m_timer.stop();
        Q_EMIT ready();
        return;
    }
    m_hop = 0;
    beginHop();
}

void Dialer::beginHop() {
    const Hop &hop = m_hops[m_hop];
    if (hop.type == u"socks5") {
        m_stage = Stage::SocksMethod;
        // The greeting lists the methods on offer: 05 02 00 02 means none or username/password, 05
        // 01 00 only none. The lengths are passed explicitly because the zero bytes would
        // otherwise end the string early.
        const bool auth = !hop.username.isEmpty();
        QByteArray greeting("\x05", 1);
        if (auth)
            greeting.append("\x02\x00\x02", 3);
        else
            greeting.append("\x01\x00", 2);
        m_socket->write(greeting);
    } else {
        m_stage = Stage::HttpConnect;
        const auto [host, port] = nextAddress();
        QByteArray request =
            "CONNECT " + hostPort(host, port) + " HTTP/1.1\r\nHost: " + hostPort(host, port) + "\r\n";
        if (!hop.username.isEmpty())
            request += "Proxy-Authorization: Basic " +
                       (hop.username + u':' + hop.password).toUtf8().toBase64() + "\r\n";
        request += "\r\n";
        m_socket->write(request);
    }
}

// Builds version, command CONNECT and a reserved byte, then address type, address and port. It
// runs after either the method choice or the login, and moves the stage to SocksConnect.
void Dialer::sendSocksConnect() {
    const auto [host, port] = nextAddress();
    QByteArray request("\x05\x01\x00", 3);
    QHostAddress address;
    // A host name fails to parse and falls through to the last branch, so it is sent as text and
    // resolved by the proxy, not locally.
    if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol) {
        request.append('\x01');
        const quint32 v4 = qToBigEndian(address.toIPv4Address());
        request.append(reinterpret_cast<const char *>(&v4), 4);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol && !address.isNull()) {
        request.append('\x04');
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        request.append(reinterpret_cast<const char *>(v6.c), 16);
    } else {
        const QByteArray name = host.toUtf8();
        // The length is sent in one byte, so a name must have 1 to 255 bytes after UTF-8 encoding.
        if (name.isEmpty() || name.size() > 255) {
            fail(QStringLiteral("host name cannot be sent to a socks5 proxy"));
            return;
        }
        request.append('\x03');
        request.append(static_cast<char>(name.size()));
        request.append(name);
    }
    const quint16 bePort = qToBigEndian(port);
    request.append(reinterpret_cast<const char *>(&bePort), 2);
    m_stage = Stage::SocksConnect;
    m_socket->write(request);
}

void Dialer::hopFinished() {
    ++m_hop;
    // The next handshake uses the same socket, which now reaches the next proxy through the tunnel
    // just opened.
    if (m_hop < m_hops.size()) {
        beginHop();
        return;
    }
    m_stage = Stage::Done;
    // Set before ready is emitted: a receiver may take the socket at once, and the loop in
    // onReadyRead must then stop without touching it.
    m_finished = true;
    m_timer.stop();
    // Anything beyond the handshake already belongs to the tunnel.
    m_leftover += m_socket->readAll();
    Q_EMIT ready();
}

void Dialer::onReadyRead() {
    if (m_finished || !m_socket) return;
    // Several replies can arrive in one read, so the loop runs on until a reply is incomplete or
    // the dial has ended.
    while (!m_finished && m_stage != Stage::Done) {
        // Peeking leaves an incomplete reply in the socket, to be seen again in full at the next
        // signal. Only a whole reply is consumed.
        const QByteArray available = m_socket->peek(m_socket->bytesAvailable());
        switch (m_stage) {
        case Stage::SocksMethod: {
            if (available.size() < 2) return;
            m_socket->read(2);
            if (available[0] != 0x05) return fail(QStringLiteral("upstream is not a socks5 proxy"));
            const auto method = static_cast<quint8>(available[1]);
            if (method == 0x00) {
                // This may fail on the host name; m_finished then ends the loop.
                sendSocksConnect();
            } else if (method == 0x02 && !m_hops[m_hop].username.isEmpty()) {
                const Hop &hop = m_hops[m_hop];
                // Each field has a one-byte length, so both are cut to 255 bytes.
                const QByteArray user = hop.username.toUtf8().left(255),
                                 pass = hop.password.toUtf8().left(255);
                QByteArray auth("\x01", 1);
                auth.append(static_cast<char>(user.size())).append(user);
                auth.append(static_cast<char>(pass.size())).append(pass);
                m_stage = Stage::SocksAuth;
                m_socket->write(auth);
            } else {
                return fail(QStringLiteral("socks5 proxy accepts none of our methods"));
            }
            break;
        }
        case Stage::SocksAuth:
            if (available.size() < 2) return;
            m_socket->read(2);
            if (available[1] != 0x00) return fail(QStringLiteral("socks5 proxy refused the credentials"));
            sendSocksConnect();
            break;
        case Stage::SocksConnect: {
            // Five bytes reach as far as the address type and, for a name, its length byte, which
            // is enough to work out the full size.
            if (available.size() < 5) return;
            if (available[0] != 0x05) return fail(QStringLiteral("bad socks5 reply"));
            if (available[1] != 0x00)
                return fail(
                    QStringLiteral("socks5 proxy refused the connection (reply %1)").arg(int(available[1])));
            // The bound address in the reply is not used, but its size is needed to find where the
            // reply ends: 10 bytes for IPv4, 22 for IPv6, and 16 for a name of 9 bytes.
            qsizetype need = 0;
            switch (available[3]) {
            case 0x01:
                need = 4 + 4 + 2;
                break;
            case 0x04:
                need = 4 + 16 + 2;
                break;
            case 0x03:
                need = 4 + 1 + static_cast<quint8>(available[4]) + 2;
                break;
            default:
                return fail(QStringLiteral("bad socks5 reply address"));
            }
            if (available.size() < need) return;
            m_socket->read(need);
            hopFinished();
            break;
        }
        case Stage::HttpConnect: {
            const qsizetype end = available.indexOf("\r\n\r\n");
            if (end < 0) {
                if (available.size() > kMaxHttpHead)
                    return fail(QStringLiteral("http proxy reply head is too long"));
                return;
            }
            // Takes exactly the head with its blank line; what follows belongs to the next
            // handshake or to the tunnel. The peeked copy stays valid for the status check.
            m_socket->read(end + 4);
            const QList<QByteArray> status = available.left(available.indexOf("\r\n")).split(' ');
            // Takes "HTTP/1.1 200 OK" apart at the spaces. Only 200 counts as success, not other
            // 2xx codes.
            if (status.size() < 2 || !status[0].startsWith("HTTP/") || status[1] != "200")
                return fail(QStringLiteral("http proxy refused CONNECT: %1")
                                .arg(QString::fromLatin1(available.left(available.indexOf("\r\n")))));
            hopFinished();
            break;
        }
        case Stage::Connecting:
        case Stage::Done:
            return;
        }
    }
}

} // namespace mv::standin

// The meta-object code, compiled in this file's batch instead of alone.
#include "moc_dialer.cpp"
