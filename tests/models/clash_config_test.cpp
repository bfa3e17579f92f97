/*
 * Pins down how the core configuration is read from and written to JSON: defaults, key names and
 * order, and what happens to damaged input. Damage is treated in two ways, and the tables keep
 * them apart: some parts quietly fall back to defaults, others throw a DecodeError whose text
 * begins with the path of the bad value. Round trips then show that a written configuration reads
 * back equal and produces the same text again. The remaining tests cover proxy group types, the
 * TUN settings derived for a route mode, and the lenient decoding of the DNS section.
 */
#include "models_tests.h"

#include "models/clash_config.h"
#include "support/test_main.h"

#include <QTest>

using namespace mv;

void ClashConfigTest::defaults() {
    // An object without keys must equal a default-constructed value, so the decoder and the member
    // initialisers cannot drift apart.
    const auto c = fromJsonText<ClashConfig>("{}");
    QCOMPARE(c, ClashConfig{});
    QCOMPARE(c.mixedPort, 35940);
    QCOMPARE(c.socksPort + c.port + c.redirPort + c.tproxyPort, 0);
    QCOMPARE(c.mode, Mode::global);
    QCOMPARE(c.logLevel, LogLevel::error);
    QCOMPARE(c.keepAliveInterval, 30);
    QVERIFY(c.unifiedDelay && c.tcpConcurrent && !c.allowLan && !c.ipv6);
    QCOMPARE(c.geodataLoader, GeodataLoader::memconservative);
    QCOMPARE(c.externalController, ExternalControllerStatus::close);
    QVERIFY(c.proxyGroups.empty() && c.rule.isEmpty() && c.hosts.empty() && !c.globalUa);

    const Json j = toJson(c);
    // Json iterates in insertion order, so the joined string fixes both the names and the sequence
    // in which toJson writes them. A new field has to be added here at the place where it is
    // written.
    QStringList keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys << QString::fromStdString(it.key());
    QCOMPARE(
        keys.join(u' '),
        QStringLiteral("mixed-port socks-port port redir-port tproxy-port mode allow-lan log-level ipv6 "
                       "find-process-mode keep-alive-interval unified-delay tcp-concurrent tun dns geox-url "
                       "geodata-loader proxy-groups rule global-ua external-controller hosts"));
    MV_COMPARE_JSON(j["tun"],
                    Json::parse(R"({"enable":false,"device":"Marovane","auto-route":false,"stack":"mixed",)"
                                R"("dns-hijack":["any:53"],"route-address":[]})"));
    MV_COMPARE_JSON(j["external-controller"], Json(""));
    // An unset user agent is written as null and its key stays in the output.
    MV_COMPARE_JSON(j["global-ua"], Json());
    // The external controller, when opened, listens on loopback only.
    MV_COMPARE_JSON(toJson(ExternalControllerStatus::open), Json("127.0.0.1:9090"));
    for (const char *key : {"mmdb", "asn", "geoip", "geosite"})
        QVERIFY(QString::fromStdString(j["geox-url"][key].get<std::string>())
                    .contains(QStringLiteral("/releases/download/latest/")));
    QVERIFY(j["geox-url"]["asn"].get<std::string>().ends_with("/GeoLite2-ASN.mmdb"));
}

void ClashConfigTest::damagedPartsFallBack_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("error"); // empty: decodes
    // A fraction is cut off, not rounded: 15.9 gives 15.
    QTest::newRow("fraction cut") << R"({"keep-alive-interval":15.9})"
                                  << "";
    // Falls back to FindProcessMode::always, while an unknown value for mode in the next row fails
    // the whole decoding.
    QTest::newRow("unknown process mode") << R"({"find-process-mode":"strict"})"
                                          << "";
    // Wire names are case sensitive, so "Rule" is not accepted for rule.
    QTest::newRow("mode in wrong case") << R"({"mode":"Rule"})"
                                        << R"(mode: Invalid value "Rule")";
    // Missing keys inside tun take their defaults one by one, and the given enable survives.
    QTest::newRow("tun partly given") << R"({"tun":{"enable":true}})"
                                      << "";
    // One bad value resets the whole section: enable was true in the input, yet the result equals
    // Tun{}, where it is false.
    QTest::newRow("tun with unknown stack") << R"({"tun":{"enable":true,"stack":"bogus"}})"
                                            << "";
    // The fallback covers damage inside the object only. A section that is not an object at all is
    // an error, and the dns rows below follow the same rule.
    QTest::newRow("tun not an object") << R"({"tun":"on"})"
                                       << "tun: expected object, got string";
    QTest::newRow("geox with number") << R"({"geox-url":{"mmdb":5}})"
                                      << "";
    QTest::newRow("dns damaged") << R"({"dns":{"enable":false,"fallback-filter":{"geoip":"yes"}}})"
                                 << "";
    QTest::newRow("dns not an object") << R"({"dns":[]})"
                                       << "dns: expected object, got array";
    // List positions in error paths count from 0, so the second rule is reported as rule[1].
    QTest::newRow("rule not text") << R"({"rule":["MATCH,DIRECT",5]})"
                                   << "rule[1]: expected string";
    QTest::newRow("hosts value not text") << R"({"hosts":{"a.lan":["1.1.1.1"]}})"
                                          << "hosts.a.lan: expected string";
    QTest::newRow("group without type") << R"({"proxy-groups":[{"name":"g"}]})"
                                        << "proxy-groups[0].type: required";
    // Group types are accepted only in the configuration form, not under the name used here.
    QTest::newRow("group in core form") << R"({"proxy-groups":[{"name":"g","type":"Selector"}]})"
                                        << R"(proxy-groups[0].type: unimplemented group type "Selector")";
    QTest::newRow("controller on all interfaces") << R"({"external-controller":"0.0.0.0:9090"})"
                                                  << "external-controller: Invalid value";
}

void ClashConfigTest::damagedPartsFallBack() {
    QFETCH(QString, json);
    QFETCH(QString, error);
    // The expected text is compared as a prefix, so a row may leave out the end of a message.
    if (!error.isEmpty()) {
        try {
            fromJsonText<ClashConfig>(json.toStdString());
            // QFAIL returns from the function and throws nothing, so the handler below cannot
            // mistake it for the expected error.
            QFAIL("decoding should fail");
        } catch (const DecodeError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(error), e.what());
        }
        return;
    }
    const auto c = fromJsonText<ClashConfig>(json.toStdString());
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // The checks are picked by row name. A new row that decodes needs its own line here, and a
    // renamed row needs its line renamed too; otherwise the test proves only that nothing was
    // thrown.
    if (tag == QLatin1String("fraction cut")) QCOMPARE(c.keepAliveInterval, 15);
    if (tag == QLatin1String("unknown process mode")) QCOMPARE(c.findProcessMode, FindProcessMode::always);
    if (tag == QLatin1String("tun partly given")) {
        Tun expected;
        expected.enable = true;
        QCOMPARE(c.tun, expected);
    }
    if (tag == QLatin1String("tun with unknown stack")) QCOMPARE(c.tun, Tun{});
    if (tag == QLatin1String("geox with number")) QCOMPARE(c.geoXUrl, GeoXUrl{});
    if (tag == QLatin1String("dns damaged")) QCOMPARE(c.dns, Dns{}); // whole default, enable true again
}

void ClashConfigTest::roundTrip() {
    ClashConfig c;
    c.mode = Mode::rule;
    c.findProcessMode = FindProcessMode::off;
    c.tun.enable = true;
    c.tun.routeAddress = {QStringLiteral("10.0.0.0/8")};
    // An empty list differs from an absent key: it must come back empty and not be filled with the
    // default servers.
    c.dns.nameserver = {};
    c.globalUa = QStringLiteral("clash.meta");
    c.externalController = ExternalControllerStatus::open;
    c.rule = {QStringLiteral("MATCH,DIRECT")};
    // Inserted z before a, so that a container or writer that sorts its keys would be noticed
    // below.
    c.hosts.insert_or_assign(QStringLiteral("z.lan"), QStringLiteral("10.0.0.2"));
    c.hosts.insert_or_assign(QStringLiteral("a.lan"), QStringLiteral("10.0.0.1, 10.0.0.3"));
    ProxyGroup g;
    // Names outside ASCII check that the text survives the way through UTF-8 and back.
    g.name = QStringLiteral("自动选择");
    g.type = GroupType::URLTest;
    g.proxies = QStringList{QStringLiteral("香港 01")};
    g.excludeFilter = QStringLiteral("过期");
    g.expectedStatus = Json::parse("[200,204]");
    c.proxyGroups = {g};
    const std::string text = toJson(c).dump();
    const auto back = fromJsonText<ClashConfig>(text);
    QCOMPARE(back, c);
    // Comparing the text as well is not redundant: equality ignores the order of hosts, so a lost
    // order would show only here.
    QCOMPARE(toJson(back).dump(), text);
    // The hosts table keeps its order on the way out.
    QVERIFY(text.find("\"z.lan\"") < text.find("\"a.lan\""));
    // Deep equality of free JSON and maps, whatever the order of map keys.
    auto other = c;
    // Changes nothing but the free JSON value inside a group, which equality must reach through
    // the list of groups.
    other.proxyGroups[0].expectedStatus = Json::parse("[200]");
    QVERIFY(other != c);
    auto reordered = c;
    reordered.hosts = OrderedMap<QString>{{QStringLiteral("a.lan"), QStringLiteral("10.0.0.1, 10.0.0.3")},
                                          {QStringLiteral("z.lan"), QStringLiteral("10.0.0.2")}};
    QCOMPARE(reordered, c);
}

void ClashConfigTest::proxyGroupForms() {
    // Every kind reads and writes in the configuration form.
    for (auto t : enumValues<GroupType>()) {
        ProxyGroup g;
        g.name = QStringLiteral("g");
        g.type = t;
        const Json j = toJson(g);
        // Data and size are passed together, so the name need not end in a null character.
        QCOMPARE(
            QString::fromStdString(j["type"].get<std::string>()),
            QString::fromLatin1(groupTypeConfigName(t).data(), qsizetype(groupTypeConfigName(t).size())));
        QCOMPARE(fromJson<ProxyGroup>(j), g);
    }
    // The value of excludeFilter is read from the key "expected-filter", so "x" wins over the
    // "exclude-filter" next to it. The interval is cut from 300.7 to 300, and expected-status
    // stays the free JSON it was.
    const auto g = fromJsonText<ProxyGroup>(
        R"({"name":"g","type":"load-balance","expected-filter":"x","exclude-filter":"ignored","interval":300.7,"expected-status":"200/302"})");
    QCOMPARE(g.excludeFilter, std::optional<QString>(QStringLiteral("x")));
    QCOMPARE(g.interval, std::optional<qint64>(300));
    MV_COMPARE_JSON(g.expectedStatus, Json("200/302"));
    // Optional keys left out of the input stay unset and do not turn into empty lists.
    QVERIFY(!g.proxies && !g.use && !g.hidden);
}

void ClashConfigTest::realTun() {
    Tun stored;
    // Device, autoRoute and routeAddress are given values that the result must not keep, so a
    // plain copy of the stored settings would fail.
    stored.enable = true;
    stored.device = QStringLiteral("utun9");
    stored.autoRoute = false;
    stored.stack = TunStack::gvisor;
    stored.dnsHijack = {QStringLiteral("198.18.0.2:53")};
    stored.routeAddress = {QStringLiteral("0.0.0.0/1")};
    // The outcome is the same for all route modes: a fixed device name, automatic routing on and
    // no route addresses, while enable, stack and dnsHijack are taken over.
    for (auto mode : enumValues<RouteMode>()) {
        const Tun real = stored.getRealTun(mode);
        QCOMPARE(real.device, QStringLiteral("Tessara"));
        QVERIFY(real.autoRoute);
        QVERIFY(real.routeAddress.isEmpty());
        QCOMPARE(real.enable, stored.enable);
        QCOMPARE(real.stack, stored.stack);
        QCOMPARE(real.dnsHijack, stored.dnsHijack);
    }
}

void ClashConfigTest::dnsDecoding_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value"); // JSON of the field after decoding
    QTest::newRow("empty") << "{}"
                           << "listen"
                           << R"("127.0.0.1:1053")";
    QTest::newRow("disabled") << R"({"enable":false})"
                              << "enable"
                              << "false";
    QTest::newRow("redir-host") << R"({"enhanced-mode":"redir-host"})"
                                << "enhanced-mode"
                                << R"("redir-host")";
    // The spelling "fakeip" is not a wire name, so all of the section falls back; the check on
    // enable shows it, as the given false turns into the default true.
    QTest::newRow("value name instead of wire name") << R"({"enhanced-mode":"fakeip","enable":false})"
                                                     << "enable"
                                                     << "true";
    // Damage in the nested filter reaches outwards: the valid listen address beside it is replaced
    // by the default too.
    QTest::newRow("damaged filter") << R"({"listen":"0.0.0.0:53","fallback-filter":{"geoip":"yes"}})"
                                    << "listen"
                                    << R"("127.0.0.1:1053")";
    // Only a missing key takes the default; a list that is present but empty is kept.
    QTest::newRow("empty list is a value") << R"({"nameserver":[]})"
                                           << "nameserver"
                                           << "[]";
    QTest::newRow("stored listen kept") << R"({"listen":"0.0.0.0:1053"})"
                                        << "listen"
                                        << R"("0.0.0.0:1053")";
    QTest::newRow("policy order kept") << R"({"nameserver-policy":{"z.com":"1.1.1.1","a.com":"8.8.8.8"}})"
                                       << "nameserver-policy"
                                       << R"({"z.com":"1.1.1.1","a.com":"8.8.8.8"})";
}

void ClashConfigTest::dnsDecoding() {
    QFETCH(QString, json);
    QFETCH(QString, field);
    QFETCH(QString, value);
    // safeDnsFromJson gives defaults for damaged content, where the ordinary decoder could throw.
    const Dns dns = safeDnsFromJson(Json::parse(json.toStdString()));
    const Json written = toJson(dns);
    // Compares dumped text, so the order of keys inside an object counts, as the policy row
    // requires.
    QCOMPARE(QString::fromStdString(written[field.toStdString()].dump()), value);
    // What was written goes back through the ordinary decoder, so the repaired section must also
    // be valid without the fallback.
    QCOMPARE(fromJsonText<Dns>(written.dump()), dns);
    // The complete defaults are checked for the empty row alone, since the other rows change some
    // of them or test one field.
    if (json == QLatin1String("{}")) {
        QCOMPARE(dns, Dns{});
        // The counts catch a field that is added or dropped without its default being checked
        // here.
        QCOMPARE(written.size(), std::size_t(16));
        QCOMPARE(written["fallback-filter"].size(), std::size_t(5));
        MV_COMPARE_JSON(written["fake-ip-range"], Json("198.18.0.1/16"));
        MV_COMPARE_JSON(written["enhanced-mode"], Json("fake-ip"));
        MV_COMPARE_JSON(written["default-nameserver"], Json::parse(R"(["223.5.5.5"])"));
        MV_COMPARE_JSON(written["fallback"], Json::parse(R"(["tls://8.8.4.4","tls://1.1.1.1"])"));
        MV_COMPARE_JSON(written["fallback-filter"]["ipcidr"], Json::parse(R"(["240.0.0.0/4"])"));
        MV_COMPARE_JSON(written["fallback-filter"]["geoip-code"], Json("CN"));
        QCOMPARE(written["fallback-filter"]["domain"].size(), std::size_t(3));
        // Takes the first entry by position, which works because the policy table keeps its order.
        MV_COMPARE_JSON(written["nameserver-policy"].begin().value(), Json("114.114.114.114"));
        MV_COMPARE_JSON(written["nameserver-policy"]["geosite:cn"], written["nameserver"][0]);
        MV_COMPARE_JSON(written["proxy-server-nameserver"][0], written["nameserver"][0]);
        MV_COMPARE_JSON(written["fake-ip-filter"][0], Json("*.lan"));
    }
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_models_tests.cpp"
