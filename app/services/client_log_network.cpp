/*
 * Builds the network context of an error report in steps that each may fail without losing the
 * others. The entry point resolves the telemetry base URL first, then wires a reader to the
 * uploader's headers and TLS settings. The reader classifies the local interfaces, runs the HTTPS
 * lookup for the two addresses, and asks the core about the public address if the lookup found
 * one. The lookup is driven by socket signals that fill one shared state and wake the waiting
 * coroutine through its completer. The same parser serves twice there: on arriving bytes to tell
 * when to stop, and on the final buffer to judge the answer.
 */
#include "services/client_log_network.h"

#include "core/core_controller.h"
#include "platform/completer.h"
#include "platform/coro.h"
#include "services/telemetry_endpoint_store.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QSslSocket>

#include <memory>

namespace mv {

namespace {

// The body limit is inclusive: 8192 bytes pass and 8193 make the answer oversized. The head limit
// is tested only while the blank line that ends the head has not arrived.
constexpr qsizetype kLookupBodyLimit = 8192;
constexpr qsizetype kLookupHeadLimit = 16 * 1024;

std::optional<QString> canonicalIp(const QString &text) {
    QHostAddress address;
    if (!address.setAddress(text.trimmed())) return std::nullopt;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol) return QHostAddress(v4).toString();
    return address.toString();
}

/// One HTTP/1.1 answer as it arrives.
struct HttpAnswer {
    // Stays 0 until a status line is parsed, and also when that line is malformed, so it can never
    // pass for 200.
    int status = 0;
    bool headComplete = false;
    bool bodyComplete = false;
    bool oversized = false;
    QByteArray body;
};

// Parses from the start of the buffer on each call and keeps no state, so it can be called again
// whenever more bytes arrive. `closed` matters only for a body with neither chunks nor a length,
// whose end is the end of the connection.
HttpAnswer parseAnswer(const QByteArray &bytes, bool closed) {
    HttpAnswer a;
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        a.oversized = bytes.size() > kLookupHeadLimit;
        return a;
    }
    a.headComplete = true;
    // Splitting at the line feed leaves a carriage return on each line; the later `trimmed()`
    // calls remove it.
    const QList<QByteArray> lines = bytes.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    if (statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/1.")) a.status = statusLine[1].toInt();
    std::optional<qsizetype> length;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qsizetype n = value.toLongLong(&ok);
            if (ok && n >= 0) length = n;
        } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            chunked = true;
        }
    }
    const QByteArray raw = bytes.mid(headEnd + 4);
    // Chunked framing is tested first and so wins over a Content-Length in the same answer.
    if (chunked) {
        qsizetype pos = 0;
        QByteArray body;
        for (;;) {
            const qsizetype eol = raw.indexOf("\r\n", pos);
            if (eol < 0) break;
            bool ok = false;
            // The size is hexadecimal, and anything after a semicolon is a chunk extension to be
            // dropped. For "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, the data
            // starts at 3 and the next chunk at 1 + 2 + 5 + 2 = 10, where size 0 completes the
            // body.
            const qsizetype size = raw.mid(pos, eol - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) break;
            if (size == 0) {
                a.bodyComplete = true;
                break;
            }
            // A chunk counts once its data and closing line break are both there; until then the
            // body stays incomplete and a later call tries again.
            if (raw.size() < eol + 2 + size + 2) break;
            body += raw.mid(eol + 2, size);
            pos = eol + 2 + size + 2;
            if (body.size() > kLookupBodyLimit) break;
        }
        a.body = body;
    } else if (length) {
        a.body = raw.left(*length);
        a.bodyComplete = raw.size() >= *length;
        // Judged by the announced length, so a body that is too long ends the lookup before its
        // bytes have been received.
        if (*length > kLookupBodyLimit) a.oversized = true;
    } else {
        a.body = raw;
        a.bodyComplete = closed;
    }
    if (a.body.size() > kLookupBodyLimit) a.oversized = true;
    return a;
}

} // namespace

QCoro::Task<TextDict> lookupDesktopNetworkContext(QUrl url, ClientLogHeaders headers,
                                                  std::optional<QSslConfiguration> tls,
                                                  std::chrono::milliseconds limit) {
    // Owned by the coroutine alone. The handlers and the timer hold weak pointers, because the
    // socket inside the state owns the handlers and a strong pointer there would form a cycle that
    // never frees either.
    struct State {
        std::unique_ptr<QSslSocket> socket = std::make_unique<QSslSocket>();
        QByteArray buffer;
        QString localIp;
        bool closed = false;
        Completer<bool> done; ///< true: the answer ended; false: failed or out of time
        TimerHandle deadline;
    };
    auto st = std::make_shared<State>();
    QSslSocket *socket = st->socket.get();
    // Through a proxy the socket's local address would be that of the route to the proxy, not to
    // the endpoint.
    socket->setProxy(QNetworkProxy::NoProxy);
    QSslConfiguration config = tls.value_or(QSslConfiguration::defaultConfiguration());
    // Set after the configuration is chosen, so a caller's TLS settings cannot turn certificate
    // verification off.
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(config);

    // Only the path goes into the request line; a query in the URL is not sent. The authority
    // keeps an explicit port, as the Host header needs for a port other than the default.
    QByteArray request = "GET " + url.path(QUrl::FullyEncoded).toLatin1() +
                         " HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
    // A header whose value holds a line break is left out whole, since it would otherwise begin a
    // new line in the request.
    for (const auto &[name, value] : headers)
        if (!name.contains('\n') && !value.contains('\n') && !value.contains('\r'))
            request += name + ": " + value + "\r\n";
    // Asking the server to close gives an end to answers that carry neither a length nor chunks.
    request += "Accept: application/json\r\nConnection: close\r\n\r\n";

    const std::weak_ptr<State> weak = st;
    // Completions are delivered on a later turn (completeLater): the resumed
    // lookup closes and deletes the socket, never inside its own signal.
    QObject::connect(socket, &QSslSocket::encrypted, socket, [weak, request] {
        auto s = weak.lock();
        if (!s) return;
        // A filled `localIp` doubles as the mark that the TLS handshake succeeded; the code after
        // the wait relies on it. The request, with its headers, is written from here so that
        // nothing is sent before encryption is up.
        if (const auto ip = canonicalIp(s->socket->localAddress().toString())) s->localIp = *ip;
        s->socket->write(request);
    });
    QObject::connect(socket, &QIODevice::readyRead, socket, [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->buffer += s->socket->readAll();
        const HttpAnswer a = parseAnswer(s->buffer, false);
        // True means that reading on is pointless, not that the answer is good: a status other
        // than 200 or an oversized answer ends the wait as well. The final parse decides what is
        // usable.
        if (a.oversized || (a.headComplete && a.status != 200) || a.bodyComplete) s->done.completeLater(true);
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [weak] {
        if (auto s = weak.lock()) {
            s->closed = true;
            s->done.completeLater(true);
        }
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                     [weak](QAbstractSocket::SocketError error) {
                         auto s = weak.lock();
                         if (!s) return;
                         if (error == QAbstractSocket::RemoteHostClosedError) s->closed = true;
                         // The peer closing the connection is a regular end for a body without a
                         // length; other socket errors end the wait as failures.
                         s->done.completeLater(error == QAbstractSocket::RemoteHostClosedError);
                     });
    // One deadline covers connecting, the handshake and the answer together.
    st->deadline = appClock().schedule(limit, [weak] {
        if (auto s = weak.lock()) s->done.completeLater(false);
    });
    const quint16 port = quint16(url.port(443));
    socket->connectToHostEncrypted(url.host(), port);

    const bool ended = co_await st->done;
    st->deadline.cancel();
    // Picks up bytes that arrived between the last handler call and this resumption.
    if (!st->closed) st->buffer += socket->readAll();
    // The handlers go before `abort`, which would otherwise emit signals into them.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort(); // closed forcibly in every case

    // Failure or timeout before the handshake ends here as an exception; after it, the local
    // address is still returned alone.
    if (st->localIp.isEmpty()) throw std::runtime_error("network-context lookup: no connection");
    TextDict out{{QStringLiteral("local_ip"), st->localIp}};
    if (!ended) co_return out;
    // Passing true completes a body delimited by the close. It does not help one with a known
    // length: 30 bytes of an announced 50 remain incomplete and are rejected.
    const HttpAnswer answer = parseAnswer(st->buffer, true);
    if (answer.status != 200 || answer.oversized || !answer.bodyComplete) co_return out;
    // Parsing without exceptions turns malformed text into a discarded value, which fails
    // `is_object`. Each key is checked before it is read because `[]` on a const object requires
    // the key to exist.
    const Json json = Json::parse(answer.body.begin(), answer.body.end(), nullptr, false);
    if (!json.is_object() || !json.contains("code") || !json["code"].is_number() || json["code"] != 20000 ||
        !json.contains("data") || !json["data"].is_object())
        co_return out;
    const Json &data = json["data"];
    if (!data.contains("public_ip") || data["public_ip"].is_null()) co_return out;
    if (const auto ip = canonicalIp(jsonTextForm(data["public_ip"]))) out[QStringLiteral("public_ip")] = *ip;
    co_return out;
}

// Collects the distinct kinds of usable interfaces, then reduces them to one word. Two Ethernet
// ports give "ethernet", Ethernet with Wi-Fi gives "multiple", and one VPN interface outweighs
// everything else.
QString readClientLogNetworkType() {
    QStringList kinds;
    bool vpn = false;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack) || iface.addressEntries().isEmpty())
            continue;
        const QString name = iface.name().toLower();
        static const QStringList vpnPrefixes = {QStringLiteral("tun"), QStringLiteral("utun"),
                                                QStringLiteral("wg"), QStringLiteral("ipsec"),
                                                QStringLiteral("tap")};
        static const QStringList bridgePrefixes = {
            QStringLiteral("docker"), QStringLiteral("veth"), QStringLiteral("br-"), QStringLiteral("virbr"),
            QStringLiteral("bridge"), QStringLiteral("awdl"), QStringLiteral("llw")};
        const auto startsWithAny = [&](const QStringList &prefixes) {
            return std::any_of(prefixes.begin(), prefixes.end(),
                               [&](const QString &p) { return name.startsWith(p); });
        };
        // Must come before the test for virtual interfaces: a tunnel that the platform reports as
        // virtual would be skipped there and the VPN missed.
        if (startsWithAny(vpnPrefixes) || iface.type() == QNetworkInterface::Ppp) {
            vpn = true;
            continue;
        }
        if (startsWithAny(bridgePrefixes) || iface.type() == QNetworkInterface::Virtual) continue;
        QString kind;
        switch (iface.type()) {
        case QNetworkInterface::Ethernet:
            kind = QStringLiteral("ethernet");
            break;
        case QNetworkInterface::Wifi:
            kind = QStringLiteral("wifi");
            break;
        case QNetworkInterface::Phonet:
            kind = QStringLiteral("cellular");
            break;
        case QNetworkInterface::Unknown:
            // Continues the interface loop, not the switch, so an interface of unknown type adds
            // no kind; if it is the only one, the result is "none".
            continue; // not a kind the platform could name
        default:
            kind = QStringLiteral("other");
            break;
        }
        if (!kinds.contains(kind)) kinds << kind;
    }
    if (vpn) return QStringLiteral("vpn");
    if (kinds.isEmpty()) return QStringLiteral("none");
    if (kinds.size() > 1) return QStringLiteral("multiple");
    return kinds.first();
}

// An unconnected core, a timeout and an exception all give the same empty map, so callers need no
// error handling of their own for these.
QCoro::Task<TextDict> readDesktopIpGeo(QString ip) {
    try {
        CoreController &core = coreController();
        if (!core.isCompleted()) co_return TextDict{};
        auto asking = core.getIpGeoContext(std::move(ip));
        const auto answer = co_await withTimeout(std::move(asking), std::chrono::milliseconds(1000));
        if (answer) co_return *answer;
    } catch (...) {
        // No core, or it failed: the geo fields stay unknown.
    }
    co_return TextDict{};
}

// Waits at most about 3 seconds: 2000 ms for the lookup and 1000 ms for the geo answer, which is
// asked only with a valid public address. The observation time is taken before both waits.
QCoro::Task<ClientLogNetworkContext> DesktopClientLogNetworkReader::read(std::optional<QString> token,
                                                                         QUrl baseUrl) {
    TextDict map;
    map[QStringLiteral("network_observed_at")] = clientLogTimeText(appClock().nowMicros());
    try {
        map[QStringLiteral("network_type")] = networkType ? networkType() : kClientLogUnknown;
    } catch (...) {
        map[QStringLiteral("network_type")] = kClientLogUnknown;
    }
    map[QStringLiteral("network_context_source")] = QStringLiteral("desktop_system_route");

    TextDict lookedUp;
    // Without a token that has visible text, or without https, no request is made; both addresses
    // and the geo fields are then left out of the map.
    if (token && !token->trimmed().isEmpty() &&
        baseUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && lookup) {
        try {
            const ClientLogHeaders h = headers ? headers(token) : ClientLogHeaders{};
            QUrl target = baseUrl;
            // Replaces the whole path of the base URL rather than appending to it.
            target.setPath(kClientLogNetworkContextPath);
            auto looking = lookup(target, h);
            const auto answer = co_await withTimeout(std::move(looking), std::chrono::milliseconds(2000));
            if (answer) lookedUp = *answer;
        } catch (...) {
            // The lookup stays empty.
        }
    }
    // The addresses are checked again here because `lookup` is replaceable and may return other
    // text.
    if (const auto local = lookedUp.find(QStringLiteral("local_ip")); local != lookedUp.end())
        if (const auto ip = canonicalIp(local->second)) map[QStringLiteral("local_ip")] = *ip;
    std::optional<QString> publicIp;
    if (const auto pub = lookedUp.find(QStringLiteral("public_ip")); pub != lookedUp.end())
        publicIp = canonicalIp(pub->second);
    if (publicIp) {
        map[QStringLiteral("public_ip")] = *publicIp;
        if (ipGeo) {
            try {
                auto asking = ipGeo(*publicIp);
                const auto geo = co_await withTimeout(std::move(asking), std::chrono::milliseconds(1000));
                if (geo)
                    for (const char *key : {"country_code", "asn", "isp"})
                        if (const auto it = geo->find(QString::fromLatin1(key)); it != geo->end())
                            map[it->first] = it->second;
            } catch (...) {
                // Geo stays unknown.
            }
        }
    }
    co_return ClientLogNetworkContext::fromMap(map);
}

// A missing, disabled, empty, invalid or non-https configuration gives nullopt. An exception from
// `ensureConfig` is not caught and reaches the caller.
QCoro::Task<std::optional<QUrl>> resolveTelemetryHttpsBaseUri(TelemetryEndpointStore &store) {
    const std::optional<TelemetryConfig> config = co_await store.ensureConfig();
    if (!config || !config->enabled || config->baseUrl.isEmpty()) co_return std::nullopt;
    const QUrl url(config->baseUrl);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        co_return std::nullopt;
    co_return url;
}

QCoro::Task<ClientLogNetworkContext> readPhysicalNetworkContext(ClientLogUploader &uploader,
                                                                std::optional<QString> token) {
    const std::optional<QUrl> base = co_await resolveTelemetryHttpsBaseUri(uploader.store());
    if (!base) co_return ClientLogNetworkContext{};
    DesktopClientLogNetworkReader reader;
    const auto tls = uploader.tlsConfiguration();
    // The TLS settings are copied into the closure, and the lookup's default limit of 2000 ms
    // applies.
    reader.lookup = [tls](QUrl url, ClientLogHeaders h) { return lookupDesktopNetworkContext(url, h, tls); };
    reader.ipGeo = readDesktopIpGeo;
    // Holds the uploader by reference, so the uploader must outlive this coroutine.
    reader.headers = [&uploader](const std::optional<QString> &t) {
        return uploader.clientLogHeaders(t, std::nullopt);
    };
    // Awaited here rather than returned as a task, because `read` uses the local `reader` until it
    // ends.
    co_return co_await reader.read(std::move(token), *base);
}

} // namespace mv
