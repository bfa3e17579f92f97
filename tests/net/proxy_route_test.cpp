#include "net_tests.h"

#include "check_runner.h"
#include "core_harness.h"
#include "ip_service_server.h"
#include "net/tessara_http_overrides.h"

#include <QNetworkAccessManager>

#include <atomic>
#include <memory>

using mv::HttpProxyState;
using mv::IpInfo;
using mv::Request;
using mv::Result;
using mv::TessaraHttpOverrides;
using mv::test::CoreHarness;
using mv::test::IpServiceServer;

void ProxyRouteTest::cleanup() {
    TessaraHttpOverrides::setStateSource(nullptr);
}

void ProxyRouteTest::requestsReachTheCoreWhileConnected() {
    // The stand-in core relays everything direct on its mixed port and reports each relayed connection.
    CoreHarness core;
    QVERIFY(core.start());
    QVERIFY(core.initialise());
    const quint16 mixedPort = mv::test::closedLoopbackPort();
    const QString config = uR"(mixed-port: %1
mode: "direct"
proxies:
  - name: "n1"
    type: "socks5"
    server: "127.0.0.1"
    port: 9
proxy-groups:
  - name: "Proxy"
    type: "select"
    proxies: ["n1"]
rules:
  - "MATCH,DIRECT"
)"_qs.arg(mixedPort);
    QCOMPARE(QString::fromStdString(core.setup(config)["data"].dump()), u"\"\""_qs);
    QCOMPARE(QString::fromStdString(core.call("startListener")["data"].dump()), u"true"_qs);

    auto connected = std::make_shared<std::atomic<bool>>(true);
    TessaraHttpOverrides::setStateSource([connected, mixedPort] {
        return HttpProxyState{connected->load(), mixedPort};
    });

    IpServiceServer service(IpServiceServer::Mode::Answer, 200,
                            R"({"query":"203.0.113.9","countryCode":"NL"})");
    const auto expected = Result<IpInfo>::success(IpInfo{u"203.0.113.9"_qs, u"NL"_qs});
    // One client for every step: the rule is read per request, never reinstalled.
    std::unique_ptr<QNetworkAccessManager> client(TessaraHttpOverrides::createClient());
    const auto check = [&](const QString &host) -> std::optional<Result<IpInfo>> {
        Request request({mv::IpService{QUrl(service.url(u"/json"_qs, host)), &IpInfo::fromQueryJson}},
                        client.get());
        auto outcome = mv::test::startCheck(request);
        if (!QTest::qWaitFor([&] { return outcome->has_value(); }, 10000)) return std::nullopt;
        return **outcome;
    };
    const auto relayedTo = [&](const char *host) {
        int n = 0;
        for (const auto &tracker : core.events("request"))
            if (tracker["metadata"].value("host", std::string()) == host) ++n;
        return n;
    };

    // Connected: "localhost" goes through the core.
    QCOMPARE(check(u"localhost"_qs), std::optional(expected));
    QTRY_COMPARE(relayedTo("localhost"), 1);
    QCOMPARE(service.requests().size(), 1);
    QVERIFY(service.requests()[0].startsWith("GET /json "));

    // Connected, but 127.0.0.1 goes direct.
    QCOMPARE(check(u"127.0.0.1"_qs), std::optional(expected));
    QCOMPARE(service.requests().size(), 2);

    // Disconnected: "localhost" goes direct too.
    connected->store(false);
    QCOMPARE(check(u"localhost"_qs), std::optional(expected));
    QCOMPARE(service.requests().size(), 3);

    // Only the first request was relayed (the core reports what it relays as it closes).
    QTRY_VERIFY(!core.events("request").empty());
    QCOMPARE(core.events("request").size(), std::size_t(1));
}
