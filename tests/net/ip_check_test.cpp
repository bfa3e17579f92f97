/*
 * Checks the IP lookup that asks several services at once and takes the first valid answer. Each
 * test starts IpServiceServer instances on loopback, wraps them as services with a chosen JSON
 * reader, and starts a check whose result appears in a shared optional once it ends. Network
 * events need the event loop, hence the QTRY macros, while the deadline runs on a manual clock
 * that moves only when a test advances it. The possible ends are a valid answer, an empty success
 * when no service delivers, and a "cancelled" error.
 */
#include "net_tests.h"

#include "check_runner.h"
#include "ip_service_server.h"
#include "support/manual_clock.h"

#include <memory>
#include <vector>

using mv::IpInfo;
using mv::IpService;
using mv::Request;
using mv::Result;
using mv::test::IpServiceServer;
using Mode = mv::test::IpServiceServer::Mode;

namespace {

// The values are pasted in without JSON escaping, so pass only text free of quotes and
// backslashes.
QByteArray countryCodeBody(const char *ip, const char *cc) {
    return QByteArray(R"({"ip":")") + ip + R"(","country_code":")" + cc + R"("})";
}

// A service on a local server, read with the reader of the given layout.
IpService localService(const IpServiceServer &server, IpInfo (*reader)(const mv::Json &)) {
    return IpService{QUrl(server.url()), reader};
}

// What a check returns when no service gave a usable answer: a success without data, which callers
// must tell apart from both a found address and an error.
Result<IpInfo> emptySuccess() {
    return Result<IpInfo>{std::nullopt, mv::ResultType::success, QString()};
}

} // namespace

// A host's place in the list decides its path and answer layout: the third gets /json and the
// sixth /geoip. The fifth is the only one asked over plain http, and the eighth is dropped because
// there are just seven layouts.
void IpCheckTest::servicesOnHosts() {
    const auto services =
        mv::ipServicesForHosts({u"a.test"_qs, u"b.test"_qs, u"c.test"_qs, u"d.test"_qs, u"e.test:8080"_qs,
                                u"f.test"_qs, u"g.test"_qs, u"extra.test"_qs});
    QStringList urls;
    for (const auto &s : services)
        urls << s.url.toString();
    QCOMPARE(urls, (QStringList{u"https://a.test/"_qs, u"https://b.test/"_qs, u"https://c.test/json"_qs,
                                u"https://d.test/json"_qs, u"http://e.test:8080/json"_qs,
                                u"https://f.test/geoip"_qs, u"https://g.test/json"_qs}));
    QCOMPARE(mv::defaultIpServices().size(), std::size_t(7));
    for (const auto &s : mv::defaultIpServices())
        QVERIFY2(s.url.isValid() && !s.url.host().isEmpty(), qPrintable(s.url.toString()));
}

void IpCheckTest::layoutReaders_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("1 country_code") << 0 << QByteArray(R"({"ip":"203.0.113.1","country_code":"DE"})");
    // "country" holds a full name here, so this layout must take the code from "cc"; in the
    // seventh layout "country" is the code itself.
    QTest::newRow("2 cc") << 1 << QByteArray(R"({"ip":"203.0.113.1","country":"Germany","cc":"DE"})");
    QTest::newRow("3 country_code") << 2
                                    << QByteArray(R"({"ip":"203.0.113.1","country_code":"DE","city":"x"})");
    QTest::newRow("4 cc") << 3 << QByteArray(R"({"cc":"DE","ip":"203.0.113.1"})");
    QTest::newRow("5 query") << 4
                             << QByteArray(
                                    R"({"status":"success","query":"203.0.113.1","countryCode":"DE"})");
    QTest::newRow("6 country_code") << 5 << QByteArray(R"({"ip":"203.0.113.1","country_code":"DE"})");
    QTest::newRow("7 country") << 6 << QByteArray(R"({"ip":"203.0.113.1","country":"DE"})");
}

// Reads each body twice: with the reader for its own position, which must succeed, and with one
// that expects other keys, which must give an empty success. Position 4 is the only layout using
// "query" and "countryCode", so it serves as the mismatch for the other six, and position 0 is the
// mismatch for it.
void IpCheckTest::layoutReaders() {
    QFETCH(int, position);
    QFETCH(QByteArray, body);
    mv::test::ManualClockScope clock;
    // The host is irrelevant; only the seven readers are used, each paired with a local server.
    const auto layouts = mv::ipServicesForHosts(QStringList(7, u"h.test"_qs));
    IpServiceServer right(Mode::Answer, 200, body);
    Request request({localService(right, layouts[position].reader)});
    auto outcome = mv::test::startCheck(request);
    QTRY_VERIFY(outcome->has_value());
    QCOMPARE(**outcome, Result<IpInfo>::success(IpInfo{u"203.0.113.1"_qs, u"DE"_qs}));

    // The same answer read with a layout that expects other keys does not count.
    const auto otherReader = layouts[position == 4 ? 0 : 4].reader;
    IpServiceServer wrong(Mode::Answer, 200, body);
    Request other({localService(wrong, otherReader)});
    outcome = mv::test::startCheck(other);
    QTRY_VERIFY(outcome->has_value());
    QCOMPARE(**outcome, emptySuccess());
}

void IpCheckTest::fastestValidAnswerWins() {
    mv::test::ManualClockScope clock;
    // This answer would be valid, but it is held back, so the check must not wait for it although
    // it is first in the list.
    IpServiceServer slowValid(Mode::Hold, 200, countryCodeBody("198.51.100.1", "US"));
    IpServiceServer malformed(Mode::Answer, 200, R"({"ip":"198.51.100.2","country_code":)");
    IpServiceServer lacksKeys(Mode::Answer, 200, R"({"foo":1})");
    // The body is a valid answer, so only the 404 status can disqualify it.
    IpServiceServer notFound(Mode::Answer, 404, countryCodeBody("198.51.100.3", "FR"));
    // The one usable answer comes from the last service, which shows that list order does not
    // decide the winner.
    IpServiceServer valid(Mode::Answer, 200, R"({"ip":"198.51.100.7","country":"JP"})");
    Request request({localService(slowValid, &IpInfo::fromCountryCodeJson),
                     localService(malformed, &IpInfo::fromCountryCodeJson),
                     localService(lacksKeys, &IpInfo::fromCountryCodeJson),
                     localService(notFound, &IpInfo::fromCountryCodeJson),
                     localService(valid, &IpInfo::fromCountryJson)});
    mv::CancelToken token;
    auto outcome = mv::test::startCheck(request, token);
    QTRY_VERIFY(outcome->has_value());
    QCOMPARE(**outcome, Result<IpInfo>::success(IpInfo{u"198.51.100.7"_qs, u"JP"_qs}));

    // The check stops what is still running and cancels the caller's token.
    QVERIFY(token.isCancelled());
    // The server learns of the hang-up through its own socket, so this count needs the event loop
    // to run.
    QTRY_COMPARE(slowValid.abandoned(), 1);
    // A deadline timer left behind would still be pending on the manual clock.
    QCOMPARE(clock.clock.pending(), 0);
    // Every service was asked with the desktop browser's User-Agent.
    for (const IpServiceServer *server : {&slowValid, &malformed, &lacksKeys, &notFound, &valid}) {
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(server->firstHeader("User-Agent"), QByteArray(Request::kUserAgent));
    }
}

void IpCheckTest::allFailingGivesEmptySuccess() {
    mv::test::ManualClockScope clock;
    // The servers are held by pointer because a QObject can be neither copied nor moved, which a
    // vector of values would need when it grows.
    std::vector<std::unique_ptr<IpServiceServer>> servers;
    const auto add = [&](Mode mode, int status, QByteArray body) {
        servers.push_back(std::make_unique<IpServiceServer>(mode, status, std::move(body)));
    };
    // Each entry fails for its own reason: error status, empty body, HTML, an array instead of an
    // object, text that is no address, a number for "ip", too long a body, and a closed
    // connection.
    add(Mode::Answer, 500, countryCodeBody("192.0.2.1", "US"));
    add(Mode::Answer, 200, QByteArray());
    add(Mode::Answer, 200, "<html>portal</html>");
    add(Mode::Answer, 200, R"(["192.0.2.1","US"])");
    add(Mode::Answer, 200, R"({"ip":"portal login","country_code":"US"})");
    add(Mode::Answer, 200, R"({"ip":1,"country_code":"US"})");
    // The padding alone is kMaxAnswerBytes long, so the whole body exceeds the limit whatever its
    // value. The keys are valid, which leaves size as the only reason to reject it.
    add(Mode::Answer, 200,
        R"({"ip":"192.0.2.1","country_code":"US","pad":")" + QByteArray(Request::kMaxAnswerBytes, 'x') +
            "\"}");
    add(Mode::Close, 200, QByteArray());
    std::vector<IpService> services;
    for (const auto &server : servers)
        services.push_back(localService(*server, &IpInfo::fromCountryCodeJson));
    // Nothing listens on this port, so the connection itself is refused, a failure that comes
    // before any HTTP exchange.
    services.push_back(IpService{QUrl(u"http://127.0.0.1:%1/json"_qs.arg(mv::test::closedLoopbackPort())),
                                 &IpInfo::fromCountryCodeJson});
    Request request(services);
    auto outcome = mv::test::startCheck(request);
    // Ends as soon as the last service failed, long before the deadline.
    QTRY_VERIFY(outcome->has_value());
    QCOMPARE(**outcome, emptySuccess());
    QCOMPARE(clock.clock.pending(), 0);
}

void IpCheckTest::deadlineEndsTheCheck() {
    mv::test::ManualClockScope clock;
    IpServiceServer a(Mode::Hold, 200, countryCodeBody("192.0.2.1", "US"));
    IpServiceServer b(Mode::Hold, 200, countryCodeBody("192.0.2.2", "US"));
    Request request(
        {localService(a, &IpInfo::fromCountryCodeJson), localService(b, &IpInfo::fromCountryCodeJson)});
    auto outcome = mv::test::startCheck(request);
    // Both requests must have arrived before the clock moves; otherwise the deadline could pass
    // with nothing held, and the count of abandoned clients would not reach 2.
    QTRY_COMPARE(a.requests().size() + b.requests().size(), 2);

    // Stops one millisecond short of the limit, where the check must still be running, so a
    // deadline that fires early is caught as well.
    clock.clock.advance(Request::kCheckLimit - std::chrono::milliseconds(1));
    QVERIFY(!outcome->has_value());
    clock.clock.advance(std::chrono::milliseconds(1));
    // Checked without waiting: advancing the clock has to finish the check before advance()
    // returns.
    QVERIFY(outcome->has_value());
    QCOMPARE(**outcome, emptySuccess());
    QTRY_COMPARE(a.abandoned() + b.abandoned(), 2);

    // An answer after the deadline changes nothing.
    a.release();
    QCOMPARE(**outcome, emptySuccess());
}

void IpCheckTest::cancellation() {
    mv::test::ManualClockScope clock;
    IpServiceServer held(Mode::Hold, 200, countryCodeBody("192.0.2.1", "US"));
    Request request({localService(held, &IpInfo::fromCountryCodeJson)});

    mv::CancelToken token;
    auto outcome = mv::test::startCheck(request, token);
    QTRY_COMPARE(held.requests().size(), 1);
    token.cancel();
    // Checked without QTRY, so cancel() itself must end the check instead of leaving it to a later
    // turn of the event loop.
    QVERIFY(outcome->has_value());
    QCOMPARE(**outcome, Result<IpInfo>::error(u"cancelled"_qs));
    QTRY_COMPARE(held.abandoned(), 1);
    QCOMPARE(clock.clock.pending(), 0);

    // A token cancelled before the start asks nobody.
    outcome = mv::test::startCheck(request, token);
    // The token is still cancelled from the step above, so the result is there as soon as
    // startCheck returns.
    QVERIFY(outcome->has_value());
    QCOMPARE(**outcome, Result<IpInfo>::error(u"cancelled"_qs));
    // Still the one request from the first step.
    QCOMPARE(held.requests().size(), 1);

    // A request object that goes away mid-check ends the check as cancelled.
    auto owner =
        std::make_unique<Request>(std::vector<IpService>{localService(held, &IpInfo::fromCountryCodeJson)});
    outcome = mv::test::startCheck(*owner);
    // The same server is used throughout, so its counts add up: this is the second request and,
    // below, the second abandoned client.
    QTRY_COMPARE(held.requests().size(), 2);
    // Destroys the Request while its check is suspended. The outcome stays readable because the
    // test and the waiting coroutine share it.
    owner.reset();
    QVERIFY(outcome->has_value());
    QCOMPARE(**outcome, Result<IpInfo>::error(u"cancelled"_qs));
    QTRY_COMPARE(held.abandoned(), 2);
}
