/*
 * Checks how the models for data reported by the core decode from JSON, compare, and render as
 * text. Most tests start from a JSON literal, inspect the decoded fields, and in several cases
 * write the value back out, so that reading and writing are held to the same form. For the
 * table-driven tests, Qt Test runs the function ending in _data first and then calls its partner
 * once per row, so column names and types have to agree with the QFETCH lines. The log test also
 * depends on a manual clock, which its scope object holds until the test returns.
 */
#include "models_tests.h"

#include "common/extensions.h"
#include "models/core_log.h"
#include "models/group.h"
#include "models/ip_info.h"
#include "models/result.h"
#include "models/tracker_info.h"
#include "models/traffic.h"
#include "support/manual_clock.h"

#include <QTest>

using namespace mv;

void CoreReportTest::groupsAndLookups() {
    const auto groups = fromJsonText<std::vector<Group>>(
        R"([{"type":"Selector","name":"节点选择","all":[{"name":"香港 01","type":"Shadowsocks"}]},
            {"type":"URLTest","name":"自动选择"},
            {"type":"Fallback","name":"节点选择","icon":"x"}])");
    // The second and third entries have no "all" key, so this count also shows that a group
    // decodes without members.
    QCOMPARE(groups.size(), std::size_t(3));
    QCOMPARE(groups[0].all.size(), std::size_t(1));
    // The first of two equally named groups; exact names only.
    const Group *found = getGroup(groups, QStringLiteral("节点选择"));
    // QVERIFY leaves the test on failure, so the next line does not dereference a null pointer.
    QVERIFY(found);
    // Entries 0 and 2 share the name, but one is a Selector and the other a Fallback, so the type
    // tells which of them was returned.
    QCOMPARE(found->type, GroupType::Selector);
    // This is a prefix of the second group's name; a prefix or substring search would wrongly find
    // that group.
    QVERIFY(!getGroup(groups, QStringLiteral("自动")));
    QVERIFY(!getGroup({}, QStringLiteral("GLOBAL")));
    // Text form lists the fields in order.
    QCOMPARE(toText(groups[0].all[0]), QStringLiteral("Proxy(name: 香港 01, type: Shadowsocks, now: null)"));
}

// Rows pin down which source wins. URLTest and Fallback prefer the group's own "now" and use the
// recorded name when it is missing or empty; Selector and LoadBalance prefer the recorded name and
// fall back to "now". Values are streamed in column order: type, now, recorded, shown.
void CoreReportTest::currentSelectedName_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("now"); // "-" for absent
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("shown");
    QTest::newRow("url-test uses its own member") << "URLTest"
                                                  << "A"
                                                  << "B"
                                                  << "A";
    // An empty "now" counts as no member, so the recorded B is shown, just as when the field is
    // absent.
    QTest::newRow("url-test without member") << "URLTest"
                                             << ""
                                             << "B"
                                             << "B";
    QTest::newRow("fallback without now") << "Fallback"
                                          << "-"
                                          << "B"
                                          << "B";
    QTest::newRow("selector recorded") << "Selector"
                                       << "A"
                                       << "B"
                                       << "B";
    QTest::newRow("selector nothing recorded") << "Selector"
                                               << "A"
                                               << ""
                                               << "A";
    // With neither source available the result is an empty string.
    QTest::newRow("selector nothing at all") << "Selector"
                                             << "-"
                                             << ""
                                             << "";
    QTest::newRow("load balance recorded") << "LoadBalance"
                                           << "A"
                                           << "C"
                                           << "C";
}

void CoreReportTest::currentSelectedName() {
    QFETCH(QString, type);
    QFETCH(QString, now);
    QFETCH(QString, recorded);
    QFETCH(QString, shown);
    Group g;
    // The lookup result is dereferenced unchecked, so each row must use a type name the enum
    // knows.
    g.type = *enumFromWireName<GroupType>(type);
    g.name = QStringLiteral("g");
    // "-" leaves the field unset, whereas an empty string is stored as a present but empty value.
    // The table needs both cases.
    if (now != QLatin1String("-")) g.now = now;
    QCOMPARE(getCurrentSelectedName(g, recorded), shown);
}

void CoreReportTest::trackerInfo() {
    const auto t = fromJsonText<TrackerInfo>(
        R"({"id":"c1","upload":10,"download":20,"start":"2024-05-01T10:20:30.5+08:00",
            "metadata":{"uid":501,"host":"a.com","sourceGeoIP":["CN"]},"chains":["HK","Proxy"],
            "rule":"DomainSuffix","rulePayload":"a.com","uploadSpeed":7})");
    // The +08:00 offset is subtracted, 10:20:30 becoming 02:20:30 UTC, and the fraction .5 becomes
    // 500000 microseconds.
    QCOMPARE(t.start, DateTime::utcTime(2024, 5, 1, 2, 20, 30, 500000));
    QCOMPARE(t.metadata.uid, 501);
    QCOMPARE(t.metadata.sourceGeoIP, QStringList{QStringLiteral("CN")});
    QCOMPARE(t.uploadSpeed, std::optional<qint64>(7));
    // Equality is deep: a different chain makes a different connection.
    auto other = t;
    // The id is still "c1", so an equality that looked at the id alone would miss this change.
    other.chains[1] = QStringLiteral("Other");
    QVERIFY(other != t);
    // The round trip exposes a lost field only where the sample above gives it a value other than
    // its default.
    QCOMPARE(fromJson<TrackerInfo>(toJson(t)), t);
}

void CoreReportTest::logIsStampedWhenRead() {
    // The manual clock must be in place before the first decode, because decoding reads the time;
    // the stamp can then be compared exactly with the clock's reading.
    test::ManualClockScope scope;
    const auto log =
        fromJsonText<Log>(R"({"LogLevel":"error","Payload":"x","dateTime":"2000-01-01 00:00:00"})");
    QCOMPARE(log.logLevel, LogLevel::error);
    QCOMPARE(log.payload, QStringLiteral("x"));
    QCOMPARE(log.dateTime, showFull(scope.clock.now()));
    // The check above uses showFull on both sides, so it would pass for any format. This one fixes
    // the layout itself, down to whole seconds.
    QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)"))
                .match(log.dateTime)
                .hasMatch());
    // Whatever "dateTime" holds is ignored, even a value of another kind.
    scope.clock.advance(std::chrono::hours(25));
    // Missing level and payload fall back to info and an empty string. The 25 hour step changes
    // the date as well as the hour, so the new stamp must differ from the first one.
    const auto empty = fromJsonText<Log>(R"({"dateTime":17})");
    QCOMPARE(empty.logLevel, LogLevel::info);
    QCOMPARE(empty.payload, QString());
    QCOMPARE(empty.dateTime, showFull(scope.clock.now()));
    QVERIFY(empty.dateTime != log.dateTime);
    // Writing keeps the stored text under the core's keys.
    QCOMPARE(QString::fromStdString(toJson(log).dump()),
             QStringLiteral(R"({"LogLevel":"error","Payload":"x","dateTime":"%1"})").arg(log.dateTime));
}

void CoreReportTest::trafficKeepsIntOrReal() {
    const auto empty = fromJsonText<Traffic>("{}");
    // Absent keys give integer zeros, not 0.0, which keeps the text form free of a fraction.
    QVERIFY(empty.up.isInteger() && empty.down.isInteger());
    QCOMPARE(empty.up.toInteger(), 0);
    const auto real = fromJsonText<Traffic>(R"({"up":1.5,"down":2})");
    QVERIFY(!real.up.isInteger());
    QCOMPARE(real.up.toDouble(), 1.5);
    QVERIFY(real.down.isInteger());
    // One real operand makes the sum real: 1.5 + 2 gives 3.5. Two integers stay an integer, as the
    // 3 + 4 case below shows.
    QVERIFY(!real.speed().isInteger());
    QCOMPARE(real.speed().toDouble(), 3.5);
    QCOMPARE(QString::fromStdString(toJson(real).dump()), QStringLiteral(R"({"up":1.5,"down":2})"));
    QCOMPARE(toText(real), QStringLiteral("Traffic(up: 1.5, down: 2)"));
    // Large byte totals stay exact integers.
    const auto big = fromJsonText<Traffic>(R"({"up":9007199254740993,"down":0})");
    // This is 2^53 + 1, the first positive integer a double cannot hold; a detour through double
    // would give 9007199254740992.
    QCOMPARE(big.up.toInteger(), qint64(9007199254740993LL));
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping
    // and would split the macro arguments at the comma.
    QCOMPARE((Traffic{qint64(3), qint64(4)}.speed()), Number(qint64(7)));
    QVERIFY((Traffic{qint64(3), qint64(4)}.speed()).isInteger());

    // Units step by 1024: 1536 / 1024 is 1.5 KB, and 1048576 is 1024 * 1024, so 1 MB. Whole
    // results drop the fraction, and the tray form puts a blank before the unit and a line break
    // between the two rates.
    QCOMPARE((Traffic{qint64(1536), qint64(0)}).speedText(), QStringLiteral("↑ 1.5KB/s   ↓ 0B/s"));
    QCOMPARE((Traffic{qint64(2048), qint64(1048576)}).trayTitle(), QStringLiteral("2 KB/s \n 1 MB/s"));
    QCOMPARE(Traffic{}.trayTitle(), QStringLiteral("0 B/s \n 0 B/s"));
}

void CoreReportTest::ipInfoLayouts_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("json");
    // An empty value doubles as the failure flag, so no row can expect a successful decode with an
    // empty address.
    QTest::addColumn<QString>("ip"); // empty: the decoder must fail
    QTest::addColumn<QString>("country");
    QTest::newRow("country") << "country"
                             << R"({"ip":"1.2.3.4","country":"JP"})"
                             << "1.2.3.4"
                             << "JP";
    // The numeric "country" would be the wrong kind for text; the row passes because this layout
    // does not use that key.
    QTest::newRow("country_code") << "country_code"
                                  << R"({"ip":"1.2.3.4","country_code":"US","country":5})"
                                  << "1.2.3.4"
                                  << "US";
    QTest::newRow("query") << "query"
                           << R"({"query":"5.6.7.8","countryCode":"HK"})"
                           << "5.6.7.8"
                           << "HK";
    QTest::newRow("cc") << "cc"
                        << R"({"ip":"::1","cc":"SG"})"
                        << "::1"
                        << "SG";
    QTest::newRow("null country") << "country"
                                  << R"({"ip":"1.2.3.4","country":null})"
                                  << ""
                                  << "";
    QTest::newRow("missing ip") << "cc"
                                << R"({"cc":"SG"})"
                                << ""
                                << "";
    QTest::newRow("number for text") << "query"
                                     << R"({"query":"1.1.1.1","countryCode":7})"
                                     << ""
                                     << "";
    // A bare string is valid JSON, so parsing succeeds and the decoder itself has to refuse it.
    QTest::newRow("not an object") << "country_code"
                                   << R"("1.2.3.4")"
                                   << ""
                                   << "";
}

void CoreReportTest::ipInfoLayouts() {
    QFETCH(QString, layout);
    QFETCH(QString, json);
    QFETCH(QString, ip);
    QFETCH(QString, country);
    const Json j = Json::parse(json.toStdString());
    // Picks the decoder by the row's layout name. A name not listed here falls through to the cc
    // decoder, so a misspelt row would silently test that one.
    auto decode = [&] {
        if (layout == QLatin1String("country")) return IpInfo::fromCountryJson(j);
        if (layout == QLatin1String("country_code")) return IpInfo::fromCountryCodeJson(j);
        if (layout == QLatin1String("query")) return IpInfo::fromQueryJson(j);
        return IpInfo::fromCcJson(j);
    };
    if (ip.isEmpty()) {
        // A normal return runs into QFAIL. An exception of a type other than InvalidJsonError is
        // not caught here and also fails the test. A null, a missing key, a wrong kind and a
        // non-object must all give the same message.
        try {
            decode();
            QFAIL("decoding should fail");
        } catch (const InvalidJsonError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("invalid json"));
        }
        return;
    }
    QCOMPARE(decode(), (IpInfo{ip, country}));
}

void CoreReportTest::resultText() {
    const auto ok = Result<Json>::success(Json::parse(R"({"a":1})"));
    QVERIFY(ok.isSuccess());
    // Type names in the text are "dynamic" for Json and "String" for QString, not the C++ names.
    // An empty message still leaves the blank after its colon.
    QCOMPARE(ok.text(),
             QStringLiteral(R"(Result<dynamic>(data: {"a":1}, type: ResultType.success, message: ))"));
    const auto err = Result<QString>::error(QStringLiteral("boom"));
    // An error carries no data, which the text form prints as null.
    QVERIFY(err.isError() && !err.data);
    QCOMPARE(err.text(), QStringLiteral("Result<String>(data: null, type: ResultType.error, message: boom)"));
    QVERIFY(Result<QString>::success(QStringLiteral("a")) != Result<QString>::success(QStringLiteral("b")));
    QCOMPARE(Result<QString>::success(QStringLiteral("a")), Result<QString>::success(QStringLiteral("a")));
}
