/*
 * Decodes profiles from JSON text, writes them back and compares both the records and the exact
 * text, so defaults, key order and time precision are all pinned. Refused input is checked by the
 * start of the error message, which names the failing field. The last two slots cover creating,
 * finding and locating profiles: new ids must be unique and usable as file names, because the id
 * becomes part of the path.
 */
#include "models_tests.h"

#include "common/app_path.h"
#include "models/profile.h"
#include "support/test_main.h"

#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace mv;

// Only id and autoUpdateDuration are given, and the bad rows below show that both are required.
// Everything else must come from defaults.
void ProfileTest::minimalObject() {
    const auto p = fromJsonText<Profile>(R"({"id":"1","autoUpdateDuration":86400000000})");
    QCOMPARE(p.id, QStringLiteral("1"));
    // The stored number counts microseconds: 24 × 3600 × 1000000 = 86400000000.
    QCOMPARE(p.autoUpdateDuration, std::chrono::microseconds(std::chrono::hours(24)));
    QCOMPARE(p.url, QString());
    QVERIFY(p.autoUpdate);
    QVERIFY(p.selectedMap.empty() && p.unfoldSet.empty());
    QVERIFY(!p.label && !p.currentGroupName && !p.lastUpdateDate && !p.subscriptionInfo);
    QCOMPARE(p.overwrite, Overwrite{});
    QCOMPARE(p.overrideData, OverrideData{});
    // Comparing the dumped text fixes more than the values: the keys keep this order, and absent
    // optionals are written as null instead of being left out.
    QCOMPARE(
        QString::fromStdString(toJson(p).dump()),
        QStringLiteral(
            R"({"id":"1","label":null,"currentGroupName":null,"url":"","lastUpdateDate":null,)"
            R"("autoUpdateDuration":86400000000,"subscriptionInfo":null,"autoUpdate":true,"selectedMap":{},)"
            R"("unfoldSet":[],"overrideData":{"enable":false,"rule":{"type":"added","overrideRules":[],)"
            R"("addedRules":[]}},"overwrite":{"type":"standard","standardOverwrite":{"addedRules":[],)"
            R"("disabledRuleIds":[]},"scriptOverwrite":{"scriptId":null}}})"));

    // Each pair holds an input and the start of its message. Nested fields are reported by dotted
    // path, such as overwrite.type or selectedMap.g, where g is a key of the map.
    const std::pair<const char *, const char *> bad[] = {
        {R"({"id":"1"})", "autoUpdateDuration: required"},
        {R"({"autoUpdateDuration":1})", "id: required"},
        {R"({"id":"1","autoUpdateDuration":"1"})", "autoUpdateDuration: expected integer"},
        {R"({"id":"1","autoUpdateDuration":1,"lastUpdateDate":"soon"})", "lastUpdateDate: not an ISO-8601"},
        {R"({"id":"1","autoUpdateDuration":1,"overwrite":{"type":"merge"}})",
         "overwrite.type: Invalid value"},
        {R"({"id":"1","autoUpdateDuration":1,"overrideData":{"rule":{"type":"replace"}}})",
         "overrideData.rule.type"},
        {R"({"id":"1","autoUpdateDuration":1,"selectedMap":{"g":1}})", "selectedMap.g: expected string"},
        {R"({"id":"1","autoUpdateDuration":1,"unfoldSet":"a"})", "unfoldSet: expected array"},
    };
    for (const auto &[json, error] : bad) {
        try {
            fromJsonText<Profile>(json);
            // Reached only when decoding did not throw. QFAIL leaves the whole slot, so the rows
            // after a failing one are not tried.
            QFAIL(json);
        } catch (const DecodeError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QLatin1String(error)), e.what());
        }
    }
}

void ProfileTest::roundTripKeepsMicroseconds() {
    Profile p = Profile::normal(QStringLiteral("https://example.com/sub"), QStringLiteral("VIP订阅"));
    // All six fraction digits are non-zero at the end, so a fall back to milliseconds would lose
    // 456 and break the text check below.
    p.lastUpdateDate = DateTime::local(2024, 5, 1, 10, 20, 30, 123456);
    p.currentGroupName = QStringLiteral("GLOBAL");
    p.subscriptionInfo = SubscriptionInfo{1, 2, 3, 1767225600};
    p.selectedMap = {{QStringLiteral("节点选择"), QStringLiteral("香港 01")}};
    p.overwrite.standardOverwrite.addedRules = {Rule{QStringLiteral("r1"), QStringLiteral("MATCH,DIRECT")}};
    p.overwrite.type = OverwriteType::script;
    p.overwrite.scriptOverwrite.scriptId = QStringLiteral("s1");
    const std::string text = toJson(p).dump();
    // A local time is written without a zone suffix.
    QVERIFY(text.find(R"("lastUpdateDate":"2024-05-01T10:20:30.123456")") != std::string::npos);
    QCOMPARE(fromJsonText<Profile>(text), p);

    // A stored time with a zone is read as the same moment in local time.
    const auto zoned = fromJsonText<Profile>(
        R"({"id":"1","autoUpdateDuration":1,"lastUpdateDate":"2024-05-01T02:20:30.123456Z","subscriptionInfo":{"upload":5.9}})");
    QVERIFY(!zoned.lastUpdateDate->isUtc());
    // Comparing moments instead of clock fields lets the test pass in whatever time zone the
    // machine uses.
    QCOMPARE(zoned.lastUpdateDate->microsecondsSinceEpoch(),
             DateTime::utcTime(2024, 5, 1, 2, 20, 30, 123456).microsecondsSinceEpoch());
    QVERIFY(!toJson(zoned).dump().ends_with("Z\""));
    // A real number is cut, not rounded (5.9 gives 5), and the fields missing from the object read
    // as 0.
    QCOMPARE(zoned.subscriptionInfo, std::optional(SubscriptionInfo{5, 0, 0, 0}));
}

void ProfileTest::transientAndSetFields() {
    const auto p = fromJsonText<Profile>(
        R"({"id":"1","autoUpdateDuration":1,"isUpdating":true,"unfoldSet":["a","a","b"]})");
    // The stored true is ignored: the flag describes a running update and must not survive a
    // restart.
    QVERIFY(!p.isUpdating);
    // The repeated "a" collapses because the field is a set, which also gives the sorted order
    // expected in the text below.
    QCOMPARE(p.unfoldSet, (std::set<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    auto updating = p;
    updating.isUpdating = true;
    const std::string text = toJson(updating).dump();
    QVERIFY(text.find("isUpdating") == std::string::npos);
    QVERIFY(text.find(R"("unfoldSet":["a","b"])") != std::string::npos);
    // Equal to p, whose flag is false, since the flag set on the copy never reached the text.
    QCOMPARE(fromJsonText<Profile>(text), p);
    // The text form still shows it.
    QVERIFY(toText(updating).endsWith(QStringLiteral("isUpdating: true)")));
}

// Creates 200 ids in a row, which would expose ids built from a coarse clock.
void ProfileTest::newProfilesHaveDistinctSafeIds() {
    std::set<QString> ids;
    for (int i = 0; i < 200; ++i) {
        const Profile p = Profile::normal();
        QVERIFY(isSafeFileName(p.id));
        ids.insert(p.id);
    }
    // The set drops repeats, so a single collision would leave fewer than 200 entries.
    QCOMPARE(ids.size(), std::size_t(200));
    const Profile p = Profile::normal(QStringLiteral("https://example.com/sub"));
    QVERIFY(!p.label);
    // A new profile gets the same 24-hour interval, written as an integer count of microseconds.
    MV_COMPARE_JSON(toJson(p)["autoUpdateDuration"], Json(86400000000LL));
    QVERIFY(p.autoUpdate && !p.isUpdating && p.selectedMap.empty());
}

void ProfileTest::lookupAndPath() {
    Profile a = Profile::normal();
    a.label = QStringLiteral("first");
    // The copy keeps the id of a, giving two entries with one id. The lookup must return the
    // earlier one.
    Profile b = a;
    b.label = QStringLiteral("second");
    const std::vector<Profile> profiles{a, b};
    QCOMPARE(getProfile(profiles, a.id)->label, std::optional<QString>(QStringLiteral("first")));
    QVERIFY(!getProfile(profiles, QStringLiteral("none")));
    // An empty list gives no result, just as an unknown id does.
    QVERIFY(!getProfile({}, a.id));

    QTemporaryDir home;
    const AppPath paths(home.path());
    QCOMPARE(a.filePath(paths), home.path() + QStringLiteral("/profiles/") + a.id + QStringLiteral(".yaml"));
    // A stored id that is not a single safe name never becomes a path.
    for (const char *id : {"../config", "a/b", "..", ""}) {
        Profile bad = a;
        bad.id = QString::fromLatin1(id);
        try {
            bad.filePath(paths);
            QFAIL(id);
        } catch (const InvalidArgumentError &) {
        }
    }
}
