/*
 * Checks how the API client turns an exchange into data or a typed failure, using a fake server
 * that answers under a primary and a backup address. A test scripts a reply, starts the request,
 * waits for it with a real-time bound and then reads the outcome, the diagnostic reports and the
 * server's log for each address. The log is what proves whether a request was repeated, moved to
 * the backup or never sent. Time-outs run on a clock the test advances, and the sink is created
 * before the request so that it sees its reports.
 */
#include "api_client_tests.h"

#include "build_config.h"
#include "common/global_config.h"
#include "platform/device_utils.h"
#include "support/diagnostic_sink.h"
#include "support/test_main.h"

#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {
// The first path is used with GET and the second with POST, and the difference matters: the client
// treats the two methods differently when it decides whether to try the backup.
const QString kAppConfig = QStringLiteral("/api/v1/config/app");
const QString kCheckUpdate = QStringLiteral("/api/v1/config/check-update");

// Compares whole titles and counts them, so a failure reported twice is caught as well as one not
// reported at all.
int reportsTitled(const DiagnosticSink &sink, const QString &title) {
    int n = 0;
    for (const auto &e : sink.events)
        n += e.title == title ? 1 : 0;
    return n;
}

// The presence check must come first, because indexing a constant JSON object with a key it lacks
// is not allowed. The marker tells a header that was not sent from one sent with a value.
QString header(const Json &entry, const char *name) {
    const Json &h = entry["headers"];
    return h.contains(name) ? QString::fromStdString(h[name].get<std::string>()) : QStringLiteral("<absent>");
}
} // namespace

void ApiClientTest::initTestCase() {
    QString error;
    QVERIFY2(m_fx.startFake(&error), qPrintable(error));
}

void ApiClientTest::init() {
    m_fx.setUp();
}

void ApiClientTest::cleanup() {
    m_fx.tearDown();
}

// The cause follows from the code alone. The friendly text is a fixed one for some codes,
// otherwise the server's own text, and a general phrase when that is empty: 503 has a fixed text,
// 501 shows what the server said.
void ApiClientTest::exceptionCausesAndTexts_data() {
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("friendly");
    QTest::newRow("no reply") << qint64(-1) << "x"
                              << "transport_error"
                              << "网络连接失败，请检查网络";
    QTest::newRow("401 shows the server text") << qint64(401) << "未授权"
                                               << "authentication_or_authorization"
                                               << "未授权";
    // With neither a fixed text nor a server text, the general phrase is shown.
    QTest::newRow("403 without text") << qint64(403) << ""
                                      << "authentication_or_authorization"
                                      << "请求失败";
    QTest::newRow("disabled account") << qint64(40003) << "srv"
                                      << "authentication_or_authorization"
                                      << "账号已被禁用，请联系客服";
    QTest::newRow("503") << qint64(503) << ""
                         << "server_response_error"
                         << "服务不可用";
    QTest::newRow("501 shows the server text") << qint64(501) << "坏了"
                                               << "server_response_error"
                                               << "坏了";
    QTest::newRow("busy") << qint64(50001) << "x"
                          << "server_response_error"
                          << "服务器繁忙，请稍后重试";
    QTest::newRow("points") << qint64(41002) << "x"
                            << "business_response_error"
                            << "积分余额不足";
    // Although it resembles 401, code 40100 counts as a business failure, so code that reacts to
    // the authentication cause will not see it.
    QTest::newRow("revoked refresh") << qint64(40100) << "刷新令牌无效"
                                     << "business_response_error"
                                     << "刷新令牌无效";
    // A success status other than 200 lands among the business failures too.
    QTest::newRow("201") << qint64(201) << "网络请求失败"
                         << "business_response_error"
                         << "网络请求失败";
}

void ApiClientTest::exceptionCausesAndTexts() {
    QFETCH(qint64, code);
    QFETCH(QString, message);
    QFETCH(QString, cause);
    QFETCH(QString, friendly);
    const QString token = QStringLiteral("eyJ.secret-access-token.sig");
    // The last argument is the generation, which the exception keeps as given and hands back
    // unchanged.
    const ApiException e(code, message, token, 7);
    QCOMPARE(e.diagnosticCause(), cause);
    QCOMPARE(e.friendlyMessage(), friendly);
    QCOMPARE(e.diagnosticErrorCode(), QStringLiteral("APP_API_RESPONSE_ERROR"));
    QCOMPARE(e.diagnosticFacts().value(QStringLiteral("response_code")), QString::number(code));
    // The text is made of code and message only, and what() must give the same, so neither has
    // room for the token.
    QCOMPARE(e.text(), QStringLiteral("ApiException(code: %1, message: %2)").arg(code).arg(message));
    QCOMPARE(QString::fromUtf8(e.what()), e.text());
    // The request's token is only ever compared, never kept or shown.
    QVERIFY(e.carriedToken(token));
    // One extra character must already fail, which rules out a comparison by prefix.
    QVERIFY(!e.carriedToken(token + u'x'));
    QVERIFY(!e.authorizationHash()->contains(QStringLiteral("secret")));
    QCOMPARE(e.generation(), std::optional<qint64>(7));

    // A refused login is the same failure with the login reply's status, and
    // keeps the stack of where the refusal was read.
    const LoginApiException login(e, 200);
    QCOMPARE(QString::fromLatin1(login.typeName()), QStringLiteral("LoginApiException"));
    QCOMPARE(login.code(), code);
    QCOMPARE(login.message(), message);
    QVERIFY(login.carriedToken(token));
    QVERIFY(login.stackTrace().sameAs(e.stackTrace()));
    QCOMPARE(login.diagnosticErrorCode(), QStringLiteral("APP_API_RESPONSE_ERROR"));
    QCOMPARE(login.diagnosticCause(), cause);
    // The whole map is compared, so an added fact fails the test just like a missing one. The
    // three facts beyond the code are what the login variant contributes.
    QCOMPARE(login.diagnosticFacts(),
             (TextMap{{QStringLiteral("response_code"), QString::number(code)},
                      {QStringLiteral("failure_stage"), QStringLiteral("login_response")},
                      {QStringLiteral("request_method"), QStringLiteral("POST")},
                      {QStringLiteral("http_status"), QStringLiteral("200")}}));
    // With no known status the key is left out altogether instead of being filled with a
    // placeholder.
    QVERIFY(!LoginApiException(e, std::nullopt).diagnosticFacts().contains(QStringLiteral("http_status")));
}

void ApiClientTest::callerCancelEndsTheRequest() {
    const QString backup = m_fx.fake->baseUrl(FakeBackendProcess::Origin::Backup);
    // A backup is configured so that failover would be possible; without one, the check that the
    // backup saw nothing would prove nothing.
    auto client = m_fx.makeClient({}, {backup});
    DiagnosticSink sink;

    // Cancelled while the server holds the reply: it ends at once, is not
    // sent to the backup, and is not reported.
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kAppConfig.toStdString()}, {"hold", true}, {"times", 1}}) >
            0);
    // The options get a copy of the token, yet cancelling this one ends the request, so copies
    // share their state.
    CancelToken token;
    ApiRequestOptions options;
    options.cancel = token;
    auto held = start(client->get(kAppConfig, {}, options));
    // Waits until the server has the request. Cancelling sooner could stop it before it was sent,
    // which is the separate case further down.
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.fake->held().contains(kAppConfig), 10000);
    token.cancel();
    QVERIFY(finish(20000, held));
    const auto f = failureAs<ApiRequestFailure>(*held);
    QVERIFY(f);
    // The failure has its own kind and also passes as a quiet cancellation, the test that callers
    // can use to stay silent.
    QCOMPARE(f->kind(), HttpFailureKind::cancelled);
    QCOMPARE(f->message(), QStringLiteral("Request cancelled"));
    QVERIFY(isQuietCancellation(held->error));
    m_fx.fake->release(kAppConfig);
    QCOMPARE(m_fx.logged(kAppConfig, QStringLiteral("backup")).size(), std::size_t(0));
    // A cancelled request must not count against the address, so the client stays on the primary.
    QCOMPARE(client->baseUrl(), m_fx.fake->baseUrl());

    // Cancelled before it went out: nothing is sent.
    m_fx.fake->control("POST", QStringLiteral("requests/clear"), Json::object());
    // Reuses the options whose token is already cancelled. The log was cleared just before, so a
    // count of zero means that this call sent nothing.
    auto early = start(client->get(kAppConfig, {}, options));
    QVERIFY(finish(20000, early));
    QVERIFY(isQuietCancellation(early->error));
    QCOMPARE(m_fx.logged(kAppConfig).size(), std::size_t(0));

    // A token nobody cancels changes nothing.
    ApiRequestOptions untouched;
    untouched.cancel = CancelToken();
    QVERIFY(await(client->get(kAppConfig, {}, untouched)).is_object());
    // The sink has been open through all three cases, so neither the cancellations nor the
    // ordinary request produced a report.
    QCOMPARE(int(sink.events.size()), 0);
}

void ApiClientTest::sendsTheCommonHeaders() {
    auto client = m_fx.makeClient();
    const Json login = m_fx.signIn(*client);
    QVERIFY(login.is_object());
    DeviceUtils &device = deviceUtils();
    // The device object is shared by the whole process. Its cache is reset before reading, so the
    // code comes from the fixed identifier, and again afterwards, so later tests do not inherit
    // it; preferences and source are put back for the same reason.
    device.setPreferences(m_fx.prefs.get());
    device.setSystemGuidSource(
        [] { return std::optional<QString>(QStringLiteral("guid-of-this-test-machine")); });
    device.resetCache();
    const QString mach = device.getMachCode();
    device.setPreferences(nullptr);
    device.setSystemGuidSource({});
    device.resetCache();
    m_fx.prefs->store()->setString(ApiClient::kMachCodeKey, mach); // what a device login saves

    // By now the device object no longer knows the test's identifier, so the matching header below
    // can only come from the stored key.
    const Json info = await(client->get(QStringLiteral("/api/v1/user/info")));
    QVERIFY(info.is_object() && info.contains("user_id"));
    const Json log = m_fx.logged(QStringLiteral("/api/v1/user/info"));
    QCOMPARE(log.size(), std::size_t(1));
    // The token is sent bare, with no scheme word in front of it.
    QCOMPARE(header(log[0], "authorization"), QString::fromStdString(login["token"].get<std::string>()));
    QCOMPARE(header(log[0], "platform"), QStringLiteral("4"));
    QCOMPARE(header(log[0], "channelcode"), QStringLiteral("vuziv"));
    QCOMPARE(header(log[0], "clientcode"), QStringLiteral("MAROVANE"));
    QCOMPARE(header(log[0], "version"), QStringLiteral(MAROVANE_VERSION));
    QCOMPARE(header(log[0], "machcode"), mach);
    QCOMPARE(header(log[0], "content-type"), QStringLiteral("application/json"));

    // Signed out, no device code saved, a channel code configured.
    awaitVoid(client->clearToken());
    // Once the key is gone the header must disappear altogether, not be sent empty; signing out
    // does the same for the authorization header.
    m_fx.prefs->store()->remove(ApiClient::kMachCodeKey);
    // A stored channel code takes the place of the built-in one expected above, while the platform
    // header stays the same.
    m_fx.prefs->store()->setString(ApiClient::kChannelCodeKey, QStringLiteral("ch-test"));
    await(client->get(kAppConfig));
    const Json later = m_fx.logged(kAppConfig);
    QCOMPARE(later.size(), std::size_t(1));
    QCOMPARE(header(later[0], "authorization"), QStringLiteral("<absent>"));
    QCOMPARE(header(later[0], "machcode"), QStringLiteral("<absent>"));
    QCOMPARE(header(later[0], "channelcode"), QStringLiteral("ch-test"));
    QCOMPARE(header(later[0], "platform"), QStringLiteral("4"));
}

// The outcome column chooses the branch in replyOutcomes, and code, message and friendly text are
// read only by the branches that need them. The last column counts diagnostic reports: HTTP error
// statuses give one, business and decode failures none.
void ApiClientTest::replyOutcomes_data() {
    QTest::addColumn<QString>("scenario"); // JSON; empty for the fake's own answer
    QTest::addColumn<QString>("outcome");  // data, api, request, decode
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("friendly");
    QTest::addColumn<int>("reports");
    QTest::newRow("success") << ""
                             << "data" << qint64(0) << ""
                             << "" << 0;
    QTest::newRow("business error") << R"({"code":41002,"msg":"积分不够"})"
                                    << "api" << qint64(41002) << "积分不够"
                                    << "积分余额不足" << 0;
    // The presence of msg decides, not its content: an empty msg still hides message. The friendly
    // text does not suffer, since it comes from code 40002.
    QTest::newRow("empty msg wins") << R"({"body":{"code":40002,"msg":"","message":"ignored"}})"
                                    << "api" << qint64(40002) << ""
                                    << "登录已过期，请重新登录" << 0;
    QTest::newRow("message when no msg") << R"({"body":{"code":43210,"message":"自定义说明"}})"
                                         << "api" << qint64(43210) << "自定义说明"
                                         << "自定义说明" << 0;
    QTest::newRow("no text at all") << R"({"body":{"code":43210}})"
                                    << "api" << qint64(43210) << "请求失败"
                                    << "请求失败" << 0;
    // The body claims success with 20000, but the status is looked at first, so the failure
    // carries 201 as its code.
    QTest::newRow("201 is no success") << R"({"status":201,"body":{"code":20000,"data":{}}})"
                                       << "api" << qint64(201) << "网络请求失败"
                                       << "网络请求失败" << 0;
    // A number written as text is not converted; the reply counts as malformed even though the
    // digits are right.
    QTest::newRow("code as text") << R"({"body":{"code":"20000","data":{}}})"
                                  << "decode" << qint64(0) << ""
                                  << "" << 0;
    QTest::newRow("html page") << R"({"raw_body":"<html>maintenance</html>","content_type":"text/html"})"
                               << "decode" << qint64(0) << ""
                               << "" << 0;
    QTest::newRow("HTTP 404") << R"({"status":404})"
                              << "request" << qint64(404) << ""
                              << "请求的资源不存在" << 1;
    QTest::newRow("HTTP 500") << R"({"status":500})"
                              << "request" << qint64(500) << ""
                              << "服务器内部错误" << 1;
}

void ApiClientTest::replyOutcomes() {
    QFETCH(QString, scenario);
    QFETCH(QString, outcome);
    QFETCH(qint64, code);
    QFETCH(QString, message);
    QFETCH(QString, friendly);
    QFETCH(int, reports);
    if (!scenario.isEmpty()) {
        Json s = Json::parse(scenario.toStdString());
        // Filled in here so that the rows describe nothing but the reply.
        s["path"] = kAppConfig.toStdString();
        QVERIFY(m_fx.fake->addScenario(s) > 0);
    }
    auto client = m_fx.makeClient();
    DiagnosticSink sink;
    auto o = start(client->get(kAppConfig));
    QVERIFY(finish(20000, o));
    // Stands before the branches so that the number of reports is checked for successes as well as
    // failures.
    QCOMPARE(reportsTitled(sink, QStringLiteral("API request failed")), reports);
    if (outcome == QLatin1String("data")) {
        QVERIFY(!o->error);
        m_fx.fake->clearScenarios();
        // The expected value is fetched from the server directly, around the client. Comparing
        // with its "data" part shows that the client removes the envelope.
        MV_COMPARE_JSON(*o->value, m_fx.fake->api("GET", kAppConfig).json()["data"]);
        return;
    }
    if (outcome == QLatin1String("decode")) {
        QVERIFY(failureAs<DecodeError>(*o));
        return;
    }
    if (outcome == QLatin1String("api")) {
        const auto e = failureAs<ApiException>(*o);
        QVERIFY(e);
        QCOMPARE(e->code(), code);
        QCOMPARE(e->message(), message);
        QCOMPARE(e->friendlyMessage(), friendly);
        // Only a business failure names the request's generation.
        QCOMPARE(e->generation(), code >= 20000 ? std::optional<qint64>(client->generation()) : std::nullopt);
        return;
    }
    const auto f = failureAs<ApiRequestFailure>(*o);
    QVERIFY(f);
    QCOMPARE(f->kind(), HttpFailureKind::badResponse);
    // In this branch the code column holds the HTTP status, and apiErrorCode gives the same
    // number, so callers can ask for a code without knowing the failure type.
    QCOMPARE(f->statusCode(), std::optional<int>(int(code)));
    QVERIFY(f->response());
    QCOMPARE(apiErrorCode(o->error), std::optional<qint64>(code));
    QCOMPARE(userFacingApiMessage(o->error), std::optional<QString>(friendly));
}

void ApiClientTest::failoverAfterRefusal() {
    // Connections to this address are refused, so a request is known not to have arrived; that is
    // what lets even a POST be sent again elsewhere.
    const QString refused = ApiFixture::refusingBaseUrl();
    const QString backup = m_fx.fake->baseUrl(FakeBackendProcess::Origin::Backup);
    DiagnosticSink sink;
    // The first backup is the address that just failed, so it is passed over.
    auto client = m_fx.makeClient(refused, {refused, backup});
    const Json config = await(client->get(kAppConfig));
    QVERIFY(config.is_object() && config.contains("customer_service_url"));
    QCOMPARE(m_fx.logged(kAppConfig, QStringLiteral("backup")).size(), std::size_t(1));
    // The client adopts the backup as its base address and publishes it in GlobalConfig too, so
    // the change is visible outside this client.
    QCOMPARE(client->baseUrl(), backup);
    QCOMPARE(GlobalConfig::baseUrl(), std::optional<QString>(backup));
    // The switch holds for later requests.
    await(client->get(kAppConfig));
    // The count goes from 1 to 2 because the second request goes to the backup as well.
    QCOMPARE(m_fx.logged(kAppConfig, QStringLiteral("backup")).size(), std::size_t(2));

    // A POST that provably never reached the refusing server moves too.
    auto fresh = m_fx.makeClient(refused, {backup});
    // Needs a new client, since the first has already moved to the backup and would no longer meet
    // the refusal.
    await(fresh->post(kCheckUpdate));
    QCOMPARE(m_fx.logged(kCheckUpdate, QStringLiteral("backup")).size(), std::size_t(1));
    // Failures that a backup made good are not reported; the two successful moves leave the count
    // at zero.
    QCOMPARE(reportsTitled(sink, QStringLiteral("API request failed")), 0);

    // No backup left: the refusal reaches the caller as a connection failure.
    auto stuck = m_fx.makeClient(refused, {refused});
    auto o = start(stuck->get(kAppConfig));
    QVERIFY(finish(20000, o));
    const auto f = failureAs<ApiRequestFailure>(*o);
    QVERIFY(f);
    QCOMPARE(f->kind(), HttpFailureKind::connectionError);
    // This is the property that separates a refusal from a time-out or an error status, where the
    // server may already have acted.
    QVERIFY(!f->mayHaveReachedServer());
    QCOMPARE(userFacingApiMessage(o->error),
             std::optional<QString>(QStringLiteral("网络连接失败，请检查网络")));
    // The sink spans the whole test, so this single report belongs to the last client, the one
    // with nowhere left to go.
    QCOMPARE(reportsTitled(sink, QStringLiteral("API request failed")), 1);
}

void ApiClientTest::oversizedReplyIsAbandoned() {
    // A reply far beyond the limit (a middlebox page, a hostile server) is
    // dropped as it arrives instead of being held in memory whole.
    const std::string huge(std::size_t(2) * 1024 * 1024, 'x');
    // Limited to one use, so that the request at the end gets an ordinary reply.
    QVERIFY(m_fx.fake->addScenario(
                Json{{"path", kAppConfig.toStdString()}, {"raw_body", huge}, {"times", 1}}) > 0);
    auto client = m_fx.makeClient();
    // The limit is 64 * 1024 = 65536 bytes and the scripted body has 2 MiB, 32 times as much. It
    // must be set before the request starts.
    client->transport().maxResponseBytes = 64 * 1024;
    auto o = start(client->get(kAppConfig));
    QVERIFY(finish(20000, o));
    const auto f = failureAs<ApiRequestFailure>(*o);
    QVERIFY(f);
    // There is no kind of its own for this case, so the message, which names the limit in bytes,
    // is what identifies it.
    QCOMPARE(f->kind(), HttpFailureKind::unknown);
    QVERIFY2(f->message().startsWith(QStringLiteral("Response body larger than 65536 bytes")),
             qPrintable(f->message()));
    // The next, ordinary reply is read as usual.
    QVERIFY(await(client->get(kAppConfig)).is_object());
}

// Shows the rule for moving on once the server may have seen a request: a GET can be repeated on
// the backup, a POST cannot, because the first one may have taken effect. In rows that expect
// failover the kind is 0 and is not looked at.
void ApiClientTest::timeOutsAndErrorStatuses_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("failover");
    QTest::addColumn<int>("kind"); // HttpFailureKind when it fails
    // Cast to int so that the test column can hold the kind without a registered meta type.
    const int timeout = int(HttpFailureKind::receiveTimeout);
    const int bad = int(HttpFailureKind::badResponse);
    QTest::newRow("POST held past the receive time-out")
        << QByteArray("POST") << kCheckUpdate << R"({"hold":true})" << false << timeout;
    QTest::newRow("GET held past the receive time-out")
        << QByteArray("GET") << kAppConfig << R"({"hold":true})" << true << 0;
    QTest::newRow("POST answered 503")
        << QByteArray("POST") << kCheckUpdate << R"({"status":503})" << false << bad;
    // An exchange that may have been booked is never booked twice.
    QTest::newRow("points exchange answered 503")
        << QByteArray("POST") << QStringLiteral("/api/v1/points/exchange") << R"({"status":503})" << false
        << bad;
    QTest::newRow("traffic exchange answered 502")
        << QByteArray("POST") << QStringLiteral("/api/v1/plan/traffic-exchange") << R"({"status":502})"
        << false << bad;
    QTest::newRow("GET answered 503") << QByteArray("GET") << kAppConfig << R"({"status":503})" << true << 0;
    // Not a real HTTP method: the test body turns this name into a GET with failover disabled.
    QTest::newRow("GET with failover switched off")
        << QByteArray("GET_NO_FAILOVER") << kAppConfig << R"({"status":503})" << false << bad;
}

void ApiClientTest::timeOutsAndErrorStatuses() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, scenario);
    QFETCH(bool, failover);
    QFETCH(int, kind);
    Json s = Json::parse(scenario.toStdString());
    s["path"] = path.toStdString();
    // Restricts the scripted trouble to the primary, so a request that moves on finds a normal
    // answer at the backup.
    s["origin"] = "primary";
    QVERIFY(m_fx.fake->addScenario(s) > 0);
    const bool held = s.value("hold", false);
    auto client = m_fx.makeClient({}, {m_fx.fake->baseUrl(FakeBackendProcess::Origin::Backup)});
    DiagnosticSink sink;
    ApiRequestOptions options;
    // The options are passed to the GET branch only; a POST runs with the defaults and still stays
    // on the primary.
    options.disableFailover = method == "GET_NO_FAILOVER";
    auto o = start(method == "POST" ? client->post(path) : client->get(path, {}, options));
    if (held) {
        // Time may be advanced only once the server holds the request; earlier, the wait for a
        // reply might not have begun and the clock would pass it by.
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.fake->held().contains(path), 10000);
        QVERIFY(!o->done);
        // Nothing happens before the limit …
        m_fx.clock->clock.advance(std::chrono::seconds(29));
        // The request must still be open after 200 ms of real time. Together with the next step
        // this brackets the limit: not reached after 29 seconds, passed after 31.
        QVERIFY(!finish(200, o));
        // … and at the limit the request ends (or moves on).
        m_fx.clock->clock.advance(std::chrono::seconds(2));
    }
    QVERIFY(finish(20000, o));
    // Exactly one arrival at the primary also rules out a quiet second try at the same address.
    QCOMPARE(m_fx.logged(path, QStringLiteral("primary")).size(), std::size_t(1));
    QCOMPARE(m_fx.logged(path, QStringLiteral("backup")).size(), std::size_t(failover ? 1 : 0));
    if (failover) {
        QVERIFY2(!o->error, "the request should have succeeded on the backup");
        QVERIFY(o->value->is_object());
        // The primary did fail here, but the caller got its data, so there is nothing to report.
        QCOMPARE(reportsTitled(sink, QStringLiteral("API request failed")), 0);
        return;
    }
    const auto f = failureAs<ApiRequestFailure>(*o);
    QVERIFY(f);
    QCOMPARE(int(f->kind()), kind);
    // True for a time-out as well as for an error status, and the reason why a POST stays where it
    // is.
    QVERIFY(f->mayHaveReachedServer());
    QCOMPARE(reportsTitled(sink, QStringLiteral("API request failed")), 1);
}

void ApiClientTest::tlsNeedsTheTestCa() {
    DiagnosticSink sink;
    // The last argument leaves out the trust in the test certificate authority. A backup is
    // supplied all the same, so that staying away from it is the client's decision and not a lack
    // of choice.
    auto strict = m_fx.makeClient({}, {m_fx.fake->baseUrl(FakeBackendProcess::Origin::Backup)}, false);
    auto o = start(strict->get(kAppConfig));
    QVERIFY(finish(20000, o));
    const auto f = failureAs<ApiRequestFailure>(*o);
    QVERIFY(f);
    QCOMPARE(f->kind(), HttpFailureKind::badCertificate);
    // No HTTP exchange took place anywhere, and a certificate failure never fails over.
    QCOMPARE(m_fx.logged(kAppConfig).size(), std::size_t(0));
    // A bad certificate reaches the diagnostics, and once only, which fits a single attempt.
    QCOMPARE(reportsTitled(sink, QStringLiteral("API request failed")), 1);
    // The same call trusting the test CA goes through.
    auto trusting = m_fx.makeClient();
    QVERIFY(await(trusting->get(kAppConfig)).is_object());
}

void ApiClientTest::failuresKeepOnlyTheTokenHash() {
    auto client = m_fx.makeClient();
    const Json login = m_fx.signIn(*client);
    QVERIFY(login.is_object());
    const QString token = QString::fromStdString(login["token"].get<std::string>());
    QVERIFY(!token.isEmpty());
    // The expected hash is made with the shared digest function, so the checks below confirm that
    // both kinds of failure carry the hash of this very token.
    const QString digest = authorizationDigest(token);
    QCOMPARE(digest.size(), 64);

    // An error status: the failure carries the reply, which knows the token
    // the request went out with only by its hash.
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kAppConfig.toStdString()}, {"status", 500}, {"times", 1}}) >
            0);
    // The reply is scripted for one use, so the business failure scripted later is not hidden
    // behind it.
    auto failed = start(client->get(kAppConfig));
    QVERIFY(finish(20000, failed));
    const auto f = failureAs<ApiRequestFailure>(*failed);
    QVERIFY(f);
    QVERIFY(f->response());
    QCOMPARE(f->response()->authorizationHash, std::optional<QString>(digest));
    // A caller can ask whether a failure belongs to its current token by offering that token; the
    // failure itself cannot give it back.
    QVERIFY(f->response()->carriedToken(token));
    QVERIFY(!f->response()->carriedToken(token + u'x'));
    QVERIFY(!f->outcomeUnknown()); // a reply came
    // Gathers the readable parts of the failure, with headers added below, for one search. Taking
    // the hash without a check is fine here because it was compared with a value above.
    QStringList texts = {
        f->message(),       QString::fromUtf8(f->what()),           f->path(),
        f->requestMethod(), QString::fromUtf8(f->response()->body), *f->response()->authorizationHash};
    for (const auto &[name, value] : f->response()->headers)
        texts << QString::fromUtf8(name) << QString::fromUtf8(value);
    // The constant view keeps the loop from detaching the list, which Qt containers may do when
    // iterated as non-const.
    for (const QString &text : std::as_const(texts))
        QVERIFY2(!text.contains(token), qPrintable(text));

    // A business failure of the same sign-in: same hash, no token.
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kAppConfig.toStdString()}, {"code", 41002}, {"times", 1}}) >
            0);
    // Code 41002 arrives as a normal reply with a failing envelope, so it takes the other path and
    // ends as an ApiException instead of an ApiRequestFailure.
    auto refused = start(client->get(kAppConfig));
    QVERIFY(finish(20000, refused));
    const auto e = failureAs<ApiException>(*refused);
    QVERIFY(e);
    QCOMPARE(e->authorizationHash(), std::optional<QString>(digest));
    QVERIFY(e->carriedToken(token));
    QVERIFY(!QString::fromUtf8(e->what()).contains(token));
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_api_client_tests.cpp"
