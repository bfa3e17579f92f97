#include "diagnostics_tests.h"
#include "support/test_main.h"

#include "common/log_sanitizer.h"

#include <QTest>

using mv::Json;
using mv::LogSanitizer;

void SanitizerTest::text_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // JSON documents keep their shape; numbers stay numbers.
    QTest::newRow("json token and nested password")
        << R"({"token":"abc","count":3,"items":[{"password":"p"}]})"
        << R"({"token":"<redacted>","count":3,"items":[{"password":"<redacted>"}]})";
    QTest::newRow("json nested object, harmless value kept")
        << R"(  {"data":{"access_token":"tok-9","user":"bob","ok":true}}  )"
        << R"({"data":{"access_token":"<redacted>","user":"bob","ok":true}})";
    QTest::newRow("json list of strings goes through the text rules") << R"(["mail carol@example.org", 1.5])"
                                                                      << R"(["mail <redacted>",1.5])";
    QTest::newRow("not json falls through to the text rules") << "{token: abc, x}"
                                                              << "{token: <redacted>, x}";

    // Authorization values (replacement 4, then the key-value rule).
    QTest::newRow("authorization header") << "Authorization: Bearer abc.def"
                                          << "Authorization: <redacted>";
    QTest::newRow("bearer without key")
        << R"(curl -H "X-Trace: 1" Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln)"
        << R"(curl -H "X-Trace: 1" Bearer <redacted>)";
    QTest::newRow("basic credentials") << "proxy sent basic dXNlcjpwYXNz back"
                                       << "proxy sent basic <redacted> back";
    QTest::newRow("json web token") << "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln end"
                                    << "jwt <redacted> end";

    // Key-value rule.
    QTest::newRow("quoted value with escapes") << R"(password="a,b\"c", next)"
                                               << "password=<redacted>, next";
    QTest::newRow("separators in keys") << "refresh-token: r1, access_token=a2; Cookie: sid=1\nnext"
                                        << "refresh-token: <redacted>, access_token=<redacted>\nnext";
    QTest::newRow("pay h5 url and invite code") << "pay_h5_url=x1, inviteCode: 'Q7'"
                                                << "pay_h5_url=<redacted>, inviteCode: <redacted>";
    QTest::newRow("word inside another word is no key") << "tokens counted=3"
                                                        << "tokens counted=3";

    // URLs keep scheme, host, port and path shape; share links lose everything.
    QTest::newRow("url with user info, query, fragment and full stop")
        << "see https://user:pw@example.com:8443/a/12345678/b?q=x&page=2#frag."
        << "see https://example.com:8443/a/<redacted>/b?q=<redacted>&page=<redacted>#<redacted>.";
    QTest::newRow("seven digits stay") << "see https://example.com/a/1234567/"
                                       << "see https://example.com/a/1234567/";
    QTest::newRow("query string names only")
        << "GET https://api.example.com/api/v1/user/info?lang=zh&lang=en&id=5 200"
        << "GET https://api.example.com/api/v1/user/info?lang=<redacted>&id=<redacted> 200";
    QTest::newRow("phone number as a path segment") << "(https://h.example/u/13812345678/p)"
                                                    << "(https://h.example/u/<redacted>/p)";
    QTest::newRow("app link") << "open clash://install-config?url=https%3A%2F%2Fx"
                              << "open clash://install-config?url=<redacted>";
    QTest::newRow("ss link") << "import ss://YWVzLTI1Ni1nY206cGFzcw@1.2.3.4:8388#HK now"
                             << "import ss://<redacted> now";
    QTest::newRow("vmess link in capitals") << "Use VMESS://eyJhZGQiOiIxLjIuMy40In0= please"
                                            << "Use vmess://<redacted> please";
    QTest::newRow("trojan link in quotes") << R"(link="trojan://pass@host:443?sni=x")"
                                           << R"(link="trojan://<redacted>")";
    QTest::newRow("hysteria2 and wireguard") << "hysteria2://a@b:1 wireguard://k@c:2"
                                             << "hysteria2://<redacted> wireguard://<redacted>";

    // Personal data and identifiers.
    QTest::newRow("mail, phone, uuid, macOS home")
        << "mail alice@example.com tel 13812345678 id 550e8400-e29b-41d4-a716-446655440000 at /Users/alice/x"
        << "mail <redacted> tel <redacted> id <redacted> at /home/<redacted>/x";
    QTest::newRow("phone inside an address is an address") << "qq 13812345678@qq.com"
                                                           << "qq <redacted>";
    QTest::newRow("twelve digits are no phone") << "order 138123456789 ok"
                                                << "order 138123456789 ok";
    QTest::newRow("linux home") << "cache /home/dave/.cache/app"
                                << "cache /home/<redacted>/.cache/app";
    QTest::newRow("windows home, any drive") << R"(open D:\Users\Bob\AppData\x.log)"
                                             << R"(open C:\Users\<redacted>\AppData\x.log)";
    QTest::newRow("long hex") << "sha 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 ok"
                              << "sha <redacted> ok";
    QTest::newRow("31 hex digits stay") << "id 9f86d081884c7d659a2feaa0c55ad01 ok"
                                        << "id 9f86d081884c7d659a2feaa0c55ad01 ok";
    QTest::newRow("opaque value") << "key AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdEF ok"
                                  << "key <redacted> ok";
    QTest::newRow("private key block")
        << "cert:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\nq1w2e3r4\n-----END RSA PRIVATE "
           "KEY-----\nafter"
        << "cert:\n<redacted>\nafter";

    // Tails after an error word with a colon, and after an arrow.
    QTest::newRow("failed with details") << "Failed to load: secret stuff\nnext line"
                                         << "Failed to load: <redacted>";
    QTest::newRow("chinese error word") << "请求失败: 密码错误 abc"
                                        << "请求失败: <redacted>";
    QTest::newRow("full-width colon does not cut") << "订阅更新失败：网络"
                                                   << "订阅更新失败：网络";
    QTest::newRow("error word inside a word does not cut") << "terror: x"
                                                           << "terror: x";
    QTest::newRow("arrow") << "x ===> y\nz"
                           << "x ===> <redacted>";

    // Order interactions.
    QTest::newRow("url rewritten, then its sensitive parameter cut by the key-value rule")
        << "open https://x.example/cb?token=abc123&next=1"
        << "open https://x.example/cb?token=<redacted>";
    QTest::newRow("url before the error tail")
        << "request failed for https://u:p@h.example/x?token=1: timeout"
        << "request failed for https:<redacted>";
    QTest::newRow("share link before uuid") << "vless://550e8400-e29b-41d4-a716-446655440000@h:443"
                                            << "vless://<redacted>";
    QTest::newRow("email before home folder") << "/Users/bob@example.com/x"
                                              << "/home/<redacted>/x";
    QTest::newRow("empty") << ""
                           << "";

    // White space in the rules is any Unicode white space, not only ASCII.
    QTest::newRow("bearer, no-break space") << "sent Bearer\u00a0abc.def-ghi now"
                                            << "sent Bearer <redacted> now";
    QTest::newRow("basic, ideographic space") << "Basic\u3000dXNlcjpwYXNz"
                                              << "Basic <redacted>";
    QTest::newRow("bearer, thin space") << "Bearer\u2009eyJhbGciOiJIUzI1NiJ9"
                                        << "Bearer <redacted>";
    QTest::newRow("token, no-break space before =") << "token\u00a0= s3cr3t-v4lue"
                                                    << "token\u00a0= <redacted>";
    QTest::newRow("password, ideographic space before :") << "password\u3000: hunter2"
                                                          << "password\u3000: <redacted>";
    QTest::newRow("space separators around the separator") << "refresh\u2003token\u2000:\u200ar1"
                                                           << "refresh\u2003token\u2000:\u200a<redacted>";
    QTest::newRow("no-break space between the words of a key") << "session\u00a0id=42, ok"
                                                               << "session\u00a0id=<redacted>, ok";
    QTest::newRow("narrow and medium spaces in a key") << "api\u202fkey\u205f=\u1680k-1"
                                                       << "api\u202fkey\u205f=\u1680<redacted>";
    QTest::newRow("subscription indented with no-break spaces")
        << "proxies:\n\u00a0\u00a0- name: a\n\u00a0\u00a0\u00a0\u00a0server: 1.2.3.4"
        << "<redacted-subscription-config>";
    QTest::newRow("long s folds to s") << "pa\u017f\u017fword: x"
                                       << "pa\u017f\u017fword: <redacted>";
    // … and masks nothing more than before.
    QTest::newRow("no key before the colon") << "hello\u00a0world: fine"
                                             << "hello\u00a0world: fine";
    QTest::newRow("key inside a word") << "tokens\u00a0counted=3"
                                       << "tokens\u00a0counted=3";
    QTest::newRow("key without separator") << "id\u00a0token issued\u3000today"
                                           << "id\u00a0token issued\u3000today";
    QTest::newRow("ordinary text with wide spaces") << "价格\u00a0100\u3000元, mobile\u00a0app"
                                                    << "价格\u00a0100\u3000元, mobile\u00a0app";

    // Integers beyond 64 bits keep their digits.
    QTest::newRow("json big integer") << R"({"id":12345678901234567890123,"token":"x"})"
                                      << R"({"id":12345678901234567890123,"token":"<redacted>"})";
    QTest::newRow("json big negative integer beside 64-bit ones")
        << R"([-98765432109876543210, 18446744073709551615, 1.5])"
        << R"([-98765432109876543210,18446744073709551615,1.5])";
    QTest::newRow("json big integer under a secret key") << R"({"token":123456789012345678901234567890})"
                                                         << R"({"token":"<redacted>"})";

    // Edges of the rules' matching (word boundaries, quoting, limits).
    QTest::newRow("quoted key, escaped quote in the value") << R"("token":"a\"b", next)"
                                                            << R"("token":<redacted>, next)";
    QTest::newRow("an escape never takes a line feed") << "secret=\"a\\\nb\", x"
                                                       << "secret=<redacted>\nb\", x";
    QTest::newRow("quoted key and single-quoted value") << "'Password' = 'p,w' tail"
                                                        << "'Password' = <redacted> tail";
    QTest::newRow("longest key first") << "credentials=a,credential:b"
                                       << "credentials=<redacted>,credential:<redacted>";
    QTest::newRow("key after a letter is no key") << "xsecret: 1"
                                                  << "xsecret: 1";
    QTest::newRow("error word needs a word end") << "errors: x"
                                                 << "errors: x";
    QTest::newRow("colon 120 characters after the error word")
        << "Failed" + QString(" .").repeated(60) + ": y"
        << "Failed" + QString(" .").repeated(60) + ": <redacted>";
    QTest::newRow("colon 121 characters after the error word")
        << "Failed" + QString(" .").repeated(60) + " : y"
        << "Failed" + QString(" .").repeated(60) + " : y";
    QTest::newRow("share link needs a word start") << "_ss://abc def"
                                                   << "_ss://abc def";
    QTest::newRow("web link needs none") << "xhttps://h.example/a?b=1"
                                         << "xhttps://h.example/a?b=<redacted>";
    QTest::newRow("phone number inside a word") << "a13812345678 13812345678_"
                                                << "a13812345678 13812345678_";
    QTest::newRow("bearer without a credential") << "Bearer  <x>"
                                                 << "Bearer  <x>";
    QTest::newRow("first arrow") << "x ====> y"
                                 << "x ====> <redacted>";
    QTest::newRow("json web tokens between word ends") << "see eyJhbGci.eyJzdWIi.sig- and -eyJa.b.c"
                                                       << "see <redacted>- and -<redacted>";
}

void SanitizerTest::text() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(LogSanitizer::sanitizeText(input), expected);
}

void SanitizerTest::subscriptionMarker() {
    const QString yaml = QStringLiteral("mixed-port: 7890\n"
                                        "proxies:\n"
                                        "  - name: \"HK 01\"\n"
                                        "    type: ss\n"
                                        "    server: hk1.example.net\n"
                                        "    port: 8388\n"
                                        "    cipher: aes-256-gcm\n"
                                        "    password: hunter2\n"
                                        "proxy-groups:\n"
                                        "  - name: Auto\n"
                                        "    type: url-test\n"
                                        "    proxies: [\"HK 01\"]\n");
    QCOMPARE(LogSanitizer::sanitizeText(yaml), LogSanitizer::kRedactedSubscription);
    QCOMPARE(LogSanitizer::sanitizeText(QStringLiteral("PROXY-PROVIDERS:\n  p1:\n    Type: http")),
             LogSanitizer::kRedactedSubscription);
    // A node list without any node field line is ordinary text.
    QCOMPARE(LogSanitizer::sanitizeText(QStringLiteral("proxies:\n  foo")),
             QStringLiteral("proxies:\n  foo"));
    // A node field alone is no subscription either (but its value is a secret).
    QCOMPARE(LogSanitizer::sanitizeText(QStringLiteral("password: x")),
             QStringLiteral("password: <redacted>"));
}

void SanitizerTest::structuredValues() {
    const Json in = Json::parse(R"({"Authorization":{"a":1},"count":3,"ratio":0.5,"ok":false,
        "list":["x@y.io",2],"note":"see /Users/eve/doc"})");
    MV_COMPARE_JSON(LogSanitizer::sanitize(in),
                    Json::parse(R"({"Authorization":"<redacted>","count":3,"ratio":0.5,"ok":false,
        "list":["<redacted>",2],"note":"see /home/<redacted>/doc"})"));
    // A sensitive key masks whatever the value is.
    MV_COMPARE_JSON(LogSanitizer::sanitize(Json(42), QStringLiteral("user_id")), Json("<redacted>"));
    // Keys pass the text rules; overlong keys are masked.
    Json keys = Json::object();
    keys["mail alice@example.com"] = 1;
    keys[QStringLiteral("ab ").repeated(43).toStdString()] = 2; // 129 characters no rule touches
    MV_COMPARE_JSON(LogSanitizer::sanitize(keys), Json::parse(R"({"mail <redacted>":1,"<redacted>":2})"));

    // Qt values: URLs keep their shape, maps and lists keep theirs.
    QVariantMap map{{"link", QUrl("https://a:b@example.com/p?x=1")}, {"password", "pw"}, {"n", 7}};
    const QVariantMap out = LogSanitizer::sanitize(QVariant(map)).toMap();
    QCOMPARE(out.value("link").toString(), QStringLiteral("https://example.com/p?x=<redacted>"));
    QCOMPARE(out.value("password").toString(), QStringLiteral("<redacted>"));
    QCOMPARE(out.value("n").toInt(), 7);
}

void SanitizerTest::uris_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("expected");
    QTest::newRow("proxy scheme") << "Trojan://pw@h:1"
                                  << "trojan://<redacted>";
    QTest::newRow("ipv6 host and port") << "http://[::1]:8080/p/"
                                        << "http://[::1]:8080/p/";
    QTest::newRow("no port written") << "https://h.example/"
                                     << "https://h.example/";
    QTest::newRow("uuid and email segments")
        << "https://h.example/u/550e8400-e29b-41d4-a716-446655440000/a%40b.io/x"
        << "https://h.example/u/<redacted>/<redacted>/x";
    QTest::newRow("empty query") << "https://h.example/p?"
                                 << "https://h.example/p";
    QTest::newRow("fragment only") << "https://h.example#top"
                                   << "https://h.example#<redacted>";
}

void SanitizerTest::uris() {
    QFETCH(QString, uri);
    QFETCH(QString, expected);
    QCOMPARE(LogSanitizer::sanitizeUri(QUrl(uri)), expected);
}

void SanitizerTest::sensitiveKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("sensitive");
    QTest::newRow("Refresh-Token") << "Refresh-Token" << true;
    QTest::newRow("x_api_key") << "x_api_key" << false;
    QTest::newRow("newPassword") << "newPassword" << true;
    QTest::newRow("client_secret") << "client_secret" << true;
    QTest::newRow("SSH_PRIVATE_KEY") << "SSH_PRIVATE_KEY" << true;
    QTest::newRow("subscribe-url") << "subscribe-url" << true;
    QTest::newRow("count") << "count" << false;
    QTest::newRow("empty") << "" << false;
}

void SanitizerTest::sensitiveKeys() {
    QFETCH(QString, key);
    QFETCH(bool, sensitive);
    QCOMPARE(LogSanitizer::isSensitiveKey(key), sensitive);
}
