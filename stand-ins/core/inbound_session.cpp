/*
 * Carries one client connection from its first byte to its close, as a state machine driven by
 * socket signals. The first byte picks the SOCKS5 or the HTTP reader; both lead to startRoute,
 * which asks the runtime for a route and then refuses or starts a Dialer. Once that is ready,
 * onDialed answers the client and sends what the handshake left in m_buffer, and pump moves bytes
 * both ways and reports them to the DataPlane. m_stage decides what a signal may do, and finish
 * announces the end once.
 */
#include "inbound_session.h"

#include "dialer.h"

#include <QHostAddress>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

namespace mv::standin {

namespace {
constexpr qint64 kReadBuffer = 256 * 1024;
// Mark for the bytes queued towards one side. pump may pass it by one chunk: with 500 KiB queued
// it still reads up to 256 KiB more, then waits for bytesWritten.
constexpr qint64 kHighWater = 512 * 1024;
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr int kDialTimeoutMs = 10000;
constexpr int kHandshakeTimeoutMs = 30000;

// The last colon separates the port, because an IPv6 host holds colons itself: "[::1]:443" gives
// host ::1 and port 443. A missing or leading colon, port 0, a port above 65535 and an empty host
// return false and leave both outputs untouched.
bool splitHostPort(const QByteArray &text, QString &host, quint16 &port) {
    const qsizetype colon = text.lastIndexOf(':');
    if (colon <= 0) return false;
    QByteArray h = text.left(colon);
    if (h.startsWith('[') && h.endsWith(']')) h = h.mid(1, h.size() - 2);
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p == 0 || p > 65535 || h.isEmpty()) return false;
    host = QString::fromUtf8(h);
    port = static_cast<quint16>(p);
    return true;
}
} // namespace

InboundSession::InboundSession(QTcpSocket *client, DataPlane &plane)
    : QObject(&plane), m_plane(plane), m_client(client), m_start(QDateTime::currentDateTimeUtc()) {
    client->setParent(this);
    client->setReadBufferSize(kReadBuffer);
    m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    connect(client, &QTcpSocket::readyRead, this, &InboundSession::onClientData);
    connect(client, &QTcpSocket::disconnected, this, &InboundSession::onSocketGone);
    connect(client, &QTcpSocket::errorOccurred, this, &InboundSession::onSocketGone);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // One timer covers the handshake and the dialing together. It is not stopped on success; the
    // stage check makes it do nothing once bytes are relayed or the session is closing.
    connect(timer, &QTimer::timeout, this, [this] {
        if (m_stage != Stage::Relaying && m_stage != Stage::Closing) close();
    });
    timer->start(kHandshakeTimeoutMs);
    // Bytes that reached the socket before readyRead was connected raise no new signal, so one
    // look is queued. It runs from the event loop, after the creator has had the chance to connect
    // to finished.
    QTimer::singleShot(0, this, &InboundSession::onClientData);
}

InboundSession::~InboundSession() = default;

void InboundSession::close() {
    if (m_client) m_client->abort();
    if (m_remote) m_remote->abort();
    finish();
}

void InboundSession::finish() {
    if (m_finished) return;
    // Set before the aborts below, since they can emit disconnected synchronously and re-enter
    // onSocketGone, which returns as soon as it sees this flag.
    m_finished = true;
    m_stage = Stage::Closing;
    if (m_dialer) {
        // finish can run inside the dialer's own failed signal, by way of onDialFailed and refuse,
        // so the dialer is cut off and deleted later rather than on the spot.
        m_dialer->disconnect(this);
        m_dialer->deleteLater();
        m_dialer = nullptr;
    }
    if (m_client) m_client->abort();
    if (m_remote) m_remote->abort();
    Q_EMIT finished(this);
}

void InboundSession::onClientData() {
    if (m_finished || !m_client) return;
    switch (m_stage) {
    case Stage::Sniff: {
        if (m_client->bytesAvailable() == 0) return;
        char first = 0;
        m_client->peek(&first, 1);
        m_socks = first == 0x05;
        m_stage = m_socks ? Stage::SocksGreeting : Stage::HttpHead;
        return onClientData();
    }
    case Stage::SocksGreeting:
        return readSocksGreeting();
    case Stage::SocksRequest:
        return readSocksRequest();
    case Stage::HttpHead:
        return readHttpHead();
    case Stage::Relaying:
        return pump(m_client, m_remote, true);
    // Early client data stays in the socket while dialing; onDialed pumps it once the path is
    // open.
    case Stage::Dialing:
    case Stage::Closing:
        return;
    }
}

void InboundSession::readSocksGreeting() {
    // The greeting is consumed only when it is complete, so a split message is simply parsed again
    // on the next readyRead. The second byte counts the methods offered: 05 01 00 offers one and
    // is three bytes long.
    const QByteArray head = m_client->peek(2 + 255);
    if (head.size() < 2) return;
    const int count = static_cast<quint8>(head[1]);
    if (head.size() < 2 + count) return;
    m_client->read(2 + count);
    if (!head.mid(2, count).contains('\x00')) {
        m_client->write(QByteArray("\x05\xFF", 2));
        m_client->disconnectFromHost();
        finish();
        return;
    }
    m_client->write(QByteArray("\x05\x00", 2));
    m_stage = Stage::SocksRequest;
    // A client may send its request together with the greeting, and no further readyRead would
    // come for bytes already buffered.
    if (m_client->bytesAvailable() > 0) readSocksRequest();
}

void InboundSession::readSocksRequest() {
    const QByteArray head = m_client->peek(4 + 1 + 255 + 2);
    if (head.size() < 5) return;
    if (head[0] != 0x05) return close();
    // Length of the whole request, known from the address type and, for a name, from its length
    // byte: an 11-byte host needs 4 + 1 + 11 + 2 = 18 bytes.
    qsizetype need = 0;
    const char type = head[3];
    if (type == 0x01)
        need = 4 + 4 + 2;
    else if (type == 0x04)
        need = 4 + 16 + 2;
    else if (type == 0x03)
        need = 4 + 1 + static_cast<quint8>(head[4]) + 2;
    else
        return refuse({}, 0x08);
    if (head.size() < need) return;
    m_client->read(need);
    if (head[1] != 0x01) return refuse({}, 0x07); // only CONNECT
    QString host;
    if (type == 0x01) {
        quint32 v4 = 0;
        memcpy(&v4, head.constData() + 4, 4);
        host = QHostAddress(qFromBigEndian(v4)).toString();
    } else if (type == 0x04) {
        host = QHostAddress(reinterpret_cast<const quint8 *>(head.constData() + 4)).toString();
    } else {
        host = QString::fromUtf8(head.mid(5, static_cast<quint8>(head[4])));
    }
    quint16 port = 0;
    memcpy(&port, head.constData() + need - 2, 2);
    startRoute(host, qFromBigEndian(port));
}

void InboundSession::readHttpHead() {
    // Reads at most one byte past the limit, so that a size above kMaxHead proves the head too
    // long. The buffer grows across calls until the blank line arrives.
    m_buffer += m_client->read(kMaxHead + 1 - m_buffer.size());
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > kMaxHead) refuse("431 Request Header Fields Too Large", 0);
        return;
    }
    const QByteArray head = m_buffer.left(end);
    const QByteArray rest = m_buffer.mid(end + 4);
    QList<QByteArray> lines = head.split('\n');
    for (auto &line : lines)
        line = line.trimmed();
    const QList<QByteArray> request = lines.value(0).split(' ');
    if (request.size() != 3 || !request[2].startsWith("HTTP/")) return refuse("400 Bad Request", 0);
    QString host;
    quint16 port = 0;
    if (request[0] == "CONNECT") {
        if (!splitHostPort(request[1], host, port)) return refuse("400 Bad Request", 0);
        m_connectMethod = true;
        // Bytes after the head already belong to the tunnel; onDialed sends them first.
        m_buffer = rest;
        return startRoute(host, port);
    }
    const QUrl url(QString::fromUtf8(request[1]), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty())
        return refuse("400 Bad Request", 0);
    host = url.host();
    port = static_cast<quint16>(url.port(80));
    // Forward in origin form, one request per connection.
    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty()) path = "/";
    if (url.hasQuery()) path += "?" + url.query(QUrl::FullyEncoded).toUtf8();
    // An absolute target with path /a and query b=1 is sent on as /a?b=1, since the target host
    // expects no scheme or host in the request line.
    QByteArray forwarded = request[0] + " " + path + " " + request[2] + "\r\n";
    bool hasHost = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // These fields concern only the client's link to this proxy. Dropping them also leaves the
        // Connection: close added below as the only such field.
        const QByteArray name = lines[i].left(lines[i].indexOf(':')).trimmed().toLower();
        if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" ||
            name == "keep-alive")
            continue;
        hasHost = hasHost || name == "host";
        forwarded += lines[i] + "\r\n";
    }
    if (!hasHost) forwarded += "Host: " + url.authority(QUrl::FullyEncoded).toUtf8() + "\r\n";
    forwarded += "Connection: close\r\n\r\n";
    m_buffer = forwarded + rest;
    startRoute(host, port);
}

// Answers in the protocol the client speaks, then ends the session. An empty status or a code of 0
// means no answer in that protocol, so an HTTP request that a rule rejects is disconnected without
// a response.
void InboundSession::refuse(const QByteArray &httpStatus, char socksCode) {
    if (m_client && m_client->state() == QAbstractSocket::ConnectedState) {
        if (m_socks && socksCode != 0) {
            QByteArray reply("\x05", 1);
            // Version, code, reserved byte, address type 1, then a zero IPv4 address and port: ten
            // bytes, the full reply form SOCKS5 has even for a failure.
            reply.append(socksCode).append(QByteArray("\x00\x01\x00\x00\x00\x00\x00\x00", 8));
            m_client->write(reply);
        } else if (!m_socks && !httpStatus.isEmpty()) {
            m_client->write("HTTP/1.1 " + httpStatus + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        m_client->flush(); // the answer must leave before the socket goes with the session
        m_client->disconnectFromHost();
    }
    m_stage = Stage::Closing;
    // With the pointer still set, finish would abort the socket and could drop the answer.
    m_client.clear(); // the socket flushes and closes on its own; deleted with the session
    finish();
}

void InboundSession::startRoute(const QString &host, quint16 port) {
    m_host = host;
    m_port = port;
    m_stage = Stage::Dialing;
    m_route = m_plane.runtime().route(host, port);
    const QString target = QStringLiteral("%1:%2").arg(host).arg(port);
    const QString via = m_route.rulePayload.isEmpty()
                            ? m_route.rule
                            : QStringLiteral("%1(%2)").arg(m_route.rule, m_route.rulePayload);
    switch (m_route.outbound.kind) {
    case Outbound::Kind::Reject:
        m_plane.reportLog(QStringLiteral("info"),
                          QStringLiteral("[TCP] %1 match %2 using REJECT").arg(target, via));
        return refuse({}, 0x02);
    case Outbound::Kind::Unusable:
        m_plane.reportLog(QStringLiteral("warning"),
                          QStringLiteral("[TCP] dial %1 to %2 failed: %3")
                              .arg(m_route.target, target, m_route.outbound.error));
        return refuse("502 Bad Gateway", 0x01);
    case Outbound::Kind::Direct:
    case Outbound::Kind::Dial:
        break;
    }
    auto *remote = new QTcpSocket;
    remote->setReadBufferSize(kReadBuffer);
    m_dialer = new Dialer(remote, m_route.outbound.hops, host, port, kDialTimeoutMs, this);
    connect(m_dialer, &Dialer::ready, this, &InboundSession::onDialed);
    connect(m_dialer, &Dialer::failed, this, &InboundSession::onDialFailed);
    m_dialer->start();
}

void InboundSession::onDialFailed(const QString &reason) {
    m_plane.reportLog(QStringLiteral("warning"), QStringLiteral("[TCP] dial %1 to %2:%3 failed: %4")
                                                     .arg(m_route.outbound.chains.join(u'/'), m_host)
                                                     .arg(m_port)
                                                     .arg(reason));
    refuse("502 Bad Gateway", 0x05);
}

void InboundSession::onDialed() {
    m_remote = m_dialer->takeSocket();
    const QByteArray leftover = m_dialer->takeLeftover();
    // Socket and leftover have been taken out by now, so the dialer can go. Cutting its signals
    // first keeps a late failed from refusing a session that is already open.
    m_dialer->disconnect(this);
    m_dialer->deleteLater();
    m_dialer = nullptr;
    m_remote->setParent(this);
    connect(m_remote, &QTcpSocket::readyRead, this, [this] { pump(m_remote, m_client, false); });
    connect(m_remote, &QTcpSocket::disconnected, this, &InboundSession::onSocketGone);
    connect(m_remote, &QTcpSocket::errorOccurred, this, &InboundSession::onSocketGone);
    // Draining one side is the cue to read more from the other: pump stops at kHighWater, and no
    // readyRead repeats for bytes already buffered.
    connect(m_remote, &QTcpSocket::bytesWritten, this, [this] { pump(m_client, m_remote, true); });
    connect(m_client, &QTcpSocket::bytesWritten, this, [this] { pump(m_remote, m_client, false); });

    if (!m_client || m_client->state() != QAbstractSocket::ConnectedState) return finish();
    // The success answer must be the first thing the client reads, ahead of leftover and of
    // relayed data. A plain HTTP request gets none, because the target's own response serves as
    // the answer.
    if (m_socks)
        m_client->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    else if (m_connectMethod)
        m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
    m_stage = Stage::Relaying;

    const bool proxied = m_route.outbound.kind == Outbound::Kind::Dial;
    if (!m_buffer.isEmpty()) {
        m_up += m_buffer.size();
        m_plane.countUp(m_buffer.size(), proxied);
        m_remote->write(std::exchange(m_buffer, QByteArray()));
    }
    if (!leftover.isEmpty()) {
        m_down += leftover.size();
        m_plane.countDown(leftover.size(), proxied);
        m_client->write(leftover);
    }
    const QString via = m_route.rulePayload.isEmpty()
                            ? m_route.rule
                            : QStringLiteral("%1(%2)").arg(m_route.rule, m_route.rulePayload);
    // Reported after the first bytes are counted, so the tracker's upload and download already
    // include them.
    m_plane.reportOpened(trackerJson(), QStringLiteral("[TCP] %1:%2 --> %3:%4 match %5 using %6")
                                            .arg(m_client->peerAddress().toString())
                                            .arg(m_client->peerPort())
                                            .arg(m_host)
                                            .arg(m_port)
                                            .arg(via, m_route.outbound.chains.join(u'/')));
    // Both sockets may hold bytes that arrived before the stage was Relaying, when their signals
    // were ignored.
    pump(m_client, m_remote, true);
    pump(m_remote, m_client, false);
}

void InboundSession::pump(QTcpSocket *from, QTcpSocket *to, bool upward) {
    if (m_finished || m_stage != Stage::Relaying || !from || !to) return;
    const bool proxied = m_route.outbound.kind == Outbound::Kind::Dial;
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < kHighWater) {
        const QByteArray chunk = from->read(kHighWater);
        if (chunk.isEmpty()) break;
        to->write(chunk);
        if (upward) {
            m_up += chunk.size();
            m_plane.countUp(chunk.size(), proxied);
        } else {
            m_down += chunk.size();
            m_plane.countDown(chunk.size(), proxied);
        }
    }
}

void InboundSession::onSocketGone() {
    if (m_finished) return;
    if (m_stage != Stage::Relaying && m_stage != Stage::Closing) {
        if (!m_client || m_client->state() != QAbstractSocket::ConnectedState) finish();
        return;
    }
    const bool clientGone = !m_client || m_client->state() != QAbstractSocket::ConnectedState;
    const bool remoteGone = !m_remote || m_remote->state() != QAbstractSocket::ConnectedState;
    // The socket state counts, not the signal: an error that leaves both sides connected changes
    // nothing.
    if (!clientGone && !remoteGone) return;
    // Hand over what the closed side still had buffered, then close the other side after it flushed.
    const bool proxied = m_route.outbound.kind == Outbound::Kind::Dial;
    if (clientGone && !remoteGone && m_client && m_client->bytesAvailable() > 0) {
        const QByteArray rest = m_client->readAll();
        m_up += rest.size();
        m_plane.countUp(rest.size(), proxied);
        m_remote->write(rest);
    }
    if (remoteGone && !clientGone && m_remote && m_remote->bytesAvailable() > 0) {
        const QByteArray rest = m_remote->readAll();
        m_down += rest.size();
        m_plane.countDown(rest.size(), proxied);
        m_client->write(rest);
    }
    if (clientGone && remoteGone) return finish();
    m_stage = Stage::Closing;
    QTcpSocket *other = clientGone ? m_remote.data() : m_client.data();
    // disconnectFromHost first sends what is queued. With data pending, the disconnected signal
    // comes later and brings this method back with both sides gone; with none, the socket may be
    // closed already and the check below finishes at once.
    other->disconnectFromHost();
    if (other->state() == QAbstractSocket::UnconnectedState) finish();
}

Json InboundSession::trackerJson() const {
    QHostAddress address;
    // A literal address fills destinationIP and leaves host empty; a name does the reverse.
    const bool isAddress = address.setAddress(m_host);
    Json metadata = Json::object();
    metadata["uid"] = 0;
    metadata["network"] = "tcp";
    metadata["sourceIP"] = m_client ? toStd(m_client->peerAddress().toString()) : std::string();
    metadata["sourcePort"] = m_client ? std::to_string(m_client->peerPort()) : std::string();
    metadata["destinationIP"] = isAddress ? toStd(m_host) : std::string();
    metadata["destinationPort"] = std::to_string(m_port);
    metadata["host"] = isAddress ? std::string() : toStd(m_host);
    metadata["dnsMode"] = "normal";
    metadata["process"] = "";
    metadata["processPath"] = "";
    metadata["remoteDestination"] = m_remote ? toStd(m_remote->peerAddress().toString()) : std::string();
    metadata["sourceGeoIP"] = Json::array();
    metadata["destinationGeoIP"] = Json::array();
    metadata["destinationIPASN"] = "";
    metadata["sourceIPASN"] = "";
    metadata["specialRules"] = "";
    metadata["specialProxy"] = "";

    Json chains = Json::array();
    for (const auto &name : m_route.outbound.chains)
        chains.push_back(toStd(name));
    Json tracker = Json::object();
    tracker["id"] = toStd(m_id);
    tracker["upload"] = m_up;
    tracker["download"] = m_down;
    tracker["start"] = toStd(m_start.toString(Qt::ISODateWithMs));
    tracker["metadata"] = metadata;
    tracker["chains"] = chains;
    tracker["rule"] = toStd(m_route.rule);
    tracker["rulePayload"] = toStd(m_route.rulePayload);
    return tracker;
}

} // namespace mv::standin

// The meta-object code, compiled in this file's batch instead of alone.
#include "moc_inbound_session.cpp"
