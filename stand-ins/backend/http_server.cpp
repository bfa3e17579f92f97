/*
 * Reads requests off TLS sockets, hands them to a handler and writes the answers back. The
 * listener wraps accepted sockets in connections, and a connection gathers bytes in m_buffer until
 * parseNext can cut one whole request out of it. m_waiting then holds the connection still until
 * the Exchange given to the handler is answered; send clears the flag and goes on with what is
 * already buffered. m_closed is final: once it is set, nothing more is parsed or queued for
 * sending. One timer serves both the idle time-out and the read deadline.
 */
#include "http_server.h"

#include <QSslSocket>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace mv::fake {

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(QByteArrayView s) {
    if (s.isEmpty()) return false;
    for (char c : s)
        if (!isTokenChar(c)) return false;
    return true;
}

// Tab passes, as header values may hold it. Without the cast, bytes from 0x80 up would be negative
// where char is signed and count as control characters.
bool hasControlChars(QByteArrayView s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f) return true;
    }
    return false;
}

QByteArray errorBody(int code, const QByteArray &message) {
    nlohmann::ordered_json j{{"code", code}, {"msg", message.toStdString()}};
    return QByteArray::fromStdString(j.dump());
}

} // namespace

// Repeated headers are joined in arrival order: two Content-Length fields of 5 give "5, 5", which
// the digit check in parseNext then refuses.
QByteArray HttpRequest::header(QByteArrayView name) const {
    QByteArray out;
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (!out.isEmpty()) out += ", ";
        out += v;
    }
    return out;
}

bool HttpRequest::hasHeader(QByteArrayView name) const {
    for (const auto &[n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

// The first respond or drop wins and later calls do nothing. The flag is set before send, because
// send may already run the handler of the next buffered request before it returns.
void Exchange::respond(const HttpResponse &response) {
    if (m_answered) return;
    m_answered = true;
    if (m_connection) m_connection->send(response);
}

void Exchange::drop() {
    if (m_answered) return;
    m_answered = true;
    if (m_connection) m_connection->abort();
}

// Turns false when the connection object is destroyed, which is a little after it closed; in
// between, send and abort do nothing because of their own m_closed check.
bool Exchange::connected() const {
    return !m_connection.isNull();
}

HttpConnection::HttpConnection(QSslSocket *socket, QString origin, RequestHandler handler,
                               const ServerLimits &limits, QObject *parent)
    : QObject(parent), m_socket(socket), m_origin(std::move(origin)), m_handler(std::move(handler)),
      m_limits(limits) {
    socket->setParent(this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onDeadline);
    armTimer(false);
    connect(socket, &QSslSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QSslSocket::disconnected, this, [this] {
        m_closed = true;
        deleteLater();
    });
    connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            m_closed = true;
            deleteLater();
        }
    });
    // Bytes that arrived with the handshake are already buffered.
    QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

void HttpConnection::onReadyRead() {
    if (m_closed) return;
    // Taken before the new bytes are added, so only the first bytes of a request start the read
    // deadline. Later pieces don't extend it, however slowly they come.
    const bool wasIdle = !m_waiting && m_buffer.isEmpty();
    m_buffer += m_socket->readAll();
    if (m_waiting) {
        // Requests sent ahead while one is answered wait in the buffer, within bounds.
        if (m_buffer.size() > kMaxHeaderBytes + kMaxBodyBytes) abort();
        return;
    }
    if (wasIdle && !m_buffer.isEmpty()) armTimer(true);
    parseNext();
}

void HttpConnection::armTimer(bool requestStarted) {
    if (m_closed || m_waiting) {
        m_timer.stop();
        return;
    }
    if (requestStarted)
        m_timer.start(m_limits.readTimeoutMs);
    else if (m_buffer.isEmpty())
        m_timer.start(m_limits.idleTimeoutMs);
}

void HttpConnection::onDeadline() {
    if (m_closed || m_waiting) return;
    if (m_buffer.isEmpty()) {
        abort(); // idle for too long: closed without a word, as servers do
        return;
    }
    fail(408, "request not received in time");
}

// The bad bytes stay in m_buffer, so the connection can't go on after this: m_closeAfter makes
// send close it before it would parse them again.
void HttpConnection::fail(int status, const QByteArray &message) {
    m_closeAfter = true;
    HttpResponse r;
    r.status = status;
    r.body = errorBody(status, message);
    m_waiting = true;
    send(r);
}

// Nothing is taken from m_buffer until head and body are complete. An incomplete request just
// returns, and the next readyRead parses it again from its start.
void HttpConnection::parseNext() {
    if (m_waiting || m_closed) return;
    const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
    // Every line of the head ends in CRLF; a bare LF would leave the head
    // without its end for ever, so it is refused as soon as it arrives.
    const qsizetype headScan = std::min(headerEnd < 0 ? m_buffer.size() : headerEnd + 4, kMaxHeaderBytes + 4);
    // For "GET / HTTP/1.1" and a blank line, headerEnd is 14 and the scan covers 18 bytes, with
    // line feeds at 15 and 17. Body bytes lie beyond the scan and may hold bare line feeds.
    for (qsizetype lf = m_buffer.indexOf('\n'); lf >= 0 && lf < headScan; lf = m_buffer.indexOf('\n', lf + 1))
        if (lf == 0 || m_buffer[lf - 1] != '\r') return fail(400, "bare LF in the request head");
    if (headerEnd < 0) {
        if (m_buffer.size() > kMaxHeaderBytes) fail(431, "request header too large");
        return;
    }
    // A head that arrives whole in one read skips the size check above, so it is measured here
    // too.
    if (headerEnd > kMaxHeaderBytes) return fail(431, "request header too large");

    // Every line of the header block, request line included, ends in CRLF.
    QList<QByteArray> lines = m_buffer.left(headerEnd + 2).split('\n');
    lines.removeLast();
    HttpRequest req;
    req.origin = m_origin;
    // Request line: METHOD SP target SP HTTP/1.x
    QByteArray requestLine = lines.first();
    if (!requestLine.endsWith('\r')) return fail(400, "malformed request line");
    requestLine.chop(1);
    const QList<QByteArray> parts = requestLine.split(' ');
    // Two spaces in a row make an empty extra part and are refused, as is a target that is an
    // absolute URL or "*".
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/') || hasControlChars(parts[1]))
        return fail(400, "malformed request line");
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") return fail(505, "unsupported HTTP version");
    req.method = parts[0];
    req.target = parts[1];
    const qsizetype q = req.target.indexOf('?');
    req.path = q < 0 ? req.target : req.target.left(q);
    req.rawQuery = q < 0 ? QByteArray() : req.target.mid(q + 1);
    req.query = QUrlQuery(QString::fromUtf8(req.rawQuery));

    if (lines.size() - 1 > kMaxHeaderCount) return fail(431, "too many header fields");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (!line.endsWith('\r')) return fail(400, "malformed header line");
        line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Refuses a missing colon (-1) and an empty name (0). The token check also stops a space
        // before the colon.
        if (colon <= 0 || !isToken(line.left(colon))) return fail(400, "malformed header line");
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (hasControlChars(value)) return fail(400, "control character in header value");
        req.headers.append({line.left(colon), value});
    }

    if (req.hasHeader("Transfer-Encoding")) return fail(501, "only Content-Length bodies are accepted");
    qsizetype length = 0;
    if (req.hasHeader("Content-Length")) {
        const QByteArray text = req.header("Content-Length");
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        // toLongLong alone would take a sign, so "+5" is stopped by the digit check.
        bool digits = !text.isEmpty();
        for (char c : text)
            digits = digits && c >= '0' && c <= '9';
        if (!ok || !digits || n < 0) return fail(400, "invalid Content-Length");
        if (n > kMaxBodyBytes) return fail(413, "request body too large");
        length = static_cast<qsizetype>(n);
    }
    const qsizetype bodyStart = headerEnd + 4;
    if (m_buffer.size() - bodyStart < length) return; // wait for the rest of the body, within the deadline
    req.body = m_buffer.mid(bodyStart, length);
    m_buffer.remove(0, bodyStart + length);

    const QByteArray connection = req.header("Connection").toLower();
    // HTTP/1.1 keeps the connection unless told to close, HTTP/1.0 closes it unless told to keep
    // it.
    m_closeAfter =
        connection.contains("close") || (parts[2] == "HTTP/1.0" && !connection.contains("keep-alive"));
    // Set before the handler runs, since it may answer at once: send clears the flag, and setting
    // it afterwards would leave the connection waiting for good.
    m_waiting = true;
    m_timer.stop();
    m_handler(req, std::make_shared<Exchange>(this));
}

void HttpConnection::send(const HttpResponse &response) {
    if (m_closed) return;
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasType = false;
    for (const auto &[n, v] : response.headers) {
        out += n + ": " + v + "\r\n";
        hasType = hasType || n.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!hasType && !response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
    // Written for an empty body too: on a kept connection the client finds the end of the answer
    // by this number.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += m_closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    out += response.body;
    m_socket->write(out);
    m_waiting = false;
    if (m_closeAfter) {
        m_closed = true;
        m_timer.stop();
        // Data still queued is written out before the socket closes; the disconnected signal then
        // deletes this object.
        m_socket->disconnectFromHost();
        return;
    }
    // A request already buffered is under way: its deadline starts now.
    armTimer(!m_buffer.isEmpty());
    // No readyRead comes for bytes already in m_buffer, so a request sent ahead must be picked up
    // here.
    if (!m_buffer.isEmpty()) parseNext();
}

void HttpConnection::abort() {
    if (m_closed) return;
    // Set first, because aborting the socket can emit disconnected before it returns. deleteLater
    // is used as the caller may be one of this object's own slots.
    m_closed = true;
    m_timer.stop();
    m_socket->abort();
    deleteLater();
}

HttpListener::HttpListener(QString origin, const QSslConfiguration &tls, RequestHandler handler,
                           ServerLimits limits, QObject *parent)
    : QObject(parent), m_origin(std::move(origin)), m_handler(std::move(handler)), m_limits(limits) {
    m_server.setSslConfiguration(tls);
    m_server.setHandshakeTimeout(10000);
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &HttpListener::acceptPending);
}

bool HttpListener::listen(quint16 port, QString *error) {
    if (m_server.listen(QHostAddress::LocalHost, port)) return true;
    if (error) *error = m_server.errorString();
    return false;
}

void HttpListener::acceptPending() {
    while (m_server.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
        if (!socket) continue;
        // Closed connections stay listed until they are pruned here; otherwise they would count
        // towards the limit.
        m_connections.removeIf([](const QPointer<HttpConnection> &c) { return !c || !c->isOpen(); });
        if (m_connections.size() >= m_limits.maxConnections) {
            // Make room by closing the oldest idle connection; when every one
            // is busy, the newcomer is turned away.
            const auto idle = std::find_if(m_connections.begin(), m_connections.end(),
                                           [](const QPointer<HttpConnection> &c) { return c->isIdle(); });
            if (idle == m_connections.end()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            (*idle)->abort();
            m_connections.erase(idle);
        }
        // Appending keeps the list in order of acceptance, which makes the first idle entry the
        // oldest.
        m_connections.append(new HttpConnection(socket, m_origin, m_handler, m_limits, this));
    }
}

} // namespace mv::fake
