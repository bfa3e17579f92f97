/*
 * Checks the rules behind client error reports one at a time: how a logged event becomes an upload
 * payload, who owns it, how a server answer is read, how long a retry waits, which endpoint
 * addresses are accepted and which stored queues can still be read. Most tests come in pairs,
 * where the function ending in _data fills a table and its partner runs once per row. The tests
 * call the rule functions directly with literal inputs and compare exact results. The last one
 * instead drives coroutines with a manual clock, to follow the upload flag through suspensions and
 * resumptions.
 */
#include "client_report_tests.h"

#include "common/async_context.h"
#include "platform/coro.h"
#include "services/client_log_payload.h"
#include "services/client_log_queue.h"
#include "services/client_log_upload.h"

#include <QCryptographicHash>
#include <QTest>

using namespace mv;
using namespace std::chrono_literals;

namespace {

// Builds an event with a fixed UTC time, so that the occurred_at text of a payload can be compared
// literally. Type and level are defaults that a test may overwrite afterwards.
ErrorLogEvent reportEvent(const QString &title, const QString &content, const TextMap &meta = {}) {
    ErrorLogEvent e;
    e.title = title;
    e.content = content;
    e.level = LogLevel::error;
    e.type = ErrorLogType::diagnostic;
    e.occurredAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    e.metadata = meta;
    return e;
}

// Joins a fixed first segment, the payload and the signature with dots. The payload is base64url
// without padding, the form a JWT uses. The signature is plain text that nobody signed, so two
// tokens can carry the same user and still differ as strings.
QString jwtWith(const QByteArray &payloadJson, const QByteArray &signature = "sig") {
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
           QString::fromLatin1(
               payloadJson.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           u'.' + QString::fromLatin1(signature);
}

/// Short lines of plain words, `length` characters in all.
QString plainText(int length) {
    QString out;
    // Adds whole ten-character lines while they fit, then fills up with x. For 8192 that is 819
    // lines (8190 characters) and two x; for 10000 it is exactly 1000 lines and no filler.
    while (out.size() + 10 <= length)
        out += QStringLiteral("abcd efgh\n");
    out += QString(length - out.size(), u'x');
    return out;
}

// Recomputes the SHA-256 independently of the code under test, over the UTF-8 bytes and in
// lower-case hex, which is the form the owner keys must match.
QString hexOf(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

// In the expectations a contentBytes of -1 and an empty codeLine mean "not checked". The title is
// measured in code points but the content in UTF-8 bytes, because the two limits use different
// units.
void ClientLogRulesTest::payloadLimits_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<int>("titleCodePoints");
    QTest::addColumn<int>("contentBytes");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("codeLine");
    QTest::addColumn<QString>("metadataCode");

    const QString line = QStringLiteral("error_code=APP_X");
    // Short lines of words: the sanitiser masks one long unbroken run as a possible secret.
    QTest::newRow("10 000 ASCII characters")
        << "t" << plainText(10000) << "APP_X" << 1 << 8192 << true << QString() << "APP_X";
    // The limit is inclusive: content of exactly 8192 bytes passes whole and gets no truncation
    // marker, while the longer row above is cut so that text and marker together make 8192.
    QTest::newRow("exactly 8 192 bytes")
        << "t" << plainText(8192) << "APP_X" << 1 << 8192 << false << QString() << "APP_X";
    // 2 730 three-byte characters are 8 190 bytes, a fourth-byte character at the cut is not split.
    QTest::newRow("multi-byte at the cut")
        << "t" << QString(2731, QChar(0x4E2D)) + QString(10, u'x') << "APP_X" << 1 << 8180 - 8180 % 3 + 12
        << true << QString() << "APP_X";
    // The title is cut from 300 to 200 code points, although 200 of these characters take 600
    // bytes. The content is a single short line and must come back unchanged.
    QTest::newRow("300 Chinese characters in the title")
        << QString(300, QChar(0x9519)) << line << "APP_X" << 200 << int(line.size()) << false << line
        << "APP_X";
    // The spaces around the code are trimmed before it is judged. As the trimmed code is valid, it
    // replaces OLD in the content line as well as filling the metadata.
    QTest::newRow("a valid code rewrites its line")
        << "t" << QStringLiteral("diagnostic=x\nerror_code=OLD") << "  CORE_SOCKET_CLOSED " << 1 << -1
        << false << "error_code=CORE_SOCKET_CLOSED"
        << "CORE_SOCKET_CLOSED";
    // An unacceptable code is replaced in the metadata only. The line in the content keeps what
    // was logged, so the original code can still be read there.
    QTest::newRow("a lower-case code is unknown") << "t" << QStringLiteral("error_code=app_bad") << "app_bad"
                                                  << 1 << -1 << false << "error_code=app_bad"
                                                  << "UNKNOWN_ERROR";
    QTest::newRow("another prefix is unknown")
        << "t" << QStringLiteral("error_code=NET_X") << "NET_X" << 1 << -1 << false << "error_code=NET_X"
        << "UNKNOWN_ERROR";
    // Prefix and letters are acceptable here, APP_ followed by 121 capitals, so length alone makes
    // the code unknown.
    QTest::newRow("a code of 121 characters is unknown")
        << "t" << QStringLiteral("error_code=x") << "APP_" + QString(121, u'A') << 1 << -1 << false
        << "error_code=x"
        << "UNKNOWN_ERROR";
}

void ClientLogRulesTest::payloadLimits() {
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QString, errorCode);
    QFETCH(int, titleCodePoints);
    QFETCH(int, contentBytes);
    QFETCH(bool, truncated);
    QFETCH(QString, codeLine);
    QFETCH(QString, metadataCode);

    // The device information is left empty because these rows look only at title, content and
    // error code.
    const Json p =
        buildClientLogPayload(reportEvent(title, content, {{"error_code", errorCode}}),
                              QStringLiteral("client_error_report_queue_v1_main"), ClientLogDeviceInfo{});
    const QString gotTitle = QString::fromStdString(p["title"].get<std::string>());
    const QString gotContent = QString::fromStdString(p["content"].get<std::string>());
    // Counted through UCS-4, since QString::size() counts UTF-16 units and would count a character
    // outside the basic plane twice.
    QCOMPARE(int(gotTitle.toUcs4().size()), titleCodePoints);
    // The marker takes 12 of the 8192 bytes and leaves 8180 for text. In the multi-byte row 2726
    // characters of three bytes fill 8178 of them and a further one does not fit, so the result is
    // 8190 bytes, not 8192.
    if (contentBytes >= 0) QCOMPARE(int(gotContent.toUtf8().size()), contentBytes);
    QCOMPARE(gotContent.endsWith(QStringLiteral("\n[truncated]")), truncated);
    QVERIFY(QString::fromUtf8(gotContent.toUtf8()) == gotContent); // never a split code point
    // The code line is expected last in the content; the rows that give one have it as their only
    // or final line.
    if (!codeLine.isEmpty()) QCOMPARE(gotContent.split(u'\n').last(), codeLine);
    QCOMPARE(QString::fromStdString(p["metadata"]["error_code"].get<std::string>()), metadataCode);
}

// Feeds personal data in by three ways: the title, the content and a metadata key outside the
// permitted set. The first two must be masked in place, the third must vanish together with its
// key.
void ClientLogRulesTest::payloadKeepsOnlyAllowedMetadata() {
    ErrorLogEvent e = reportEvent(QStringLiteral("Sign-in of mail@example.com failed"),
                                  QStringLiteral("message=password=hunter2 for mail@example.com"),
                                  {{"diagnostic_schema", "core_bridge_v1"},
                                   {"error_code", "CORE_X"},
                                   {"user_email", "mail@example.com"},
                                   {"stack_origin", "log_callsite"}});
    e.type = ErrorLogType::exception;
    e.level = LogLevel::warning;
    const Json p = buildClientLogPayload(
        e, QStringLiteral("client_error_report_queue_v1_main"),
        ClientLogDeviceInfo{QStringLiteral("12"), QStringLiteral("1.4.0"), QStringLiteral("77")});
    QStringList keys;
    for (const auto &[k, v] : p.items())
        keys << QString::fromStdString(k);
    // The comparison is ordered, so this fixes the sequence of the keys as well as their names. A
    // new field in the payload has to be added here at its position.
    QCOMPARE(keys, QStringList({"log_type", "level", "title", "content", "occurred_at", "metadata",
                                "device_model", "os_version"}));
    // The wire name is shorter than the enum name: LogLevel::warning is sent as "warn".
    QCOMPARE(jsonTextForm(p["level"]), QStringLiteral("warn"));
    QCOMPARE(jsonTextForm(p["occurred_at"]), QStringLiteral("2026-03-01T08:00:00.000Z"));
    // No model was given in the device information, and the field is sent as "unknown" rather than
    // left out.
    QCOMPARE(jsonTextForm(p["device_model"]), QStringLiteral("unknown"));
    QCOMPARE(jsonTextForm(p["os_version"]), QStringLiteral("12"));
    QStringList metaKeys;
    for (const auto &[k, v] : p["metadata"].items())
        metaKeys << QString::fromStdString(k);
    // The network keys are present although the builder was given no network data, so the set of
    // keys does not depend on what is known. The user_email key from the input is gone.
    QCOMPARE(metaKeys,
             QStringList({"source", "app_version", "build_number", "diagnostic_schema", "error_code",
                          "stack_origin", "network_type", "local_ip", "public_ip", "ip_country", "ip_asn",
                          "ip_isp", "network_observed_at", "network_context_source"}));
    QCOMPARE(jsonTextForm(p["metadata"]["app_version"]), QStringLiteral("1.4.0"));
    // Searching the serialised payload covers title, content and metadata at once, including
    // fields added later.
    const std::string text = p.dump();
    QVERIFY(text.find("mail@example.com") == std::string::npos);
    QVERIFY(text.find("hunter2") == std::string::npos);
    // The fingerprint ignores the time and the network.
    ErrorLogEvent later = e;
    later.occurredAt = later.occurredAt.addDays(1);
    Json other = buildClientLogPayload(
        later, QStringLiteral("client_error_report_queue_v1_main"),
        ClientLogDeviceInfo{QStringLiteral("12"), QStringLiteral("1.4.0"), QStringLiteral("77")});
    // Changed in the finished payload because the builder takes no network data. Together with the
    // later date this gives two payloads that differ only in parts the fingerprint must ignore; if
    // it did not, repeats of one failure could not be recognised as the same report.
    other["metadata"]["public_ip"] = "198.51.100.1";
    QCOMPARE(clientLogFingerprint(other), clientLogFingerprint(p));
    QCOMPARE(clientLogFingerprint(p).size(), 64);
}

// The owner key follows the user, not the token. A refreshed token has another expiry and
// signature but the same user_id, so reports queued before the refresh still belong to the same
// owner. Only a token without a usable id is keyed by its own text.
void ClientLogRulesTest::ownerKeys() {
    const QString a = jwtWith(R"({"user_id":42,"exp":1})", "a");
    const QString refreshed = jwtWith(R"({"user_id":42,"exp":2})", "b");
    // The prefix occurs twice: in clear in front, and again inside the hashed text.
    const QString expected = QStringLiteral("user:") + hexOf(QStringLiteral("user:42"));
    QCOMPARE(clientLogOwnerKeyFromToken(a), expected);
    QCOMPARE(clientLogOwnerKeyFromToken(refreshed), expected);
    // An id given as text counts like the number, and a fractional one is cut to its whole part,
    // so "42" and 42.9 both lead to the key of user 42.
    QCOMPARE(clientLogOwnerKeyFromToken(jwtWith(R"({"user_id":"42"})")), expected);
    QCOMPARE(clientLogOwnerKeyFromToken(jwtWith(R"({"user_id":42.9})")), expected);
    // Four ways to have no usable id: the value 0, a missing user_id, a token without segments,
    // and a middle segment that does not decode. Each falls back to a hash of the complete token
    // instead of failing.
    for (const QString &token : {jwtWith(R"({"user_id":0})"), jwtWith(R"({"sub":"x"})"),
                                 QStringLiteral("opaque"), QStringLiteral("a.%%%.b")})
        QCOMPARE(clientLogOwnerKeyFromToken(token),
                 QStringLiteral("token:") + hexOf(QStringLiteral("token:") + token));
    QVERIFY(clientLogOwnerKeyFromToken(QStringLiteral("one")) !=
            clientLogOwnerKeyFromToken(QStringLiteral("two")));
}

// With status 200 the code in the body decides; with the other statuses listed here the status
// decides. Discard gives the report up, while retry and unauthorized keep it for a later attempt.
void ClientLogRulesTest::classification_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ClientLogUploadResult>("result");
    QTest::newRow("20000") << 200 << QByteArray(R"({"code":20000})") << ClientLogUploadResult::success;
    QTest::newRow("20000 as text") << 200 << QByteArray(R"({"code":"20000"})")
                                   << ClientLogUploadResult::success;
    // Number, text and decimal forms of 20000 all count as success. Reading one of them as a
    // failure would send an accepted report again.
    QTest::newRow("20000.0") << 200 << QByteArray(R"({"code":20000.0})") << ClientLogUploadResult::success;
    QTest::newRow("40000") << 200 << QByteArray(R"({"code":40000})") << ClientLogUploadResult::discard;
    QTest::newRow("40100") << 200 << QByteArray(R"({"code":40100})") << ClientLogUploadResult::unauthorized;
    QTest::newRow("other code") << 200 << QByteArray(R"({"code":50000})") << ClientLogUploadResult::retry;
    // A 200 with a body that is not JSON is a retry, not a success: the status alone does not
    // prove that the report was taken.
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << ClientLogUploadResult::retry;
    QTest::newRow("401") << 401 << QByteArray() << ClientLogUploadResult::unauthorized;
    QTest::newRow("403") << 403 << QByteArray() << ClientLogUploadResult::unauthorized;
    // The body claims success, but the status wins and the report is discarded.
    QTest::newRow("404") << 404 << QByteArray(R"({"code":20000})") << ClientLogUploadResult::discard;
    QTest::newRow("408") << 408 << QByteArray() << ClientLogUploadResult::retry;
    QTest::newRow("302") << 302 << QByteArray() << ClientLogUploadResult::retry;
    QTest::newRow("503") << 503 << QByteArray() << ClientLogUploadResult::retry;
    QTest::newRow("no status") << 0 << QByteArray() << ClientLogUploadResult::retry;
}

void ClientLogRulesTest::classification() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(ClientLogUploadResult, result);
    QCOMPARE(classifyClientLogResponse(status, body), result);
}

void ClientLogRulesTest::retryAfter_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("header");
    QTest::addColumn<qint64>("deferredSeconds"); // -1: plain retry
    QTest::newRow("503 Retry-After 120") << 503 << "120" << qint64(120);
    // A 429 without the header still defers, by a default of 60 seconds.
    QTest::newRow("429 without Retry-After") << 429 << QString() << qint64(60);
    QTest::newRow("503 Retry-After 0") << 503 << "0" << qint64(-1);
    // A requested delay is capped at seven days: 2 592 000 seconds become 604 800.
    QTest::newRow("30 days in seconds") << 503 << QString::number(30 * 86400) << qint64(7 * 86400);
    // Dates are measured against the fixed "now" of 1 May 2026, 12:00 UTC, so 13:00 gives 3600
    // seconds. The next two rows give 12:10 and 12:00:30 in the other HTTP date forms, hence 600
    // and 30.
    QTest::newRow("an HTTP date one hour ahead") << 503 << "Fri, 01 May 2026 13:00:00 GMT" << qint64(3600);
    QTest::newRow("RFC 850 date") << 503 << "Friday, 01-May-26 12:10:00 GMT" << qint64(600);
    QTest::newRow("asctime date") << 503 << "Fri May  1 12:00:30 2026" << qint64(30);
    QTest::newRow("a date in the past") << 503 << "Fri, 01 May 2026 11:00:00 GMT" << qint64(-1);
    QTest::newRow("garbage") << 503 << "soon" << qint64(-1);
    // The text consists of digits only, so it is the length of 129 characters that gets it
    // ignored.
    QTest::newRow("longer than 128") << 503 << QString(129, u'1') << qint64(-1);
    // Here -2 stands for "success, no deferral".
    QTest::newRow("a success ignores it") << 200 << "120" << qint64(-2);
}

// The function has two ways out: an ordinary result is returned, while a delay asked for by the
// server is thrown as ClientLogUploadDeferred with its duration. Each row must take the right one.
void ClientLogRulesTest::retryAfter() {
    QFETCH(int, status);
    QFETCH(QString, header);
    QFETCH(qint64, deferredSeconds);
    const QDateTime now(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    const QByteArray body = status == 200 ? QByteArray(R"({"code":20000})") : QByteArray();
    // A null string in the table means that the header is absent, which is different from a header
    // with an unusable value.
    const std::optional<QString> value = header.isNull() ? std::nullopt : std::optional<QString>(header);
    try {
        const ClientLogUploadResult r = interpretClientLogUploadResponse(status, body, value, now);
        QVERIFY2(deferredSeconds < 0, "expected a deferral");
        QCOMPARE(r, deferredSeconds == -2 ? ClientLogUploadResult::success : ClientLogUploadResult::retry);
    } catch (const ClientLogUploadDeferred &d) {
        // Also catches a deferral in a row that expects none, because its duration would have to
        // equal -1 or -2.
        QCOMPARE(qint64(d.duration().count()), deferredSeconds);
    }
}

// Runs three items through seven failures, each with a different minimum wait. The wait is the
// larger of that minimum and a back-off that doubles from 30 seconds up to 960.
void ClientLogRulesTest::backoffSchedule() {
    QueuedClientLog item;
    item.createdAt = item.nextAttemptAt = 1'000'000;
    QList<qint64> retryWaits, unauthorizedWaits, hourWaits;
    QueuedClientLog a = item, b = item, c = item;
    for (int i = 0; i < 7; ++i) {
        // Times are in microseconds, so the rounds lie 10 000 seconds apart, further than the
        // longest wait of 3600.
        const qint64 now = 10'000'000'000LL * (i + 1);
        a = a.scheduleRetry(30s, now);
        b = b.scheduleRetry(300s, now);
        c = c.scheduleRetry(3600s, now);
        retryWaits << (a.nextAttemptAt - now) / 1'000'000;
        unauthorizedWaits << (b.nextAttemptAt - now) / 1'000'000;
        hourWaits << (c.nextAttemptAt - now) / 1'000'000;
    }
    QCOMPARE(retryWaits, QList<qint64>({30, 60, 120, 240, 480, 960, 960}));
    // The back-off alone would give 30, 60, 120 and 240, all raised to the minimum of 300. From
    // the fifth failure on it is larger and takes over.
    QCOMPARE(unauthorizedWaits, QList<qint64>({300, 300, 300, 300, 480, 960, 960}));
    // The cap of 960 limits only the doubling, not the minimum asked for.
    QCOMPARE(hourWaits, QList<qint64>(7, 3600));
    QCOMPARE(a.attempts, 7);
}

// An empty expectation means that the address is refused.
void ClientLogRulesTest::endpointUrls_data() {
    QTest::addColumn<QString>("discovered");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("path, query and 443 go") << "https://127.0.0.1:443/x?y=1#f"
                                            << "https://127.0.0.1";
    QTest::newRow("another port stays") << " https://127.0.0.1:8443/x?y=1 "
                                        << "https://127.0.0.1:8443";
    // Scheme and host are lowered in case, and name and password are removed, so credentials in a
    // discovered address are not carried along.
    QTest::newRow("user information goes") << "HTTPS://me:pw@Telemetry.Example.com/a"
                                           << "https://telemetry.example.com";
    QTest::newRow("IPv6 keeps brackets") << "https://[::1]:9443/"
                                         << "https://[::1]:9443";
    QTest::newRow("http is refused") << "http://127.0.0.1:8443" << QString();
    QTest::newRow("no host") << "https:///path" << QString();
    QTest::newRow("empty") << "  " << QString();
}

void ClientLogRulesTest::endpointUrls() {
    QFETCH(QString, discovered);
    QFETCH(QString, normalised);
    QCOMPARE(TelemetryEndpointStore::normalizeTelemetryBaseUrl(discovered).value_or(QString()), normalised);
    const Json data{{"base_url", discovered.toStdString()}, {"enabled", true}};
    const auto config = TelemetryEndpointStore::parseTelemetryPayload(data);
    // The payload parser must agree with the normaliser: it yields a configuration exactly for the
    // addresses that were accepted above.
    QCOMPARE(config.has_value(), !normalised.isEmpty());
    if (config) QVERIFY(config->enabled);
    // "enabled" counts only as the boolean true; an envelope is read through.
    const Json textual{{"base_url", "https://t.example.com"}, {"enabled", "true"}};
    QCOMPARE(TelemetryEndpointStore::parseTelemetryPayload(textual)->enabled, false);
    const Json envelope{{"code", 20000}, {"data", data}};
    QCOMPARE(TelemetryEndpointStore::parseTelemetryPayload(envelope).has_value(), !normalised.isEmpty());
    // The code of an envelope must be a number. This is stricter than reading an upload answer,
    // where "20000" as text counts as success.
    const Json badEnvelope{{"code", "20000"}, {"data", data}};
    QVERIFY(!TelemetryEndpointStore::parseTelemetryPayload(badEnvelope));
}

// The stored item has its attempts as text and no next attempt time, so each accepted row also
// exercises those two repairs.
void ClientLogRulesTest::storedQueueTolerance_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("items"); // -1: the stored text is refused
    const QString good = QStringLiteral(
        R"({"owner_key":"anonymous","anonymous_upload":true,"fingerprint":"f","payload":{"title":"t"},)"
        R"("created_at":"2026-01-01T00:00:00.000Z","attempts":"2","repeat_count":3})");
    QTest::newRow("not JSON") << "not json" << -1;
    QTest::newRow("a number") << "42" << -1;
    QTest::newRow("an object without items") << R"({"version":7})" << -1;
    // A bare list and the versions 6 and 8 are read alike; the version number is no reason to
    // refuse a queue and lose its reports.
    QTest::newRow("a bare array") << "[" + good + "]" << 1;
    QTest::newRow("version 6") << R"({"version":6,"items":[)" + good + "]}" << 1;
    QTest::newRow("version 8") << R"({"version":8,"items":[)" + good + "]}" << 1;
    // Elements that are not objects are skipped one by one, and the good item behind them
    // survives.
    QTest::newRow("elements that are not objects") << R"({"items":[1,"x",null,)" + good + "]}" << 1;
}

void ClientLogRulesTest::storedQueueTolerance() {
    QFETCH(QString, stored);
    QFETCH(int, items);
    const auto doc = parseClientLogQueue(stored);
    QCOMPARE(doc.has_value(), items >= 0);
    if (!doc) return;
    QCOMPARE(int(doc->items.size()), items);
    const QueuedClientLog &item = doc->items.front();
    QVERIFY(item.anonymousUpload);
    QCOMPARE(item.attempts, 2);
    QCOMPARE(item.repeatCount, 3);
    // Without a stored next attempt time the item takes its creation time, so it does not wait for
    // a back-off nobody recorded.
    QCOMPARE(item.nextAttemptAt, item.createdAt);
    // Written back in the current form and read again unchanged.
    const auto again = parseClientLogQueue(QString::fromStdString(doc->toJson(0).dump()));
    QCOMPARE(again->items, doc->items);
}

void ClientLogRulesTest::uploadContextTravelsWithTheWork() {
    // Work started in the upload context keeps it across sleeps and completers
    // resumed later from the event loop; work that interleaves does not see it.
    test::ManualClockScope clock;
    std::vector<std::pair<QString, bool>> seen;
    Completer<bool> gate;
    // The coroutine lambdas are named locals because a coroutine reaches its captures through the
    // closure object. Called as temporaries, they would be left with dangling captures after the
    // first suspension.
    auto inside = [&]() -> QCoro::Task<int> {
        seen.emplace_back(QStringLiteral("inside start"), currentAsyncContext().clientErrorReportUpload);
        co_await sleepFor(10ms);
        seen.emplace_back(QStringLiteral("inside after sleep"),
                          currentAsyncContext().clientErrorReportUpload);
        co_await gate;
        seen.emplace_back(QStringLiteral("inside after gate"), currentAsyncContext().clientErrorReportUpload);
        co_return 7;
    };
    auto outer = [&]() -> QCoro::Task<int> {
        const AsyncContext uploading{true};
        std::function<QCoro::Task<int>()> work = inside;
        auto running = runInAsyncContext<int>(uploading, std::move(work));
        const int v = co_await std::move(running);
        seen.emplace_back(QStringLiteral("caller after"), currentAsyncContext().clientErrorReportUpload);
        co_return v;
    };
    auto done = test::start(outer());
    // Wakes the work from its sleep and lets it run on to the gate. It is suspended there when the
    // bystander starts, which gives the flag a chance to leak.
    clock.clock.advance(10ms);
    auto bystander = [&]() -> QCoro::Task<bool> {
        co_await sleepFor(5ms);
        seen.emplace_back(QStringLiteral("bystander"), currentAsyncContext().clientErrorReportUpload);
        co_await gate;
        co_return currentAsyncContext().clientErrorReportUpload;
    };
    auto other = test::start(bystander());
    clock.clock.advance(5ms);
    // Releases both waiters in turn: the work must find its flag set again, the bystander must
    // still see none.
    gate.complete(true);
    QVERIFY(test::finish(2000, done, other));
    QCOMPARE(*done->value, 7);
    QCOMPARE(*other->value, false);
    QStringList got;
    for (const auto &[what, flagged] : seen)
        got << what + (flagged ? QStringLiteral(": upload") : QStringLiteral(": plain"));
    // The sequence matters too: the plain bystander entry has to lie between two entries of the
    // upload, or nothing was interleaved.
    QCOMPARE(got, QStringList({"inside start: upload", "inside after sleep: upload", "bystander: plain",
                               "inside after gate: upload", "caller after: plain"}));
    QCOMPARE(currentAsyncContext().clientErrorReportUpload, false);
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_client_report_tests.cpp"
