#pragma once
// Where the client is on the network when it reports an error: the kind of
// connection, the local address of the route to the telemetry endpoint, the
// public address the endpoint saw (a small HTTPS GET over a socket of its
// own, so the local address is known) and, from the proxy core, that
// address's country and provider. Every part that fails stays "unknown".
#include "services/client_log_payload.h"
#include "services/client_log_upload.h"

#include <qcoro/qcorotask.h>

#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace mv {

using TextDict = std::map<QString, QString>;

/// The HTTPS GET of the network-context lookup over its own TLS socket
/// (direct, verified, no redirect): "local_ip" once connected, "public_ip"
/// from a 200 answer {"code": 20000, "data": {"public_ip": …}} of at most
/// 8,192 bytes. Ends within `limit`; throws on failures before the connection.
QCoro::Task<TextDict>
lookupDesktopNetworkContext(QUrl url, ClientLogHeaders headers, std::optional<QSslConfiguration> tls,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

/// "vpn", "multiple", "none", "wifi", "ethernet", "cellular", "bluetooth",
/// "other" or "unknown", from the network interfaces that are up.
QString readClientLogNetworkType();

/// The reader of one network context, with its parts replaceable.
class DesktopClientLogNetworkReader {
public:
    std::function<QString()> networkType = readClientLogNetworkType;
    std::function<QCoro::Task<TextDict>(QUrl, ClientLogHeaders)> lookup;
    /// Country, ASN and ISP of an address; empty unless the proxy core is connected.
    std::function<QCoro::Task<TextDict>(QString)> ipGeo;
    std::function<ClientLogHeaders(const std::optional<QString> &)> headers;

    QCoro::Task<ClientLogNetworkContext> read(std::optional<QString> token, QUrl baseUrl);
};

/// The proxy core's geo answer for an address, when the core is connected (1 s).
QCoro::Task<TextDict> readDesktopIpGeo(QString ip);

/// The network context of a report: the placeholder without an enabled HTTPS
/// telemetry endpoint; else the reader's result with the uploader's headers
/// and TLS settings.
QCoro::Task<ClientLogNetworkContext> readPhysicalNetworkContext(ClientLogUploader &uploader,
                                                                std::optional<QString> token);

/// The enabled endpoint's base URL when it is https, else none.
QCoro::Task<std::optional<QUrl>> resolveTelemetryHttpsBaseUri(TelemetryEndpointStore &store);

} // namespace mv
