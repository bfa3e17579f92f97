#pragma once
// The DNS section of the core configuration, in the core's own keys.
#include "common/record.h"
#include "enum/enum.h"

namespace mv {

namespace dns_defaults {
QStringList fallbackDomains();
QStringList fakeIpFilter();
OrderedMap<QString> nameserverPolicy();
QStringList nameserver();
QStringList proxyServerNameserver();
} // namespace dns_defaults

struct FallbackFilter {
    bool geoip = true;
    QString geoipCode = QStringLiteral("CN");
    QStringList geosite = {QStringLiteral("gfw")};
    QStringList ipcidr = {QStringLiteral("240.0.0.0/4")};
    QStringList domain = dns_defaults::fallbackDomains();

    bool operator==(const FallbackFilter &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;
};
MV_RECORD(FallbackFilter, geoip, geoipCode, geosite, ipcidr, domain)

struct Dns {
    bool enable = true;
    /// Loopback only: the core's resolver is not offered to other machines.
    QString listen = QStringLiteral("127.0.0.1:1053");
    bool preferH3 = false;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    bool ipv6 = false;
    QStringList defaultNameserver = {QStringLiteral("223.5.5.5")};
    DnsMode enhancedMode = DnsMode::fakeIp;
    QString fakeIpRange = QStringLiteral("198.18.0.1/16");
    QStringList fakeIpFilter = dns_defaults::fakeIpFilter();
    /// Domain pattern → nameserver(s); a value may name several servers
    /// separated by commas, blanks or semicolons. Order is kept.
    OrderedMap<QString> nameserverPolicy = dns_defaults::nameserverPolicy();
    QStringList nameserver = dns_defaults::nameserver();
    QStringList fallback = {QStringLiteral("tls://8.8.4.4"), QStringLiteral("tls://1.1.1.1")};
    QStringList proxyServerNameserver = dns_defaults::proxyServerNameserver();
    FallbackFilter fallbackFilter;

    bool operator==(const Dns &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;
};
MV_RECORD(Dns, enable, listen, preferH3, useHosts, useSystemHosts, respectRules, ipv6, defaultNameserver,
          enhancedMode, fakeIpRange, fakeIpFilter, nameserverPolicy, nameserver, fallback,
          proxyServerNameserver, fallbackFilter)

/// Never fails: any decode failure anywhere inside gives the whole default.
inline Dns safeDnsFromJson(const Json &j) {
    return fromJsonOrDefault<Dns>(j);
}

} // namespace mv
