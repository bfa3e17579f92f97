/*
 * Checks the account API's pure helpers by calling them directly with literal values, so no server
 * or network takes part. Request bodies are compared whole as JSON, while replies run through data
 * tables in which each row pairs an input with either an accepted result or the failure it must
 * produce. The table-driven tests share one pattern: the reader runs inside a try block, accepted
 * rows are checked after the call, and refused rows are checked in the catch. The last test covers
 * argument limits, path encoding and the strictness of the list and object readers.
 */
#include "account_tests.h"
#include "support/test_main.h"

#include "services/account_replies.h"

#include <QTest>

using namespace mv;
using namespace mv::account_api;

void AccountRepliesTest::loginBodies() {
    // Password login, device login, and an account with no device code.
    MV_COMPARE_JSON(loginBody(QStringLiteral("M1"), QStringLiteral("a"), QStringLiteral("p")),
                    Json::parse(R"({"account":"a","password":"p","mach_code":"M1"})"));
    // With neither account nor password given, both keys are left out rather than sent as null.
    MV_COMPARE_JSON(loginBody(QStringLiteral("M1"), std::nullopt, std::nullopt),
                    Json::parse(R"({"mach_code":"M1"})"));
    // An empty machine code drops its key, but once an account is given a missing password is sent
    // as an explicit null.
    MV_COMPARE_JSON(loginBody(QString(), QStringLiteral("a"), std::nullopt),
                    Json::parse(R"({"account":"a","password":null})"));
}

void AccountRepliesTest::loginReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<Json>("body");
    QTest::addColumn<QString>("field"); // empty: accepted
    QTest::addColumn<int>("code");      // response code in the failure, -1 none

    QTest::newRow("valid") << 200 << Json::parse(R"({"code":20000,"data":{"token":"t"}})") << QString() << -1;
    QTest::newRow("not an object") << 200 << Json::parse(R"(["x"])") << QStringLiteral("envelope") << -1;
    // The code has to be a JSON integer: the text "20000" is refused although it reads as the
    // right number. Since no usable code was read, the failure carries none, hence -1.
    QTest::newRow("code as text") << 200 << Json::parse(R"({"code":"20000","data":{"token":"t"}})")
                                  << QStringLiteral("code") << -1;
    QTest::newRow("code as real") << 200 << Json::parse(R"({"code":20000.5,"data":{"token":"t"}})")
                                  << QStringLiteral("code") << -1;
    // From here on the envelope's code is readable, so the failure must report 20000 along with
    // the field that was wrong.
    QTest::newRow("no data") << 200 << Json::parse(R"({"code":20000})") << QStringLiteral("data") << 20000;
    QTest::newRow("blank token") << 200 << Json::parse(R"({"code":20000,"data":{"token":"   "}})")
                                 << QStringLiteral("token") << 20000;
    QTest::newRow("token as number") << 200 << Json::parse(R"({"code":20000,"data":{"token":5}})")
                                     << QStringLiteral("token") << 20000;
}

void AccountRepliesTest::loginReplies() {
    QFETCH(int, status);
    QFETCH(Json, body);
    QFETCH(QString, field);
    QFETCH(int, code);
    // Either call may throw, and the test doesn't care which one. A refused row that gets past
    // both fails on the non-empty field.
    try {
        checkLoginEnvelope(status, body);
        const Json data = loginData(status, body);
        QVERIFY2(field.isEmpty(), "accepted a reply it had to refuse");
        QCOMPARE(data["token"].get<std::string>(), std::string("t"));
    } catch (const LoginResponseException &e) {
        QCOMPARE(e.responseField(), field);
        QCOMPARE(e.httpStatus(), std::optional<int>(status));
        // A row's -1 becomes an empty optional, so "code as text" expects no code at all while "no
        // data" expects 20000.
        QCOMPARE(e.responseCode(), code < 0 ? std::optional<qint64>() : std::optional<qint64>(code));
        QCOMPARE(e.diagnosticErrorCode(), QStringLiteral("APP_LOGIN_RESPONSE_INVALID"));
        QCOMPARE(e.diagnosticFacts().value(QStringLiteral("response_field")), field);
        QCOMPARE(e.diagnosticFacts().value(QStringLiteral("http_status")), QString::number(status));
    }
}

void AccountRepliesTest::subscriptionReplies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text");  // the profile text when accepted
    QTest::addColumn<QString>("error"); // the failure's message; "envelope" for a failed envelope

    const QByteArray yaml = "proxies:\n  - name: a\n";
    QTest::newRow("raw yaml") << yaml << QByteArray("text/yaml; charset=utf-8") << QString::fromUtf8(yaml)
                              << QString();
    QTest::newRow("raw yaml, no type") << yaml << QByteArray() << QString::fromUtf8(yaml) << QString();
    // In the raw literal, \n is a backslash and an n, which JSON parsing turns into the real line
    // break the expected text holds.
    QTest::newRow("enveloped") << QByteArray(R"({"code":20000,"msg":"ok","data":"proxies: []\n"})")
                               << QByteArray("application/json") << QStringLiteral("proxies: []\n")
                               << QString();
    QTest::newRow("failure envelope")
        << QByteArray(R"({"code":40002,"msg":"expired","data":"x"})") << QByteArray("application/json")
        << QString() << QStringLiteral("envelope");
    // The content type doesn't decide alone: a body that is an envelope counts as one even when
    // labelled text/plain.
    QTest::newRow("failure envelope sent as text")
        << QByteArray(R"({"code":50000,"msg":"busy"})") << QByteArray("text/plain") << QString()
        << QStringLiteral("envelope");
    QTest::newRow("data not text") << QByteArray(R"({"code":20000,"data":{"a":1}})")
                                   << QByteArray("application/json") << QString()
                                   << QStringLiteral("订阅配置格式错误: data字段不是字符串");
    QTest::newRow("no data") << QByteArray(R"({"code":20000})") << QByteArray("application/json") << QString()
                             << QStringLiteral("订阅配置格式错误: data字段不是字符串");
    QTest::newRow("json list") << QByteArray("[1,2]") << QByteArray("application/json") << QString()
                               << QStringLiteral("订阅配置格式错误: 响应数据类型不正确");
    // Under a JSON content type, text that doesn't parse is refused instead of being passed on as
    // a raw profile.
    QTest::newRow("broken json") << QByteArray("{\"code\":") << QByteArray("application/json") << QString()
                                 << QStringLiteral("订阅配置格式错误: 响应数据类型不正确");
}

void AccountRepliesTest::subscriptionReplies() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);
    QFETCH(QString, error);
    try {
        const SubscriptionReply reply = readSubscriptionReply(body, contentType);
        // A failed envelope is returned with a flag, not thrown, so these rows leave before the
        // text comparison. If the reader threw here instead, the catch would compare its message
        // with "envelope" and fail.
        if (error == QStringLiteral("envelope")) {
            QVERIFY(reply.failedEnvelope);
            return;
        }
        QVERIFY2(error.isEmpty(), "accepted a reply it had to refuse");
        QVERIFY(!reply.failedEnvelope);
        QCOMPARE(reply.text, text);
    } catch (const FormatError &e) {
        // For an accepted row the expected message is empty, so an unexpected FormatError with any
        // message fails here.
        QCOMPARE(e.message(), error);
    }
}

void AccountRepliesTest::argumentsAndPaths() {
    QVERIFY_THROWS_EXCEPTION(InvalidArgumentError, checkUsdtOrderNumber(QStringLiteral("   ")));
    // 33 characters is one over the longest accepted number.
    QVERIFY_THROWS_EXCEPTION(InvalidArgumentError, checkUsdtOrderNumber(QString(33, QLatin1Char('A'))));
    // Length is measured untrimmed: 31 characters and a blank is still 32.
    checkUsdtOrderNumber(QString(31, QLatin1Char('A')) + QLatin1Char(' '));
    QVERIFY_THROWS_EXCEPTION(InvalidArgumentError, checkRechargePayType(kUsdtPayType));
    checkRechargePayType(2);
    // The slash must become %2F, otherwise the id would split into two path segments and address
    // another route.
    QCOMPARE(revokeSessionPath(QStringLiteral("a/b c")),
             QStringLiteral("/api/v1/user/sessions/a%2Fb%20c/revoke"));

    // An empty list is a valid answer, whereas a missing "plans" key or an element that isn't an
    // object is a decoding error.
    QCOMPARE(readPlanList(Json{{"plans", Json::array()}}).size(), std::size_t(0));
    QVERIFY_THROWS_EXCEPTION(DecodeError, readPlanList(Json{{"list", Json::array()}}));
    QVERIFY_THROWS_EXCEPTION(DecodeError, readPlanList(Json{{"plans", Json::array({1})}}));
    // A success code doesn't excuse the wrong shape: data must be an object, and an empty array
    // isn't taken as an empty one.
    QVERIFY_THROWS_EXCEPTION(DecodeError, dataObject(Json{{"code", 20000}, {"data", Json::array()}}));
    const Json inner{{"a", 1}};
    // No code is present here, so the reader looks only at data and leaves judging the code to its
    // callers.
    MV_COMPARE_JSON(dataObject(Json{{"data", inner}}), inner);
}
