#pragma once
// The app's general request object. Its one operation, `checkIp`, races the
// public IP-information services to learn the public address and its country.
// Its client follows the application proxy rule, so while connected the check
// sees the proxy's exit address.
#include "common/cancel_token.h"
#include "common/json.h"
#include "common/service_slot.h"
#include "models/ip_info.h"
#include "models/result.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QNetworkAccessManager>

namespace mv {

/// One IP-information service: where to ask and how to read its JSON answer
/// (a reader throws on an answer without its two keys).
struct IpService {
    QUrl url;
    IpInfo (*reader)(const Json &) = nullptr;
};

/// The seven services, in race order, on the given hosts (host or host:port).
/// Each position has its own scheme, path and answer layout:
///   1 https "/"      {"ip", "country_code"}    2 https "/"      {"ip", "cc"}
///   3 https "/json"  {"ip", "country_code"}    4 https "/json"  {"ip", "cc"}
///   5 http  "/json"  {"query", "countryCode"}  6 https "/geoip" {"ip", "country_code"}
///   7 https "/json"  {"ip", "country"}
/// Missing hosts leave their services out; extra hosts are ignored.
std::vector<IpService> ipServicesForHosts(const QStringList &hosts);
/// The services on the hosts this build was made with.
std::vector<IpService> defaultIpServices();

class Request : public QObject {
    Q_OBJECT
public:
    /// Every request carries this User-Agent (a desktop browser's).
    static constexpr const char *kUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36";
    /// How long the whole check may take.
    static constexpr std::chrono::milliseconds kCheckLimit{10000};
    /// Larger answers are cut off and count as failed.
    static constexpr qint64 kMaxAnswerBytes = 256 * 1024;

    /// `client` defaults to a client made by TessaraHttpOverrides::createClient.
    explicit Request(std::vector<IpService> services = defaultIpServices(),
                     QNetworkAccessManager *client = nullptr, QObject *parent = nullptr);
    ~Request() override;

    /// Races every service at once. The first answer with status 200, a body
    /// its reader accepts and a valid address decides: success carrying that
    /// record. A service fails on a transport error, another status, an empty,
    /// oversized or unreadable body, or when the check's 10 s are up. When all
    /// have failed: success without data. Cancelling the token ends the check
    /// at once with the error "cancelled". Once the check has its result the
    /// token is cancelled and the requests still running are stopped.
    QCoro::Task<Result<IpInfo>> checkIp(std::optional<CancelToken> token = std::nullopt);

    const std::vector<IpService> &services() const { return m_services; }
    QNetworkAccessManager *client() const { return m_client; }

    struct Race;

private:
    std::vector<IpService> m_services;
    QPointer<QNetworkAccessManager> m_client;
    std::vector<std::weak_ptr<Race>> m_races;
};

/// The application context's request object.
Request &request();
MV_SERVICE_SLOT(Request);

} // namespace mv
