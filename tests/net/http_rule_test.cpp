/*
 * Checks the rule that sends a request either direct or through the local HTTP proxy, depending on
 * the connection state and the target address. A state source supplies the connected flag and the
 * port, and the rule is read in two forms: as a "DIRECT" or "PROXY host:port" string and as the
 * QNetworkProxy that Qt clients receive. The state source and the application proxy factory are
 * process-wide, so cleanup has to reset both between tests.
 */
#include "net_tests.h"

#include "net/tessara_http_overrides.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

#include <atomic>
#include <memory>

using mv::HttpProxyState;
using mv::TessaraHttpOverrides;

// QtTest calls this after each test function and each data row, also when one fails, so an
// installed proxy rule cannot reach the next test.
void HttpRuleTest::cleanup() {
    TessaraHttpOverrides::setStateSource(nullptr);
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
}

void HttpRuleTest::findProxy_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("disconnected") << false << 35940 << u"https://example.com/"_qs << u"DIRECT"_qs;
    QTest::newRow("connected") << true << 35940 << u"https://example.com/"_qs << u"PROXY localhost:35940"_qs;
    QTest::newRow("user's port") << true << 7890 << u"http://example.com/json"_qs
                                 << u"PROXY localhost:7890"_qs;
    QTest::newRow("127.0.0.1 goes direct") << true << 7890 << u"http://127.0.0.1:9090/"_qs << u"DIRECT"_qs;
    QTest::newRow("localhost is proxied")
        << true << 7890 << u"http://localhost:9090/"_qs << u"PROXY localhost:7890"_qs;
    QTest::newRow("other loopback is proxied")
        << true << 7890 << u"http://127.0.0.2/"_qs << u"PROXY localhost:7890"_qs;
    QTest::newRow("port zero") << true << 0 << u"https://example.com/"_qs << u"DIRECT"_qs;
    // Ports end at 65535. Cut down to 16 bits, 70000 would become 4464, so the range has to be
    // checked before narrowing.
    QTest::newRow("port out of range") << true << 70000 << u"https://example.com/"_qs << u"DIRECT"_qs;
}

void HttpRuleTest::findProxy() {
    QFETCH(bool, connected);
    QFETCH(int, port);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    TessaraHttpOverrides::setStateSource([=] { return HttpProxyState{connected, port}; });
    QCOMPARE(TessaraHttpOverrides::handleFindProxy(QUrl(url)), expected);

    // The Qt proxy a client of the rule uses says the same.
    std::unique_ptr<QNetworkAccessManager> client(TessaraHttpOverrides::createClient());
    const QList<QNetworkProxy> proxies = client->proxyFactory()->queryProxy(QNetworkProxyQuery(QUrl(url)));
    // Exactly one entry: a second one, such as NoProxy, would let Qt go direct when the proxy
    // fails.
    QCOMPARE(proxies.size(), 1);
    if (expected == u"DIRECT") {
        QCOMPARE(proxies[0].type(), QNetworkProxy::NoProxy);
    } else {
        QCOMPARE(proxies[0].type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxies[0].hostName(), u"127.0.0.1"_qs);
        QCOMPARE(int(proxies[0].port()), port);
    }
}

void HttpRuleTest::followsTheStateWithoutReinstall() {
    // The source lambda shares ownership of the flag, so the flag stays valid after this function
    // returns, until cleanup drops the source.
    auto connected = std::make_shared<std::atomic<bool>>(false);
    TessaraHttpOverrides::setStateSource([connected] { return HttpProxyState{connected->load(), 35940}; });
    TessaraHttpOverrides::install();
    std::unique_ptr<QNetworkAccessManager> client(TessaraHttpOverrides::createClient());
    const QNetworkProxyQuery query(QUrl(u"https://example.com/json"_qs));
    // value(0) on an empty list gives a default-constructed proxy of type DefaultProxy, which
    // matches neither expected type, so an empty answer fails the comparison.
    const auto globalType = [&] { return QNetworkProxyFactory::proxyForQuery(query).value(0).type(); };
    const auto clientType = [&] { return client->proxyFactory()->queryProxy(query).value(0).type(); };

    QCOMPARE(globalType(), QNetworkProxy::NoProxy);
    QCOMPARE(clientType(), QNetworkProxy::NoProxy);
    // Only the flag changes from here on. The factory and the client made while disconnected must
    // both see it, which fails if either keeps the state from its creation.
    connected->store(true);
    QCOMPARE(globalType(), QNetworkProxy::HttpProxy);
    QCOMPARE(clientType(), QNetworkProxy::HttpProxy);
    connected->store(false);
    QCOMPARE(globalType(), QNetworkProxy::NoProxy);
    QCOMPARE(clientType(), QNetworkProxy::NoProxy);
}
