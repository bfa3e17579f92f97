#pragma once
// The application's copy of the core's settings, in the core's own kebab-case
// keys: the user's patch laid over every subscription profile.
#include "common/record.h"
#include "enum/enum.h"
#include "models/dns.h"

#include <optional>

namespace mv {

/// TUN device settings.
struct Tun {
    bool enable = false;
    QString device = QStringLiteral("Marovane");
    bool autoRoute = false;
    TunStack stack = TunStack::mixed;
    QStringList dnsHijack = {QStringLiteral("any:53")};
    QStringList routeAddress;

    bool operator==(const Tun &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;

    /// Any failure inside gives the whole default.
    static Tun safeFromJson(const Json &j) { return fromJsonOrDefault<Tun>(j); }

    /// The settings actually handed to the core: the core's own device name,
    /// automatic routes and no extra route addresses; enable, stack and DNS
    /// hijack as stored. The route mode does not change the result.
    Tun getRealTun(RouteMode routeMode) const;
};
MV_RECORD(Tun, enable, device, autoRoute, stack, dnsHijack, routeAddress)

namespace geox_defaults {
QString url(const char *fileName);
}

/// Where the core downloads its geo databases.
struct GeoXUrl {
    QString mmdb = geox_defaults::url("geoip.metadb");
    QString asn = geox_defaults::url("GeoLite2-ASN.mmdb");
    QString geoip = geox_defaults::url("geoip.dat");
    QString geosite = geox_defaults::url("geosite.dat");

    bool operator==(const GeoXUrl &) const = default;
    static GeoXUrl safeFromJson(const Json &j) { return fromJsonOrDefault<GeoXUrl>(j); }
};
MV_RECORD(GeoXUrl, mmdb, asn, geoip, geosite)

/// A proxy group in the configuration format. Its kind is read and written in
/// the configuration form ("select", "url-test" …).
struct ProxyGroup {
    QString name;
    GroupType type = GroupType::Selector;
    std::optional<QStringList> proxies;
    std::optional<QStringList> use;
    std::optional<qint64> interval;
    std::optional<bool> lazy;
    std::optional<QString> url;
    std::optional<qint64> timeout;
    std::optional<qint64> maxFailedTimes;
    std::optional<QString> filter;
    std::optional<QString> excludeFilter;
    std::optional<QString> excludeType;
    /// Any JSON value, held as read; null when absent.
    Json expectedStatus;
    std::optional<bool> hidden;
    std::optional<QString> icon;

    bool operator==(const ProxyGroup &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;
    static constexpr KeyOverride kKeyOverrides[] = {{"excludeFilter", "expected-filter"}};
    static constexpr std::string_view kRequired[] = {"name", "type"};
};
MV_RECORD(ProxyGroup, name, type, proxies, use, interval, lazy, url, timeout, maxFailedTimes, filter,
          excludeFilter, excludeType, expectedStatus, hidden, icon)

template<> struct FieldCodec<&ProxyGroup::type> {
    static Json encode(GroupType t) { return Json(std::string(groupTypeConfigName(t))); }
    static GroupType decode(const Json &j, const std::string &path);
};

struct ClashConfig {
    qint64 mixedPort = 35940;
    qint64 socksPort = 0;
    qint64 port = 0;
    qint64 redirPort = 0;
    qint64 tproxyPort = 0;
    Mode mode = Mode::global;
    bool allowLan = false;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    /// An unrecognised text reads as always.
    FindProcessMode findProcessMode = FindProcessMode::always;
    qint64 keepAliveInterval = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    /// Damaged content of "tun", "dns" or "geox-url" gives that part's whole
    /// default; a value there that is not an object fails the decode.
    Tun tun;
    Dns dns;
    GeoXUrl geoXUrl;
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    std::vector<ProxyGroup> proxyGroups;
    QStringList rule;
    std::optional<QString> globalUa;
    /// Closed unless the user opens it; open means 127.0.0.1:9090 only.
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    /// Host pattern → address(es) separated by commas, blanks or semicolons.
    OrderedMap<QString> hosts;

    bool operator==(const ClashConfig &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;
    static constexpr KeyOverride kKeyOverrides[] = {{"geoXUrl", "geox-url"}};
};
MV_RECORD(ClashConfig, mixedPort, socksPort, port, redirPort, tproxyPort, mode, allowLan, logLevel, ipv6,
          findProcessMode, keepAliveInterval, unifiedDelay, tcpConcurrent, tun, dns, geoXUrl, geodataLoader,
          proxyGroups, rule, globalUa, externalController, hosts)

template<> struct FieldCodec<&ClashConfig::findProcessMode> {
    static Json encode(FindProcessMode m) { return enumToJson(m); }
    static FindProcessMode decode(const Json &j, const std::string &path);
};
template<> struct FieldCodec<&ClashConfig::tun> {
    static Json encode(const Tun &t) { return toJson(t); }
    static Tun decode(const Json &j, const std::string &path);
};
template<> struct FieldCodec<&ClashConfig::dns> {
    static Json encode(const Dns &d) { return toJson(d); }
    static Dns decode(const Json &j, const std::string &path);
};
template<> struct FieldCodec<&ClashConfig::geoXUrl> {
    static Json encode(const GeoXUrl &g) { return toJson(g); }
    static GeoXUrl decode(const Json &j, const std::string &path);
};

} // namespace mv
