/*
 * Runs a live core against local servers and checks where its mixed port sends real connections.
 * Each test gets a fresh Fixture with an origin server, two upstream proxies, a port where nothing
 * listens and a core configured with their ports. A test fetches through the mixed port, reads the
 * servers' connection and request counts to see which way the traffic went, and holds the core's
 * own replies and events against them. The core must be started, initialised, set up and told to
 * listen, in that order, before the first fetch.
 */
#include "core_harness.h"
#include "local_servers.h"
#include "stand_in_tests.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTestEventLoop>

#include <memory>

using mv::test::CoreHarness;
using mv::test::Json;
using mv::test::OriginServer;
using mv::test::ProxyFetch;
using mv::test::UpstreamProxy;

// The servers are declared before the core, so destruction runs the other way round: the core goes
// first, while its upstreams still exist.
struct CoreDataPlaneTest::Fixture {
    OriginServer origin;
    UpstreamProxy u1{UpstreamProxy::Kind::Socks5};
    UpstreamProxy u2{UpstreamProxy::Kind::Http};
    // No server is started on this port, so a dial to it fails. The node "dead" points here.
    quint16 deadPort = mv::test::freeLoopbackPort();
    // Chosen before the core runs because the configuration has to name it; the core opens it only
    // at startListener.
    quint16 mixedPort = mv::test::freeLoopbackPort();
    CoreHarness core;

    QString config(const char *mode = "rule") const {
        return uR"(mixed-port: %1
mode: "%2"
proxies:
  - name: "u1"
    type: "socks5"
    server: "127.0.0.1"
    port: %3
  - name: "u2"
    type: "http"
    server: "127.0.0.1"
    port: %4
  - name: "dead"
    type: "socks5"
    server: "127.0.0.1"
    port: %5
  - name: "ss"
    type: "ss"
    server: "127.0.0.1"
    port: %3
    cipher: "aes-128-gcm"
    password: "secret"
proxy-groups:
  - name: "Proxy"
    type: "select"
    proxies: ["u1", "u2", "dead", "ss"]
  - name: "Auto"
    type: "url-test"
    proxies: ["dead", "u2"]
  - name: "Chain"
    type: "relay"
    proxies: ["u1", "u2"]
rules:
  - "DOMAIN,blocked.test,REJECT"
  - "domain-suffix,typo.test,REJECT"
  - "AND,((DOMAIN,localhost),(NETWORK,UDP)),REJECT"
  - "AND,((DOMAIN,localhost),(NETWORK,TCP)),Chain"
  - "DOMAIN,localhost,Chain"
  - "IP-CIDR,127.0.0.0/8,Proxy"
  - "MATCH,DIRECT"
)"_qs.arg(mixedPort)
            .arg(QLatin1String(mode))
            .arg(u1.port())
            .arg(u2.port())
            .arg(deadPort);
    }

    ProxyFetch::Result fetch(ProxyFetch::Mode mode, const QByteArray &path = "/small",
                             const QString &host = u"127.0.0.1"_qs) {
        return mv::test::fetchThrough(mode, mixedPort, host, origin.port(), path);
    }

    Json select(const char *group, const char *proxy) {
        return core.callRecord("changeProxy", Json{{"group-name", group}, {"proxy-name", proxy}});
    }

    // The reply's data is JSON in text form, so it is parsed a second time to reach the "up" and
    // "down" byte counts.
    Json traffic(const char *method, bool onlyProxied) {
        return Json::parse(core.call(method, onlyProxied)["data"].get<std::string>());
    }

    // As with the traffic figures, data holds a record as text. Its value is the measured delay,
    // or -1 when the test failed.
    qint64 delay(const char *proxy, const char *mode, const QString &url) {
        const Json reply = core.callRecord("asyncTestDelay", Json{{"proxy-name", proxy},
                                                                  {"timeout", 3000},
                                                                  {"test-url", url.toStdString()},
                                                                  {"test-mode", mode}});
        return Json::parse(reply["data"].get<std::string>())["value"].get<qint64>();
    }
};

// QtTest calls this before each test function and each data row, and skips the function if a check
// fails here.
void CoreDataPlaneTest::init() {
    m_fx = new Fixture;
    QVERIFY(m_fx->core.start());
    QVERIFY(m_fx->core.initialise());
    CORE_COMPARE_JSON(m_fx->core.setup(m_fx->config())["data"], Json(""));
    CORE_COMPARE_JSON(m_fx->core.call("startListener")["data"], Json(true));
}

void CoreDataPlaneTest::cleanup() {
    // Takes the core and the servers down together, so the next test or row starts with all counts
    // at zero.
    delete m_fx;
    m_fx = nullptr;
}

namespace {
enum class Client { QtHttpProxy, QtSocks5, RawConnect, RawSocks5 };

// Fetches through the mixed port with Qt's own proxy clients or with the raw handshakes.
std::pair<int, QByteArray> fetchWith(Client client, quint16 mixedPort, quint16 originPort) {
    const QString url = u"http://127.0.0.1:%1/small"_qs.arg(originPort);
    if (client == Client::RawConnect || client == Client::RawSocks5) {
        const auto result = mv::test::fetchThrough(
            client == Client::RawConnect ? ProxyFetch::Mode::HttpConnect : ProxyFetch::Mode::Socks5,
            mixedPort, u"127.0.0.1"_qs, originPort, "/small");
        return {result.status, result.body};
    }
    QNetworkAccessManager manager;
    // For a plain http URL Qt sends an HTTP proxy the absolute URI instead of a CONNECT, so this
    // client covers a different path from RawConnect.
    manager.setProxy(
        QNetworkProxy(client == Client::QtHttpProxy ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy,
                      u"127.0.0.1"_qs, mixedPort));
    // Declared after the manager so that it is deleted first. The manager is the reply's parent:
    // if it went first, it would delete the reply and the unique_ptr would do so again.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    // The result of the wait is not needed. After 15 seconds without an answer the status
    // attribute is invalid and toInt() gives 0, which fails the caller's comparison with 200.
    QTest::qWaitFor([&] { return reply->isFinished(); }, 15000);
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}
} // namespace

void CoreDataPlaneTest::fetchThroughEachInbound_data() {
    // The enum is carried as an int, which QtTest can store without a metatype declaration; the
    // test casts it back.
    QTest::addColumn<int>("client");
    QTest::newRow("http proxy, absolute URI") << int(Client::QtHttpProxy);
    QTest::newRow("socks5") << int(Client::QtSocks5);
    QTest::newRow("http CONNECT") << int(Client::RawConnect);
    QTest::newRow("socks5 with a domain name") << int(Client::RawSocks5);
}

void CoreDataPlaneTest::fetchThroughEachInbound() {
    QFETCH(int, client);
    Fixture &fx = *m_fx;
    const auto [status, body] = fetchWith(Client(client), fx.mixedPort, fx.origin.port());
    QCOMPARE(status, 200);
    QCOMPARE(body, OriginServer::smallBody());
    // 127.0.0.1 matches the IP-CIDR rule, whose group selects u1 first.
    QCOMPARE(fx.u1.connections(), 1);
    QCOMPARE(fx.u2.connections(), 0);
    QCOMPARE(fx.origin.requests(), 1);
}

void CoreDataPlaneTest::changeProxyMovesTraffic() {
    Fixture &fx = *m_fx;
    QCOMPARE(fx.fetch(ProxyFetch::Mode::HttpAbsolute).status, 200);
    QCOMPARE(fx.u1.connections(), 1);
    CORE_COMPARE_JSON(fx.select("Proxy", "u2")["data"], Json(""));
    QCOMPARE(fx.fetch(ProxyFetch::Mode::HttpAbsolute).status, 200);
    QCOMPARE(fx.fetch(ProxyFetch::Mode::Socks5).status, 200);
    // The counts only add up, so one that stands still is evidence too: u1 remains at 1 while u2
    // takes both later fetches, and the origin has seen all three.
    QCOMPARE(fx.u1.connections(), 1);
    QCOMPARE(fx.u2.connections(), 2);
    QCOMPARE(fx.origin.requests(), 3);
    const auto requests = fx.core.events("request");
    QCOMPARE(requests.size(), size_t(3));
    // A chain starts with the node that was dialled and ends with the outermost group.
    CORE_COMPARE_JSON(requests[0]["chains"], Json::parse(R"(["u1","Proxy"])"));
    CORE_COMPARE_JSON(requests[2]["chains"], Json::parse(R"(["u2","Proxy"])"));

    // A node that cannot dial refuses the connection instead of leaking it elsewhere.
    CORE_COMPARE_JSON(fx.select("Proxy", "ss")["data"], Json(""));
    // The core answers CONNECT with 502 when the chosen node cannot dial. "ss" fails although its
    // port is u1's and open, "dead" because nothing listens there. The origin's count staying at 3
    // shows that neither fetch found another way out.
    QCOMPARE(fx.fetch(ProxyFetch::Mode::HttpConnect).status, 502);
    CORE_COMPARE_JSON(fx.select("Proxy", "dead")["data"], Json(""));
    QCOMPARE(fx.fetch(ProxyFetch::Mode::HttpConnect).status, 502);
    QCOMPARE(fx.origin.requests(), 3);
}

void CoreDataPlaneTest::downloadShowsInTraffic() {
    Fixture &fx = *m_fx;
    constexpr qint64 size = 4 * 1024 * 1024;
    // Zeroes the totals so that the figures below come from this test's fetches alone.
    fx.core.call("resetTraffic");
    const auto result = fx.fetch(ProxyFetch::Mode::Socks5, "/big?n=" + QByteArray::number(size));
    QCOMPARE(result.status, 200);
    QVERIFY(result.bodySize >= size);
    const Json total = fx.traffic("getTotalTraffic", false);
    const Json proxied = fx.traffic("getTotalTraffic", true);
    QVERIFY2(total["down"].get<qint64>() >= size, total.dump().c_str());
    QVERIFY(total["up"].get<qint64>() > 0);
    CORE_COMPARE_JSON(proxied, total); // everything went through u1
    QVERIFY(fx.traffic("getTraffic", false)["down"].get<qint64>() > 0);

    // Direct traffic counts in the totals but not in the proxied figures.
    CORE_COMPARE_JSON(fx.core.callRecord("updateConfig", Json{{"mode", "direct"}})["data"], Json(""));
    QCOMPARE(fx.fetch(ProxyFetch::Mode::Socks5).status, 200);
    QVERIFY(fx.traffic("getTotalTraffic", false)["down"].get<qint64>() > total["down"].get<qint64>());
    CORE_COMPARE_JSON(fx.traffic("getTotalTraffic", true), proxied);

    fx.core.call("resetTraffic");
    CORE_COMPARE_JSON(fx.traffic("getTotalTraffic", false), Json::parse(R"({"up":0,"down":0})"));
}

void CoreDataPlaneTest::routingByModeAndRule() {
    Fixture &fx = *m_fx;
    // Rule mode: REJECT closes, a relay group chains both upstreams.
    QCOMPARE(fx.fetch(ProxyFetch::Mode::Socks5, "/small", u"blocked.test"_qs).status, 0);
    // Status 0 means that no HTTP answer came back. The origin's count shows that the request was
    // refused before it got there.
    QCOMPARE(fx.origin.requests(), 0);
    const auto chained = fx.fetch(ProxyFetch::Mode::Socks5, "/small", u"localhost"_qs);
    QCOMPARE(chained.status, 200);
    // One fetch leaves one connection at each upstream, so the traffic passed through both and did
    // not choose between them.
    QCOMPARE(fx.u1.connections(), 1);
    QCOMPARE(fx.u2.connections(), 1);
    const Json relayed = fx.core.events("request").back();
    CORE_COMPARE_JSON(relayed["chains"].back(), Json("Chain"));
    // The logical rule holds as a whole: the UDP-only one never takes a TCP
    // stream, the TCP one does.
    CORE_COMPARE_JSON(relayed["rule"], Json("AND"));
    CORE_COMPARE_JSON(relayed["rulePayload"], Json("((DOMAIN,localhost),(NETWORK,TCP))"));

    // Direct mode: no upstream is used.
    CORE_COMPARE_JSON(fx.core.callRecord("updateConfig", Json{{"mode", "direct"}})["data"], Json(""));
    QCOMPARE(fx.fetch(ProxyFetch::Mode::Socks5, "/small", u"blocked.test"_qs).status, 0); // does not resolve
    QCOMPARE(fx.fetch(ProxyFetch::Mode::HttpAbsolute).status, 200);
    // Both counts still stand at 1 from the relayed fetch, so the direct one touched neither
    // upstream.
    QCOMPARE(fx.u1.connections(), 1);
    QCOMPARE(fx.u2.connections(), 1);
    CORE_COMPARE_JSON(fx.core.events("request").back()["chains"], Json::parse(R"(["DIRECT"])"));

    // Global mode follows GLOBAL's selection, through nested groups.
    CORE_COMPARE_JSON(fx.core.callRecord("updateConfig", Json{{"mode", "global"}})["data"], Json(""));
    // The configuration defines no GLOBAL group: the core supplies it, and it takes a node as well
    // as a group for its selection.
    CORE_COMPARE_JSON(fx.select("GLOBAL", "u2")["data"], Json(""));
    QCOMPARE(fx.fetch(ProxyFetch::Mode::HttpAbsolute).status, 200);
    QCOMPARE(fx.u2.connections(), 2);
    // Proxy still has its first member selected, so the path is now GLOBAL, Proxy, u1. That takes
    // u1 from 1 connection to 2 and gives a chain of three names.
    CORE_COMPARE_JSON(fx.select("GLOBAL", "Proxy")["data"], Json(""));
    QCOMPARE(fx.fetch(ProxyFetch::Mode::HttpAbsolute).status, 200);
    QCOMPARE(fx.u1.connections(), 2);
    CORE_COMPARE_JSON(fx.core.events("request").back()["chains"], Json::parse(R"(["u1","Proxy","GLOBAL"])"));
}

void CoreDataPlaneTest::delayTests() {
    Fixture &fx = *m_fx;
    const QString url = u"http://127.0.0.1:%1/small"_qs.arg(fx.origin.port());
    QVERIFY(fx.delay("u1", "tcp", url) > 0);
    QVERIFY(fx.delay("u1", "url", url) > 0);
    QVERIFY(fx.delay("u2", "url", url) > 0);
    QVERIFY(fx.delay("DIRECT", "url", url) > 0);
    // The URL tests above did reach the origin, so its count is noted here; the failing ones must
    // not add to it.
    const int originBefore = fx.origin.requests();
    // All four failures give the same -1 in both modes: a closed port, a node that cannot dial,
    // REJECT and a name that is not configured. "ss" fails even in "tcp" mode although its port
    // accepts connections, so an open port alone does not count as success.
    for (const char *mode : {"tcp", "url"}) {
        QCOMPARE(fx.delay("dead", mode, url), qint64(-1));
        QCOMPARE(fx.delay("ss", mode, url), qint64(-1));
        QCOMPARE(fx.delay("REJECT", mode, url), qint64(-1));
        QCOMPARE(fx.delay("ghost", mode, url), qint64(-1));
    }
    // Here the node works and the target does not: u1 is up, but nothing listens on deadPort.
    QCOMPARE(fx.delay("u1", "url", u"http://127.0.0.1:%1/small"_qs.arg(fx.deadPort)), qint64(-1));
    QCOMPARE(fx.origin.requests(), originBefore);
    // A group is measured through its current member.
    QVERIFY(fx.delay("Proxy", "url", url) > 0);
    // The URL-test group follows the measured delays: "dead" failed, so u2 leads.
    CORE_COMPARE_JSON(fx.core.call("getProxies")["data"]["Auto"]["now"], Json("u2"));

    // Each answer also comes as a delay event with the same record.
    const auto events = fx.core.events("delay");
    QVERIFY(!events.empty());
    // The last delay asked for was the group's. Its event carries the name "Proxy", not that of
    // the member it was measured through.
    const Json &last = events.back();
    CORE_COMPARE_JSON(last["name"], Json("Proxy"));
    CORE_COMPARE_JSON(last["url"], Json(url.toStdString()));
    QVERIFY(last["value"].get<qint64>() > 0);

    // A slow test (its target accepts but never answers) does not hold back other requests.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const Json slow = {{"proxy-name", "u1"},
                       {"timeout", 5000},
                       {"test-url", u"http://127.0.0.1:%1/"_qs.arg(silent.serverPort()).toStdString()},
                       {"test-mode", "url"}};
    // Sent raw under its own id because call() waits for the reply, which would hide the very
    // thing tested. The inner dump() turns the record into text and the outer one quotes and
    // escapes it, since data is a string that holds JSON.
    fx.core.sendRaw(QByteArray(R"({"method":"asyncTestDelay","data":)") + Json(slow.dump()).dump().c_str() +
                    R"(,"id":"slow"})");
    CORE_COMPARE_JSON(fx.core.call("getIsInit")["data"], Json(true));
    // A wait of 0 only looks at what has arrived. Null means that getIsInit was answered while the
    // slow test was still running.
    QVERIFY(fx.core.waitReply("slow", 0).is_null());
}

void CoreDataPlaneTest::stopListenerRefusesConnections() {
    Fixture &fx = *m_fx;
    CORE_COMPARE_JSON(fx.core.call("stopListener")["data"], Json(true));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, fx.mixedPort);
    // connectToHost only starts the attempt, so the error is polled for.
    QTRY_COMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);

    CORE_COMPARE_JSON(fx.core.call("startListener")["data"], Json(true));
    QCOMPARE(fx.fetch(ProxyFetch::Mode::Socks5).status, 200);

    // A port that is taken cannot be opened: the answer is false.
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
    // The listener is closed before the port changes. updateConfig then has no open port to move,
    // and the clash comes to light at startListener.
    CORE_COMPARE_JSON(fx.core.call("stopListener")["data"], Json(true));
    CORE_COMPARE_JSON(fx.core.callRecord("updateConfig", Json{{"mixed-port", squatter.serverPort()}})["data"],
                      Json(""));
    CORE_COMPARE_JSON(fx.core.call("startListener")["data"], Json(false));
}

void CoreDataPlaneTest::requestAndLogEvents() {
    Fixture &fx = *m_fx;
    QCOMPARE(fx.fetch(ProxyFetch::Mode::Socks5).status, 200);
    QVERIFY(fx.core.events("log").empty()); // no log events before startLog
    CORE_COMPARE_JSON(fx.core.call("startLog")["data"], Json(true));
    QCOMPARE(fx.fetch(ProxyFetch::Mode::HttpConnect).status, 200);
    // The log event may arrive after the fetch has returned, hence the polling.
    QTRY_VERIFY(!fx.core.events("log").empty());
    const Json log = fx.core.events("log").back();
    CORE_COMPARE_JSON(log["LogLevel"], Json("info"));
    QVERIFY(QString::fromStdString(log["Payload"]).contains(u"127.0.0.1:%1"_qs.arg(fx.origin.port())));

    const auto requests = fx.core.events("request");
    QCOMPARE(requests.size(), size_t(2));
    const Json &tracker = requests.back();
    std::vector<std::string> keys;
    for (const auto &item : tracker.items())
        keys.push_back(item.key());
    // The expected names are not in alphabetical order, so this comparison covers the order in
    // which the core writes the fields as well as their names.
    QCOMPARE(keys, (std::vector<std::string>{"id", "upload", "download", "start", "metadata", "chains",
                                             "rule", "rulePayload"}));
    QVERIFY(tracker["id"] != requests.front()["id"]);
    QVERIFY(QDateTime::fromString(QString::fromStdString(tracker["start"]), Qt::ISODateWithMs).isValid());
    CORE_COMPARE_JSON(tracker["rule"], Json("IP-CIDR"));
    CORE_COMPARE_JSON(tracker["rulePayload"], Json("127.0.0.0/8"));
    const Json &metadata = tracker["metadata"];
    // The count catches a field that is added or dropped; only some of the 17 are compared by
    // value below.
    QCOMPARE(metadata.size(), size_t(17));
    CORE_COMPARE_JSON(metadata["network"], Json("tcp"));
    CORE_COMPARE_JSON(metadata["destinationIP"], Json("127.0.0.1"));
    // The port is sent as text, so a number here would not compare equal.
    CORE_COMPARE_JSON(metadata["destinationPort"], Json(std::to_string(fx.origin.port())));
    CORE_COMPARE_JSON(metadata["sourceIP"], Json("127.0.0.1"));
    CORE_COMPARE_JSON(metadata["dnsMode"], Json("normal"));
    QVERIFY(metadata["sourceGeoIP"].is_array());
}

// Measures the core's memory after a warm-up of 1,000 connections and again after 10,000 more, and
// allows a growth of less than 4 MiB between the two.
void CoreDataPlaneTest::manyShortConnectionsKeepMemoryFlat() {
    Fixture &fx = *m_fx;
    CORE_COMPARE_JSON(fx.core.callRecord("updateConfig", Json{{"mode", "direct"}})["data"], Json(""));
    // Runs `count` fetches, `parallel` at a time; answers how many got the origin's text.
    auto run = [&](int count, int parallel) {
        int started = 0, ok = 0, finished = 0;
        QTestEventLoop loop; // a real event loop: the polling waits would slow the run tenfold
        // Starts one fetch, and each fetch that finishes calls it again, so the number in flight
        // stays at `parallel` until `count` have been started. With 1000 and 32, the loop below
        // starts 32 and the done handlers the other 968. It is a std::function because the lambda
        // has to name itself.
        std::function<void()> next = [&] {
            if (started >= count) return;
            ++started;
            auto *fetch = new ProxyFetch(ProxyFetch::Mode::Socks5, fx.mixedPort, u"127.0.0.1"_qs,
                                         fx.origin.port(), "/small");
            // The pointer is captured by value because the local variable is gone when the signal
            // comes; the counters are shared by reference. deleteLater() is needed because the
            // fetch is still emitting its own signal.
            QObject::connect(fetch, &ProxyFetch::done, fetch, [&, fetch] {
                ok += fetch->result().body == OriginServer::smallBody() ? 1 : 0;
                ++finished;
                fetch->deleteLater();
                // Counts finished fetches and not successful ones, so a failed fetch cannot keep
                // the loop waiting; it shows in the returned number instead.
                if (finished == count) loop.exitLoop();
                next();
            });
            fetch->start();
        };
        for (int i = 0; i < parallel; ++i)
            next();
        // Ends with the last fetch or after five minutes. In the second case the result falls
        // short of `count` and the caller's comparison fails.
        loop.enterLoopMSecs(300000);
        return ok;
    };
    auto memory = [&] {
        // Collects first, so that the figure shows what the core still holds and not garbage
        // waiting to be freed.
        fx.core.call("forceGc");
        return QString::fromStdString(fx.core.call("getMemory")["data"].get<std::string>()).toLongLong();
    };
    QCOMPARE(run(1000, 32), 1000); // warm up: caches and buffers reach their working size
    const qint64 before = memory();
    QCOMPARE(run(10000, 32), 10000);
    const qint64 after = memory();
    CORE_COMPARE_JSON(fx.core.call("getIsInit")["data"], Json(true));
    qInfo("core memory before %lld, after 10000 connections %lld", before, after);
    // Spread over 10,000 connections, 4 MiB is about 419 bytes each. A steady leak of 512 bytes
    // per connection would come to 5,120,000 bytes and fail.
    QVERIFY2(after - before < 4 * 1024 * 1024, qPrintable(u"grew by %1 bytes"_qs.arg(after - before)));
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_stand_in_tests.cpp"
