/*
 * Checks the parsing, formatting and conversion of DateTime at microsecond precision, plus the
 * JSON and text forms of durations. Zoned input is normalised to UTC, while input without a zone
 * stays local, and that kind is part of the value's identity. Parsing reports bad text through an
 * empty result, whereas the JSON decoder throws. The tables supply text to the slots of the same
 * name, which run once per row.
 */
#include "models_tests.h"
#include "support/test_main.h"

#include "models/date_time.h"

#include <QTest>

using namespace mv;

void DateTimeTest::parseZoned_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc");
    // Digits beyond microseconds are cut, not rounded: .123456789 becomes .123456, where rounding
    // would give .123457. Output uses six fraction digits here, and three when the value is whole
    // milliseconds.
    QTest::newRow("nanoseconds and offset") << "2024-05-01T10:20:30.123456789+08:00"
                                            << "2024-05-01T02:20:30.123456Z";
    QTest::newRow("whole seconds") << "2024-05-01T10:20:30Z"
                                   << "2024-05-01T10:20:30.000Z";
    QTest::newRow("zero time of the core") << "0001-01-01T00:00:00Z"
                                           << "0001-01-01T00:00:00.000Z";
    // A negative offset is added back: 23:30 plus 1:30 is 01:00 on the next day, which carries
    // into the new year.
    QTest::newRow("offset across a year") << "2024-12-31T23:30:00-01:30"
                                          << "2025-01-01T01:00:00.000Z";
    QTest::newRow("basic form, comma fraction") << "20240501T102030,5+0800"
                                                << "2024-05-01T02:20:30.500Z";
    QTest::newRow("blank separator, lower z") << "2024-05-01 10:20:30.1z"
                                              << "2024-05-01T10:20:30.100Z";
    QTest::newRow("leap day, hour offset") << "2024-02-29T00:00:00+00"
                                           << "2024-02-29T00:00:00.000Z";
    QTest::newRow("hours and minutes only") << "2024-05-01T10:20Z"
                                            << "2024-05-01T10:20:00.000Z";
    // This moment is -1 microsecond from the epoch, so splitting the count into seconds and a
    // fraction has to round down, not toward zero.
    QTest::newRow("before the epoch") << "1969-12-31T23:59:59.999999Z"
                                      << "1969-12-31T23:59:59.999999Z";
    // One second past the largest signed 32-bit count of seconds, which ends at 03:14:07.
    QTest::newRow("milliseconds") << "2038-01-19T03:14:08.001+00:00"
                                  << "2038-01-19T03:14:08.001Z";
}

void DateTimeTest::parseZoned() {
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const auto parsed = DateTime::parse(text);
    // Stops before the dereferences below and prints the offending text.
    QVERIFY2(parsed, qPrintable(text));
    QVERIFY(parsed->isUtc());
    QCOMPARE(parsed->toIso8601(), utc);
    // The written form reads back to the same moment.
    QCOMPARE(DateTime::parse(utc), parsed);
    QCOMPARE(fromJson<DateTime>(toJson(*parsed)), *parsed);
}

void DateTimeTest::rejects_data() {
    QTest::addColumn<QString>("text");
    // Among the cases are fields out of range, 29 February in a non-leap year, a trailing blank, a
    // point without digits, unpadded fields, and a mix of basic and extended form. The empty
    // string gets a row name of its own.
    for (const char *bad :
         {"", "yesterday", "2024-13-01", "2023-02-29T00:00:00Z", "2024-05-01T25:00:00Z",
          "2024-05-01T10:61:00Z", "2024-05-01T10:20:30+08:00 ", "2024-05-01T10:20:30.Z", "2024-5-1",
          "2024-05-01T10:20:30+24:00", "2024-05-01X10:20:30", "2024-0501", "2024-05-01T1"})
        QTest::newRow(bad[0] ? bad : "empty") << QString::fromLatin1(bad);
}

void DateTimeTest::rejects() {
    QFETCH(QString, text);
    QVERIFY(!DateTime::parse(text));
    try {
        // The same text through JSON has to throw, since a plain value has no way to express
        // failure.
        fromJson<DateTime>(Json(text.toStdString()));
        QFAIL("decoding should fail");
    } catch (const DecodeError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("not an ISO-8601")), e.what());
    }
}

void DateTimeTest::localKeepsMicroseconds() {
    const auto epochZero = DateTime::parse(QStringLiteral("0001-01-01T00:00:00Z"));
    // That is -62135596800 seconds times 1000000, well within 64 bits.
    QCOMPARE(epochZero->microsecondsSinceEpoch(), qint64(-62135596800000000LL));

    const auto local = DateTime::parse(QStringLiteral("2024-05-01T10:20:30.123456"));
    QVERIFY(local);
    QVERIFY(!local->isUtc());
    QCOMPARE(local->toIso8601(), QStringLiteral("2024-05-01T10:20:30.123456"));
    QCOMPARE(*local, DateTime::local(2024, 5, 1, 10, 20, 30, 123456));
    const QDateTime q = local->toQDateTime();
    QCOMPARE(q.date(), QDate(2024, 5, 1));
    // QTime holds milliseconds, so the 123456 microseconds shrink to 123 in this conversion.
    QCOMPARE(q.time(), QTime(10, 20, 30, 123));
    // Same moment but another kind is another value; converting keeps the moment.
    QVERIFY(local->toUtc() != *local);
    QCOMPARE(local->toUtc().microsecondsSinceEpoch(), local->microsecondsSinceEpoch());
    QCOMPARE(local->toUtc().toLocal(), *local);
    // The millisecond count drops the last three digits, and adding back 456 restores the full
    // value.
    QCOMPARE(local->millisecondsSinceEpoch() * 1000 + 456, local->microsecondsSinceEpoch());
    // A bare date means local midnight, hence no trailing Z.
    QCOMPARE(DateTime::parse(QStringLiteral("2024-05-01"))->toIso8601(),
             QStringLiteral("2024-05-01T00:00:00.000"));
}

void DateTimeTest::durations() {
    using std::chrono::microseconds;
    // A JSON number counts microseconds: 24 * 3600 * 1000000 is 86400000000, more than 32 bits can
    // hold.
    QCOMPARE(fromJson<microseconds>(Json(86400000000LL)), microseconds(std::chrono::hours(24)));
    // A fractional count is truncated, so 1.9 gives 1 and not 2.
    QCOMPARE(fromJson<microseconds>(Json(1.9)), microseconds(1));
    MV_COMPARE_JSON(toJson(microseconds(std::chrono::hours(24))), Json(86400000000LL));
    QCOMPARE(toText(microseconds(std::chrono::hours(24))), QStringLiteral("24:00:00.000000"));
    // 61000001 microseconds is 1 minute, 1 second and 1 microsecond. Hours are not padded, and the
    // 24 above shows they do not roll over into days.
    QCOMPARE(toText(microseconds(61'000'001)), QStringLiteral("0:01:01.000001"));
}
