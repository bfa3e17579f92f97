/*
 * Builds the lists that the Dns and FallbackFilter records use as default member values, from
 * texts fixed at build time.
 */
#include "models/dns.h"

#include "models/build_settings.h"

namespace mv::dns_defaults {

QStringList fallbackDomains() {
    QStringList out;
    // Empty pieces are skipped and blanks around a name trimmed, so "a.com,, b.com" gives
    // "+.a.com" and "+.b.com".
    for (const QString &d : QStringLiteral(MAROVANE_DNS_FALLBACK_DOMAINS).split(u',', Qt::SkipEmptyParts))
        out << QStringLiteral("+.") + d.trimmed();
    return out;
}

QStringList fakeIpFilter() {
    return {QStringLiteral("*.lan"), QStringLiteral(MAROVANE_DNS_MESSAGING_HOST)};
}

// The "+." prefix is joined by literal concatenation, so that macro must expand to a string
// literal.
OrderedMap<QString> nameserverPolicy() {
    return {{QStringLiteral(MAROVANE_DNS_SEARCH_HOST), QStringLiteral("114.114.114.114")},
            {QStringLiteral("+." MAROVANE_DNS_INTERNAL_DOMAIN), QStringLiteral("10.0.0.1")},
            {QStringLiteral("geosite:cn"), QStringLiteral(MAROVANE_DOH_RESOLVER_A)}};
}

QStringList nameserver() {
    return {QStringLiteral(MAROVANE_DOH_RESOLVER_A), QStringLiteral(MAROVANE_DOH_RESOLVER_B)};
}

QStringList proxyServerNameserver() {
    return {QStringLiteral(MAROVANE_DOH_RESOLVER_A)};
}

} // namespace mv::dns_defaults
