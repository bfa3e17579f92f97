/*
 * Drives a fake backend running as a separate process over TLS and checks its account side:
 * sign-in, token refresh, user data, subscription, feedback, invite codes and the refusal of bad
 * requests. The tests share the one process started in initTestCase, so they take fresh logins or
 * new machine codes where earlier state would matter. Many replies answer at two levels: an HTTP
 * status, and a code inside the JSON body where 20000 means success. Scenarios queued with
 * addScenario change a limited number of later replies.
 */
#include "fake_backend_tests.h"
#include "support/test_main.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

#include <yaml-cpp/yaml.h>

using mv::Json;
using mv::test::FakeBackendProcess;
using mv::test::HttpResult;
using Origin = FakeBackendProcess::Origin;

namespace {

// Decodes the middle of the three dot-separated token parts. A wrong number of parts gives JSON
// null and bad JSON gives a discarded value instead of an exception, so callers test is_object()
// before reading fields.
Json jwtPayload(const std::string &token) {
    const QList<QByteArray> parts = QByteArray::fromStdString(token).split('.');
    if (parts.size() != 3) return nullptr;
    return Json::parse(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString(), nullptr,
                       false);
}

// Repeats one character 32 times, so the same fill gives the same id again. The refresh test uses
// the letters a to e, which are hex digits; an id such as "not-hex" is refused there.
QString randomRequestId(char fill) {
    return QString(32, QLatin1Char(fill));
}

} // namespace

void FakeBackendAccountTest::initTestCase() {
    // The two port numbers come back as the node ports checked in subscriptionRawAndEnveloped, so
    // both places have to change together.
    m_fake =
        std::make_unique<FakeBackendProcess>(QStringList{"--socks-port", "19080", "--http-port", "19081"});
    QString error;
    QVERIFY2(m_fake->start(&error), qPrintable(error));
}

void FakeBackendAccountTest::loginAndUserInfoRoundTrip() {
    Json data = m_fake->loginDemo();
    QVERIFY(data.is_object());
    QVERIFY(data["token"].is_string() && data["refresh_token"].is_string() &&
            data["expire_time"].is_string());
    Json payload = jwtPayload(data["token"].get<std::string>());
    QVERIFY2(payload.is_object(), "the access token is not three base64url parts");
    QVERIFY(payload["user_id"].is_number_integer());

    const HttpResult info =
        m_fake->api("GET", "/api/v1/user/info", nullptr, QString::fromStdString(data["token"]));
    QCOMPARE(info.status, 200);
    Json j = info.json();
    QCOMPARE(j["code"].get<int>(), 20000);
    // The id inside the token and the id in the reply must agree, which ties the token to the
    // account it was issued for.
    MV_COMPARE_JSON(j["data"]["user_id"], payload["user_id"]);
    QCOMPARE(QString::fromStdString(j["data"]["user_account"]), FakeBackendProcess::demoAccount());
    // Exact typing: integers stay integers, money stays text, only the named times are Unix integers.
    QVERIFY(j["data"]["subscribe_info"]["expired_at"].is_number_integer());
    QVERIFY(j["data"]["subscribe_info"]["transfer_enable"].is_number_integer());
    QVERIFY(j["data"]["created_at"].is_string());
    QVERIFY(j["data"]["has_password"].is_boolean());
    Json coin =
        m_fake->api("GET", "/api/v1/coin/balance", nullptr, QString::fromStdString(data["token"])).json();
    QVERIFY(coin["data"]["balance"].is_string());
    MV_COMPARE_JSON(coin["data"]["user_id"], payload["user_id"]);

    Json wrong =
        m_fake
            ->api("POST", "/api/v1/auth/login",
                  Json{{"account", "demo@marovane.test"}, {"password", "not-it"}, {"mach_code", "M"}})
            .json();
    QCOMPARE(wrong["code"].get<int>(), 40001);
    QVERIFY(!wrong.contains("data"));
}

void FakeBackendAccountTest::deviceLoginMakesOneUserPerMachine() {
    // Signs in with nothing but a machine code and returns the user id behind it, or -1 when the
    // login is refused. The checks below require ids above 0, so two refusals cannot pass for the
    // same user.
    auto deviceUser = [&](const char *mach) {
        Json login = m_fake->api("POST", "/api/v1/auth/login", Json{{"mach_code", mach}}).json();
        if (login.value("code", 0) != 20000) return -1;
        Json info =
            m_fake->api("GET", "/api/v1/user/info", nullptr, QString::fromStdString(login["data"]["token"]))
                .json();
        return info["data"]["user_id"].get<int>();
    };
    const int first = deviceUser("DEVICE0001");
    QVERIFY(first > 0);
    QCOMPARE(deviceUser("DEVICE0001"), first);
    const int other = deviceUser("DEVICE0002");
    QVERIFY(other > 0 && other != first);
    QCOMPARE(m_fake->api("POST", "/api/v1/auth/login", Json::object()).json()["code"].get<int>(), 42001);
}

void FakeBackendAccountTest::expiredTokenGets401() {
    // Two logins of the same account, so the test can show that expiring one token ends that
    // session and leaves the other working.
    Json a = m_fake->loginDemo(QStringLiteral("EXPIREA"));
    Json b = m_fake->loginDemo(QStringLiteral("EXPIREB"));
    const QString tokenA = QString::fromStdString(a["token"]), tokenB = QString::fromStdString(b["token"]);
    QCOMPARE(
        m_fake->control("POST", "expire-tokens", Json{{"token", tokenA.toStdString()}})["expired"].get<int>(),
        1);
    QCOMPARE(m_fake->api("GET", "/api/v1/user/info", nullptr, tokenA).status, 401);
    QCOMPARE(m_fake->api("GET", "/api/v1/user/info", nullptr, tokenB).status, 200);
    // Three parts in the right shape are not enough: a token the backend did not issue gets the
    // same 401 as a missing one.
    QCOMPARE(m_fake->api("GET", "/api/v1/user/info", nullptr, QStringLiteral("a.b.c")).status, 401);
    QCOMPARE(m_fake->api("GET", "/api/v1/user/info").status, 401);
}

void FakeBackendAccountTest::refreshIsIdempotentPerRequestId() {
    Json login = m_fake->loginDemo(QStringLiteral("REFRESH1"));
    const std::string refresh = login["refresh_token"];
    auto refreshWith = [&](const std::string &token, const QString &id) {
        return m_fake
            ->api("POST", "/api/v1/auth/refresh-token",
                  Json{{"refresh_token", token}, {"request_id", id.toStdString()}})
            .json();
    };
    // The same refresh token and request id sent twice must give the same data, so a client that
    // lost the first reply can repeat the request and still get its tokens. Both calls use the id
    // made of a; the later letters stand for new attempts.
    Json first = refreshWith(refresh, randomRequestId('a'));
    QCOMPARE(first["code"].get<int>(), 20000);
    Json again = refreshWith(refresh, randomRequestId('a'));
    MV_COMPARE_JSON(again["data"], first["data"]);
    QVERIFY(first["data"]["token"] != login["token"]);
    QCOMPARE(m_fake->api("GET", "/api/v1/user/info", nullptr, QString::fromStdString(first["data"]["token"]))
                 .status,
             200);

    // The old refresh token was spent by the first refresh: a new attempt with it is refused.
    QCOMPARE(refreshWith(refresh, randomRequestId('b'))["code"].get<int>(), 40100);
    QCOMPARE(refreshWith("unknown-token", randomRequestId('c'))["code"].get<int>(), 40100);
    // The malformed id is refused without spending the token: the same refresh token is used again
    // with success below.
    QCOMPARE(refreshWith(first["data"]["refresh_token"], QStringLiteral("not-hex"))["code"].get<int>(),
             42001);

    // A reply without a new refresh token leaves the old one usable.
    QVERIFY(m_fake->addScenario(Json{
                {"path", "/api/v1/auth/refresh-token"}, {"variant", "no_refresh_token"}, {"times", 1}}) > 0);
    const std::string current = first["data"]["refresh_token"];
    Json lean = refreshWith(current, randomRequestId('d'));
    QCOMPARE(lean["code"].get<int>(), 20000);
    QVERIFY(!lean["data"].contains("refresh_token"));
    // A new id, because repeating the one made of d could be answered with the reply already given
    // and would not prove that the token still works.
    QCOMPARE(refreshWith(current, randomRequestId('e'))["code"].get<int>(), 20000);
}

void FakeBackendAccountTest::subscriptionRawAndEnveloped() {
    const QString token = QString::fromStdString(m_fake->loginDemo()["token"]);
    const HttpResult raw = m_fake->api("GET", "/api/v1/subscribe/subscribe", nullptr, token);
    QCOMPARE(raw.status, 200);
    QVERIFY(raw.header("Content-Type").startsWith("text/yaml"));
    // The parsed value is discarded when a body is not JSON, so this shows that the YAML is sent
    // bare, without the envelope.
    QVERIFY(raw.json().is_discarded());
    const YAML::Node doc = YAML::Load(raw.body.toStdString());
    QVERIFY(doc["proxies"].IsSequence() && doc["proxies"].size() > 0);
    // A set, since several nodes may share a port: what counts is that both configured ports occur
    // and no other does.
    QSet<int> ports;
    for (const auto &node : doc["proxies"]) {
        QCOMPARE(QString::fromStdString(node["server"].as<std::string>()), QStringLiteral("127.0.0.1"));
        const auto type = node["type"].as<std::string>();
        QVERIFY(type == "socks5" || type == "http");
        ports << node["port"].as<int>();
    }
    QCOMPARE(ports, (QSet<int>{19080, 19081}));

    // Applies to one call, the next one. Its data string has to hold the same bytes as the bare
    // reply fetched above.
    QVERIFY(m_fake->addScenario(
                Json{{"path", "/api/v1/subscribe/subscribe"}, {"variant", "enveloped"}, {"times", 1}}) > 0);
    Json enveloped = m_fake->api("GET", "/api/v1/subscribe/subscribe", nullptr, token).json();
    QCOMPARE(enveloped["code"].get<int>(), 20000);
    QCOMPARE(QByteArray::fromStdString(enveloped["data"].get<std::string>()), raw.body);
    QCOMPARE(m_fake->api("GET", "/api/v1/subscribe/subscribe").status, 401);
}

void FakeBackendAccountTest::feedbackRepliesAtTopLevel() {
    Json types = m_fake->api("GET", "/api/v1/feedback/types").json();
    QCOMPARE(types["code"].get<int>(), 20000);
    QVERIFY(!types.contains("data"));
    QVERIFY(types["types"].is_array() && !types["types"].empty());
    // Taken from the list just received, so the submission uses a type the backend itself offers,
    // in contrast to "nonsense" below.
    const std::string type = types["types"][0]["type"];

    Json submitted =
        m_fake
            ->api("POST", "/api/v1/feedback/submit",
                  Json{{"feedback_type", type}, {"description", "连不上"}, {"images", Json::array()}})
            .json();
    QCOMPARE(submitted["code"].get<int>(), 20000);
    QVERIFY(!submitted.contains("data"));
    QVERIFY(submitted["feedback_id"].is_number_integer());
    QVERIFY(submitted["submit_time"].is_string() && submitted["message"].is_string());
    Json refused =
        m_fake
            ->api("POST", "/api/v1/feedback/submit",
                  Json{{"feedback_type", "nonsense"}, {"description", "x"}, {"images", Json::array()}})
            .json();
    QCOMPARE(refused["code"].get<int>(), 42001);
}

void FakeBackendAccountTest::malformedRequests_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("status");
    QTest::newRow("garbage request line") << QByteArray("\x01\x02 HELLO\r\n\r\n") << 400;
    QTest::newRow("header without colon")
        << QByteArray("GET /api/v1/plan/list HTTP/1.1\r\nHost nowhere\r\n\r\n") << 400;
    QTest::newRow("negative length") << QByteArray(
                                            "POST /api/v1/auth/login HTTP/1.1\r\nContent-Length: -5\r\n\r\n")
                                     << 400;
    // A parser that accepts floating-point notation would read 1e3 as 1000, but a content length
    // may hold digits only.
    QTest::newRow("length not a number")
        << QByteArray("POST /api/v1/auth/login HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n") << 400;
    // Chunked encoding is valid HTTP that the fake does not support, hence 501 and not 400.
    QTest::newRow("chunked body")
        << QByteArray("POST /api/v1/auth/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
        << 501;
    QTest::newRow("other version") << QByteArray("GET /api/v1/plan/list HTTP/2.0\r\n\r\n") << 505;
    // The header runs past 70,000 bytes and has no closing blank line, so the fake has to refuse
    // it on size without waiting for the end.
    QTest::newRow("huge header") << (QByteArray("GET / HTTP/1.1\r\nX-Fill: ") + QByteArray(70000, 'a'))
                                 << 431;
    // Only the length is declared and no body follows, so the refusal must come from the header
    // alone.
    QTest::newRow("body too large")
        << QByteArray("POST /api/v1/auth/login HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n") << 413;
}

void FakeBackendAccountTest::malformedRequests() {
    QFETCH(QByteArray, raw);
    QFETCH(int, status);
    // A bare TLS socket, because an HTTP client library would not send requests this broken.
    QSslSocket socket;
    socket.setSslConfiguration(m_fake->trustingConfiguration());
    QSignalSpy closed(&socket, &QSslSocket::disconnected);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_fake->port(Origin::Primary));
    QVERIFY(socket.waitForEncrypted(10000));
    socket.write(raw);
    QVERIFY(closed.wait(10000)); // the fake closes after refusing the request
    const QByteArray answer = socket.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), answer.left(80).constData());
    // Skips the four bytes that end the headers. Even a refusal at the HTTP level carries a JSON
    // body with code and msg.
    Json envelope = Json::parse(answer.mid(answer.indexOf("\r\n\r\n") + 4).toStdString(), nullptr, false);
    QVERIFY(envelope.is_object() && envelope["code"].is_number_integer() && envelope["msg"].is_string());
    // The process has to survive each bad request and still answer others.
    QVERIFY(m_fake->control("GET", "health").value("ok", false));
}

void FakeBackendAccountTest::inviteCodes_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("inviter"); ///< the inviter named, or the refusal's message
    QTest::newRow("issued code") << "ABCD1234" << 20000 << "小明";
    QTest::newRow("issued code, other case") << "abcd1234" << 20000 << "小明";
    QTest::newRow("issued, 17 characters") << "MAROVANEFRIEND017" << 20000 << "小红";
    QTest::newRow("issued, 20 characters") << "MAROVANEFRIEND2026AB" << 20000 << "小刚";
    QTest::newRow("another account's code") << "DEMO2026" << 20000 << "Demo";
    // A well-formed code that was not issued gives 42005, one of the wrong shape 42001. The
    // made-up code of 20 characters and the one of 21 show where the length limit lies.
    QTest::newRow("made-up code") << "ZZZZ9999" << 42005 << "邀请码不存在";
    QTest::newRow("made-up, 20 characters") << "ZZZZZZZZZZZZZZZZZZZZ" << 42005 << "邀请码不存在";
    QTest::newRow("21 characters") << "MAROVANEFRIEND2026ABC" << 42001 << "参数错误";
    QTest::newRow("not letters and digits") << "ABCD-1234" << 42001 << "参数错误";
}

// Only codes the service issued bind an inviter, in every length the
// fill-code page sends; a refused code is not stored.
void FakeBackendAccountTest::inviteCodes() {
    QFETCH(QString, code);
    QFETCH(int, expected);
    QFETCH(QString, inviter);
    // A new guest account for each row: an account fills a code once.
    static int guests = 0;
    const Json login =
        m_fake
            ->api("POST", "/api/v1/auth/login", Json{{"mach_code", "INVITEGUEST" + std::to_string(++guests)}})
            .json();
    const QString token = QString::fromStdString(login["data"]["token"]);
    QVERIFY(!token.isEmpty());
    const Json r =
        m_fake->api("POST", "/api/v1/invite/fill-code", Json{{"invite_code", code.toStdString()}}, token)
            .json();
    QCOMPARE(r["code"].get<int>(), expected);
    if (expected == 20000) {
        QCOMPARE(QString::fromStdString(r["data"]["inviter_name"]), inviter);
        return;
    }
    QCOMPARE(QString::fromStdString(r["msg"]), inviter);
    // Nothing was stored: an issued code is still accepted.
    const Json after =
        m_fake->api("POST", "/api/v1/invite/fill-code", Json{{"invite_code", "ABCD1234"}}, token).json();
    QCOMPARE(after["code"].get<int>(), 20000);
}

void FakeBackendAccountTest::badBodiesGetTheErrorEnvelope() {
    const QString token = QString::fromStdString(m_fake->loginDemo()["token"]);
    const struct {
        const char *method, *path;
        QByteArray body;
    } cases[] = {
        {"POST", "/api/v1/auth/login", "{not json"},
        {"POST", "/api/v1/auth/login", R"({"account":7,"password":"x"})"},
        {"POST", "/api/v1/auth/login", "[1,2]"},
        {"POST", "/api/v1/auth/refresh-token", R"({"refresh_token":null})"},
        {"POST", "/api/v1/invite/claim-reward", R"({"reward_level":"1","reward_type":1})"},
        {"POST", "/api/v1/plan/order/create", R"({"plan_id":1.5,"pay_type":1})"},
        {"PUT", "/api/v1/user/change-password", "\xff\xfe\x00garbage"},
    };
    for (const auto &c : cases) {
        const HttpResult r =
            m_fake->request(c.method, m_fake->url(QString::fromLatin1(c.path)), c.body,
                            {{"Authorization", token.toUtf8()}, {"Content-Type", "application/json"}});
        // Bad input is answered with HTTP 200 and shows only in the code, unlike a wrong method or
        // an unknown path, which get 405 and 404 below.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json()["code"].get<int>(), 42001);
    }
    QCOMPARE(m_fake->api("DELETE", "/api/v1/user/info", nullptr, token).status, 405);
    QCOMPARE(m_fake->api("GET", "/api/v1/no/such/thing", nullptr, token).status, 404);
}

void FakeBackendAccountTest::tlsNeedsTheTestCa() {
    // A manager of its own: Qt reuses open connections per host whatever their TLS settings.
    QNetworkAccessManager plain;
    // A proxy configured for the application would stand in between and could change the error
    // that is checked.
    plain.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply *reply = plain.get(QNetworkRequest(m_fake->url("/api/v1/plan/list")));
    // This manager was not given the test CA, so the handshake has to fail before any request is
    // sent.
    QCOMPARE(FakeBackendProcess::wait(reply).error, QNetworkReply::SslHandshakeFailedError);
    const QUrl byName(
        QStringLiteral("https://localhost:%1/api/v1/plan/list").arg(m_fake->port(Origin::Primary)));
    // The helper's request succeeds where the plain manager failed, and does so under the name
    // localhost.
    QCOMPARE(m_fake->request("GET", byName).status, 200);
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_fake_backend_tests.cpp"
