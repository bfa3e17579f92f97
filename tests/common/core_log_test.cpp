#include "diagnostics_tests.h"

#include "common/core_log_diagnostic.h"
#include "common/log_sanitizer.h"

#include <QTest>

using mv::CoreLogDiagnostic;
using mv::LogSanitizer;

void CoreLogTest::classification_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("cause");
    auto row = [](const char *name, const char *line, const char *code, const char *comp, const char *op,
                  const char *cause) { QTest::newRow(name) << line << code << comp << op << cause; };
    row("udp resolver, no address", "  [UDP] resolve ip error: can't resolve ip: couldn't find ip",
        "CORE_UDP_RESOLVE_FAILED", "dns", "resolve_udp", "dns_no_address");
    row("udp resolver, upstream", "[UDP] resolve ip error: all dns requests failed",
        "CORE_UDP_RESOLVE_FAILED", "dns", "resolve_udp", "dns_upstream_failed");
    row("udp resolver, other text keeps the general cause", "[UDP] resolve ip error: i/o timeout",
        "CORE_UDP_RESOLVE_FAILED", "dns", "resolve_udp", "timeout");
    row("remote alert has a fixed cause", "tls: [alert from server] handshake failure", "CORE_REMOTE_ALERT",
        "transport", "remote_alert", "remote_alert");
    row("mixed listener before generic listener",
        "Start Mixed(http+socks) server error: listen tcp 127.0.0.1:7890: bind: address already in use",
        "CORE_MIXED_LISTEN_FAILED", "listener", "listen_mixed", "address_in_use");
    row("config before dns", "dns config error", "CORE_CONFIG_APPLY_FAILED", "config", "apply", "unknown");
    row("parse config", "parse config error: yaml: line 3", "CORE_CONFIG_PARSE_FAILED", "config", "parse",
        "invalid_config");
    row("controller tls", "External controller tls serve error", "CORE_CONTROLLER_TLS_FAILED", "controller",
        "serve", "unknown");
    row("geosite download", "GeoSite database download failed: timeout", "CORE_GEOSITE_DOWNLOAD_FAILED",
        "geosite", "download", "timeout");
    row("asn as a word", "asn database invalid", "CORE_GEO_ASN_VALIDATE_FAILED", "geo_asn", "validate",
        "invalid_data");
    row("asn inside a word", "basnet failed", "CORE_UNKNOWN_ERROR", "core", "runtime", "unknown");
    row("mmdb save", "can't write mmdb: no space left on device", "CORE_MMDB_SAVE_FAILED", "mmdb", "save",
        "storage_full");
    row("tun as a word with listen", "tun device listen failed: permission denied", "CORE_TUN_LISTEN_FAILED",
        "tun", "listen", "permission_denied");
    row("tunnel is not tun", "tunnelling failed", "CORE_UNKNOWN_ERROR", "core", "runtime", "unknown");
    row("interface lost", "default interface lost", "CORE_TUN_INTERFACE_LOST", "tun", "monitor", "unknown");
    row("ipc", "socket done", "CORE_IPC_DISCONNECTED", "core_process", "ipc", "disconnected");
    row("service binding", "service binding failed", "CORE_SERVICE_BIND_FAILED", "service_bridge", "bind",
        "binding_failed");
    row("panic", "panic: runtime error: index out of range", "CORE_INTERNAL_PANIC", "runtime", "panic",
        "panic");
    row("tls", "x509: certificate signed by unknown authority", "CORE_TLS_FAILED", "transport", "handshake",
        "tls_certificate");
    row("network", "dial tcp: connection reset by peer", "CORE_NETWORK_FAILED", "network", "connect",
        "connection_reset");
}

void CoreLogTest::classification() {
    QFETCH(QString, line);
    QFETCH(QString, code);
    QFETCH(QString, component);
    QFETCH(QString, operation);
    QFETCH(QString, cause);
    QCOMPARE(LogSanitizer::classifyCoreError(line), (CoreLogDiagnostic{code, component, operation, cause}));
}

void CoreLogTest::logListText_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("stored");
    QTest::newRow("udp resolver") << "[UDP] resolve ip error: can't resolve ip: couldn't find ip"
                                  << "[DNS] core error code=CORE_UDP_RESOLVE_FAILED cause=dns_no_address";
    QTest::newRow("listener")
        << "Start Mixed(http+socks) server error: listen tcp 127.0.0.1:7890: bind: address already in use"
        << "[LISTENER] core error code=CORE_MIXED_LISTEN_FAILED cause=address_in_use";
    QTest::newRow("known tag keeps only the tag")
        << "[TCP] 127.0.0.1:5000 --> user@example.com:443 match Match using DIRECT"
        << "[TCP] core event";
    QTest::newRow("lower-case tag") << " [dns] hijack example.com"
                                    << "[DNS] core event";
    QTest::newRow("unknown tag") << "[FOO] hello"
                                 << "[CORE] core event";
    QTest::newRow("no tag") << "hello /Users/alice"
                            << "[CORE] core event";
    QTest::newRow("error inside another word is classified")
        << "[TCP] terrorist.example"
        << "[CORE] core error code=CORE_UNKNOWN_ERROR cause=unknown";
}

void CoreLogTest::logListText() {
    QFETCH(QString, line);
    QFETCH(QString, stored);
    QCOMPARE(LogSanitizer::sanitizeCoreText(line), stored);
}

void CoreLogTest::failureTest_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("failure");
    QTest::newRow("one refused dial") << "dial tcp 1.2.3.4:443: connect: connection refused" << false;
    QTest::newRow("dialer while initialising") << "initialize dialer failed" << true;
    QTest::newRow("interface lost with refused") << "default interface lost, connection refused" << true;
    QTest::newRow("initialising without failure word") << "initial dial 1.2.3.4" << false;
    QTest::newRow("plain notice") << "[TCP] connected" << false;
    QTest::newRow("unable") << "unable to open file" << true;
    QTest::newRow("can't") << "can't load geoip" << true;
    QTest::newRow("word inside a word") << "errors-total 3" << false;
}

void CoreLogTest::failureTest() {
    QFETCH(QString, line);
    QFETCH(bool, failure);
    QCOMPARE(LogSanitizer::isCoreFailureText(line), failure);
}
