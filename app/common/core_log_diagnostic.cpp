// Core log classification: which core lines are failures, and the table that
// maps a failure line to its core error code. All tests work on the
// lower-cased line with plain substring search unless a whole word is asked.
#include "common/core_log_diagnostic.h"

#include "common/common_print.h"
#include "common/log_sanitizer.h"

#include <QRegularExpression>

#include <array>
#include <initializer_list>

namespace mv {

namespace {

// Needles must be given in lower case, since the text handed in is already lower-cased and this
// comparison is case-sensitive.
bool has(const QString &s, QLatin1String needle) {
    return s.contains(needle);
}
bool hasAny(const QString &s, std::initializer_list<const char *> needles) {
    for (const char *n : needles)
        if (s.contains(QLatin1String(n))) return true;
    return false;
}
// Accepts an occurrence only when neither neighbour is a-z, 0-9 or "_", so "tun" is found in
// "[tun] listen" but not in "tunnel". The text must be lower-cased first, because a capital letter
// would count as a boundary. The word must not be empty, as the scan moves on by its length.
bool hasWord(const QString &s, QLatin1String word) {
    qsizetype from = 0;
    while ((from = s.indexOf(word, from)) >= 0) {
        const qsizetype end = from + word.size();
        auto isWord = [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
        };
        const bool startOk = from == 0 || !isWord(s.at(from - 1));
        const bool endOk = end >= s.size() || !isWord(s.at(end));
        if (startOk && endOk) return true;
        from = end;
    }
    return false;
}

// One row of the cause table: a line containing any one of the needles gets this cause.
struct CauseRow {
    std::initializer_list<const char *> needles;
    const char *cause;
};

// Picks the cause from the wording alone, independently of which error code the line gets. The
// first matching row wins, so order is part of the meaning: "i/o timeout" gives "timeout" because
// that row stands above "i/o", and "invalid config" must stay above the broader "invalid". When
// adding a row, place it above any row whose needles would also match its lines.
QString generalCause(const QString &l) {
    // The size has to follow the row count: too many rows fail to compile, while a spare slot has
    // no needles and so matches nothing.
    static const std::array<CauseRow, 21> rows = {{
        {{"unexpected eof", "truncated"}, "unexpected_eof"},
        {{"empty data", "no data"}, "empty_data"},
        {{"permission denied", "not permitted"}, "permission_denied"},
        {{"no such file", "not found", "can't find"}, "not_found"},
        {{"no space left", "disk full"}, "storage_full"},
        {{"timeout", "deadline"}, "timeout"},
        {{"cancelled", "canceled"}, "cancelled"},
        {{"no such host", "host lookup", "dns lookup"}, "dns_lookup_failed"},
        {{"x509", "certificate"}, "tls_certificate"},
        {{"handshake"}, "tls_handshake"},
        {{"connection refused"}, "connection_refused"},
        {{"network is unreachable"}, "network_unreachable"},
        {{"no route"}, "no_route"},
        {{"connection reset"}, "connection_reset"},
        {{"broken pipe"}, "broken_pipe"},
        {{"address already in use"}, "address_in_use"},
        {{"unsupported", "was removed"}, "unsupported"},
        {{"invalid config", "parse config", "unmarshalrawconfig"}, "invalid_config"},
        {{"invalid", "malformed"}, "invalid_data"},
        {{"panic", "[bug]"}, "panic"},
        {{"i/o", " io "}, "io"},
    }};
    for (const auto &row : rows)
        if (hasAny(l, row.needles)) return QString::fromLatin1(row.cause);
    return QStringLiteral("unknown");
}

// Expects a line whose trimmed form begins with the prefix below; it is cut off by length without
// another check. For "[udp] resolve ip error: can't resolve ip: couldn't find ip: host" the
// remainder is "couldn't find ip: host", which gives "dns_no_address". The other texts must match
// the whole remainder, so any extra words after them lead to the fallback.
QString resolverCause(const QString &l, const QString &fallback) {
    static const QLatin1String prefix("[udp] resolve ip error:");
    static const QLatin1String cant("can't resolve ip:");
    QString rest = l.trimmed().mid(prefix.size()).trimmed();
    if (rest.startsWith(cant)) rest = rest.mid(cant.size()).trimmed();
    if (rest == QLatin1String("couldn't find ip") || rest.startsWith(QLatin1String("couldn't find ip:")))
        return QStringLiteral("dns_no_address");
    if (rest == QLatin1String("all dns requests failed")) return QStringLiteral("dns_upstream_failed");
    if (rest == QLatin1String("ipv6 disabled")) return QStringLiteral("ipv6_disabled");
    if (rest == QLatin1String("ip version error")) return QStringLiteral("ip_version_mismatch");
    return fallback;
}

// Builds the code from the prefix and the first step recognised: "CORE_MMDB" with a line
// mentioning "download" gives "CORE_MMDB_DOWNLOAD_FAILED", even if the line also says "invalid". A
// line naming no step counts as a failed initialization.
CoreLogDiagnostic geoRule(const QString &l, const QString &prefix, const QString &component,
                          const QString &cause) {
    if (has(l, QLatin1String("download"))) return {prefix + "_DOWNLOAD_FAILED", component, "download", cause};
    if (hasAny(l, {"invalid", "verify"})) return {prefix + "_VALIDATE_FAILED", component, "validate", cause};
    if (hasAny(l, {"save", "write"})) return {prefix + "_SAVE_FAILED", component, "save", cause};
    return {prefix + "_INIT_FAILED", component, "initialize", cause};
}

// Pairs the lower-case text to look for with the name used in the error code and, lower-cased, in
// the operation.
struct Listener {
    const char *phrase;
    const char *name;
};
constexpr std::array<Listener, 9> kListeners = {{{"start http server", "HTTP"},
                                                 {"start socks server", "SOCKS"},
                                                 {"start redir server", "REDIR"},
                                                 {"start shadowsocks server", "SHADOWSOCKS"},
                                                 {"start vmess server", "VMESS"},
                                                 {"start tuic server", "TUIC"},
                                                 {"start tproxy server", "TPROXY"},
                                                 {"start mixed", "MIXED"},
                                                 {"start tunnel", "TUNNEL"}}};

// The only tags that sanitizeCoreText passes on; it replaces other tags with "CORE", so adding one
// here lets it appear in sanitized output.
const QStringList kKnownTags = {"CORE", "TCP",  "UDP",      "DNS",      "TUN",
                                "GEO",  "RULE", "PROVIDER", "IPTABLES", "SNIFFER"};

} // namespace

// Works in two stages: connection attempts are ruled out first, then the rest is searched for
// failure words. A line with "dial " and "timeout" is therefore no failure, although "timeout"
// alone would make it one. The words "initial" or "default interface lost" lift that exclusion and
// let the second stage decide.
bool LogSanitizer::isCoreFailureText(const QString &line) {
    const QString l = line.toLower();
    // One failed connection attempt to a destination is the user's traffic,
    // not a failure of the core.
    if (hasAny(l, {"dial ", "dialer", "connect error", "connection refused", "network unreachable",
                   "no route to host"}) &&
        !hasAny(l, {"initial", "default interface lost"}))
        return false;
    // Matches whole words, so "failed" counts but "failures" does not. The pattern is lower case
    // because it runs on the lower-cased line.
    static const QRegularExpression failure(
        R"(\b(?:error|failed|failure|fatal|panic|timeout|unable|unavailable)\b|\bcannot\b|\bcan't\b|\bnot found\b|\bpermission denied\b|\bconnection refused\b|\bunreachable\b|\binterface lost\b)");
    return failure.match(l).hasMatch();
}

// Runs down a list of rules in which the first match returns, so specific phrases must stand above
// the broad words they contain. The cause is worked out separately: "parse config error: no such
// file" gets the code CORE_CONFIG_PARSE_FAILED with the cause "not_found". Lines that match
// nothing end as CORE_UNKNOWN_ERROR, so a code is always set.
CoreLogDiagnostic LogSanitizer::classifyCoreError(const QString &line) {
    const QString l = line.toLower();
    const QString cause = generalCause(l);
    auto row = [&](const char *code, const char *component, const char *operation) {
        return CoreLogDiagnostic{code, component, operation, cause};
    };

    // Tests the start of the trimmed line, not just its presence, because resolverCause removes
    // the prefix by its length.
    if (l.trimmed().startsWith(QLatin1String("[udp] resolve ip error:")))
        return {"CORE_UDP_RESOLVE_FAILED", "dns", "resolve_udp", resolverCause(l, cause)};
    // Uses a fixed cause instead of the general one, and stands above the TLS rule so that a
    // handshake alert sent by the remote side keeps its own code.
    if (has(l, QLatin1String("[alert from server]")))
        return {"CORE_REMOTE_ALERT", "transport", "remote_alert", "remote_alert"};
    if (has(l, QLatin1String("parse config"))) return row("CORE_CONFIG_PARSE_FAILED", "config", "parse");
    if (hasAny(l, {"unmarshalrawconfig", "decode config"}))
        return row("CORE_CONFIG_DECODE_FAILED", "config", "decode");
    if (hasAny(l, {"routing-mark configuration", "interface-name configuration"}))
        return row("CORE_CONFIG_OPTION_UNSUPPORTED", "config", "validate");
    // Must precede the whole-word "tun" rule, which would report this line as a failed creation.
    if (has(l, QLatin1String("tun close failed"))) return row("CORE_TUN_CLOSE_FAILED", "tun", "close");
    // Must stay above the "config" rule further down, since "configure" contains that word.
    if (hasAny(l, {"configure tun interface", "tun configure"}))
        return row("CORE_TUN_CONFIGURE_FAILED", "tun", "configure");
    // Code and operation are chosen by two independent tests: a line with both "tls" and "serve"
    // gives CORE_CONTROLLER_TLS_FAILED with the operation "serve".
    if (has(l, QLatin1String("external controller")))
        return row(has(l, QLatin1String("tls")) ? "CORE_CONTROLLER_TLS_FAILED"
                                                : "CORE_CONTROLLER_LISTEN_FAILED",
                   "controller", has(l, QLatin1String("serve")) ? "serve" : "listen");
    // Comes before the plain "listener" rule so that the protocol is kept. "start mixed server
    // error: address already in use" gives CORE_MIXED_LISTEN_FAILED, operation "listen_mixed" and
    // cause "address_in_use".
    for (const auto &listener : kListeners) {
        if (l.contains(QLatin1String(listener.phrase))) {
            const QString name = QString::fromLatin1(listener.name);
            return {"CORE_" + name + "_LISTEN_FAILED", "listener", "listen_" + name.toLower(), cause};
        }
    }
    if (has(l, QLatin1String("listener"))) return row("CORE_LISTENER_START_FAILED", "listener", "listen");
    // Takes every remaining line that contains "config" or "yaml", including ones that also
    // mention DNS or geo data. A rule for a more specific configuration message has to go above
    // this one.
    if (hasAny(l, {"config", "yaml"})) return row("CORE_CONFIG_APPLY_FAILED", "config", "apply");
    if (has(l, QLatin1String("start dns server(udp)")))
        return row("CORE_DNS_UDP_LISTEN_FAILED", "dns", "listen_udp");
    if (has(l, QLatin1String("start dns server(tcp)")))
        return row("CORE_DNS_TCP_LISTEN_FAILED", "dns", "listen_tcp");
    // Catches the form without a protocol, so the UDP and TCP variants have to be tested first.
    if (has(l, QLatin1String("start dns server"))) return row("CORE_DNS_LISTEN_FAILED", "dns", "listen");
    // The word "deadline" is also a needle of the "timeout" cause, so that is the cause here
    // unless an earlier row of the table matches.
    if (has(l, QLatin1String("cannot set deadline")))
        return row("CORE_DOH_DEADLINE_FAILED", "dns", "set_deadline");
    if (hasAny(l, {"doq", "close the conn"})) return row("CORE_DOQ_CLOSE_FAILED", "dns", "close");
    // Asks for a whole word because "asn" also occurs inside words such as "wasn't". It comes
    // before the "mmdb" rule, so a line naming both is reported as ASN data.
    if (hasWord(l, QLatin1String("asn"))) return geoRule(l, "CORE_GEO_ASN", "geo_asn", cause);
    if (has(l, QLatin1String("geosite"))) return geoRule(l, "CORE_GEOSITE", "geosite", cause);
    if (has(l, QLatin1String("geoip"))) return geoRule(l, "CORE_GEOIP", "geoip", cause);
    if (has(l, QLatin1String("mmdb"))) return geoRule(l, "CORE_MMDB", "mmdb", cause);
    if (hasAny(l, {"[geo]", "geo database"})) return row("CORE_GEO_UPDATE_FAILED", "geo", "update");
    // Broad on purpose of order: the DNS server start and deadline messages have already returned
    // above.
    if (hasAny(l, {"dns", "host lookup"})) return row("CORE_DNS_RUNTIME_FAILED", "dns", "resolve");
    if (has(l, QLatin1String("default interface lost")))
        return row("CORE_TUN_INTERFACE_LOST", "tun", "monitor");
    // A whole word is needed here, otherwise a line about a "tunnel" would be taken for the TUN
    // device.
    if (hasWord(l, QLatin1String("tun"))) {
        const bool listen = has(l, QLatin1String("listen"));
        return row(listen ? "CORE_TUN_LISTEN_FAILED" : "CORE_TUN_CREATE_FAILED", "tun",
                   listen ? "listen" : "create");
    }
    if (has(l, QLatin1String("iptables"))) return row("CORE_IPTABLES_APPLY_FAILED", "system", "iptables");
    if (has(l, QLatin1String("process-name")))
        return row("CORE_PROCESS_LOOKUP_INIT_FAILED", "process", "initialize");
    if (hasAny(l, {"proxy provider", "rule provider"}))
        return row("CORE_PROVIDER_INITIALIZATION_FAILED", "provider", "initialize");
    if (has(l, QLatin1String("write time to system")))
        return row("CORE_NTP_WRITE_FAILED", "ntp", "write_time");
    if (has(l, QLatin1String("listenlocalconn")))
        return row("CORE_TPROXY_PACKET_FAILED", "tproxy", "receive_packet");
    if (has(l, QLatin1String("sniffer"))) return row("CORE_SNIFFER_FAILED", "sniffer", "inspect");
    if (has(l, QLatin1String("second response")))
        return row("CORE_OUTBOUND_SECOND_RESPONSE_FAILED", "outbound", "read_response");
    // A panic whose text matches an earlier rule, such as one mentioning "dns", takes that rule's
    // code; its panic nature can then show only in the cause.
    if (hasAny(l, {"panic", "[bug]"})) return row("CORE_INTERNAL_PANIC", "runtime", "panic");
    if (hasAny(l, {"updater", "downloading ui"})) return row("CORE_UPDATE_FAILED", "updater", "update");
    if (hasAny(l, {"socket done", "ipc disconnected"}))
        return {"CORE_IPC_DISCONNECTED", "core_process", "ipc", "disconnected"};
    if (has(l, QLatin1String("service binding failed")))
        return {"CORE_SERVICE_BIND_FAILED", "service_bridge", "bind", "binding_failed"};
    if (has(l, QLatin1String("service disconnected")))
        return {"CORE_SERVICE_DISCONNECTED", "service_bridge", "connection", "disconnected"};
    // Tested before the network rule, so "connect error: tls handshake failure" is a TLS failure
    // with the cause "tls_handshake".
    if (hasAny(l, {"tls", "x509", "certificate", "handshake"}))
        return row("CORE_TLS_FAILED", "transport", "handshake");
    if (hasAny(l, {"dial", "connect", "socket", "network", "no route"}))
        return row("CORE_NETWORK_FAILED", "network", "connect");
    return row("CORE_UNKNOWN_ERROR", "core", "runtime");
}

// Returns only fixed wording, a tag from the known list or the classification, so hosts and paths
// in the line do not get through. "[dns] cache miss" becomes "[DNS] core event", and "[UDP]
// resolve IP error: ipv6 disabled" becomes "[DNS] core error code=CORE_UDP_RESOLVE_FAILED
// cause=ipv6_disabled". The four words tested here are substrings and a smaller set than in
// isCoreFailureText: a line with just "timeout" is a plain event.
QString LogSanitizer::sanitizeCoreText(const QString &line) {
    const QString l = line.toLower();
    if (!hasAny(l, {"error", "failed", "fatal", "panic"})) {
        static const QRegularExpression tagRe(R"(^\s*\[([A-Z0-9_-]{1,24})\])",
                                              QRegularExpression::CaseInsensitiveOption);
        const auto m = tagRe.match(line);
        const QString tag = m.hasMatch() ? m.captured(1).toUpper() : QString();
        return QStringLiteral("[%1] core event").arg(kKnownTags.contains(tag) ? tag : QStringLiteral("CORE"));
    }
    return classifyCoreError(line).summary();
}

// Carries over only the classification; the core's own text is not put into the result.
DiagnosticInfo coreFailureDiagnostic(const QString &coreText) {
    const CoreLogDiagnostic c = LogSanitizer::classifyCoreError(coreText);
    return DiagnosticInfo{.cause = c.cause,
                          .component = c.component,
                          .errorCode = c.coreErrorCode,
                          .operation = c.operation,
                          .schema = QStringLiteral("core_diag_v1")};
}

} // namespace mv
