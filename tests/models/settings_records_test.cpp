/*
 * Decodes stored settings and checks how damaged or missing values are handled, then writes
 * records out and reads them back. The rules differ by record: app settings replace just the bad
 * field, the theme is discarded as a whole, and a window size is replaced when either side is
 * unusable. Several cases also pass through the complete configuration document, to show that a
 * record read there matches one read alone. The remaining slots pin defaults, derived values and
 * what must stay out of printed text.
 */
#include "config_tests.h"

#include "models/config.h"
#include "support/test_main.h"

#include <QTest>

using namespace mv;

namespace {
// Shows both records on failure, which needs a toText for the type. Both arguments appear twice in
// the expansion, so they must have no side effects.
#define MV_VERIFY_SAME(a, b)                                                                                 \
    QVERIFY2((a) == (b), qPrintable(toText(a) + QStringLiteral("\n  vs\n") + toText(b)))

// Sends a value through real JSON text, not just the in-memory tree, so number formatting and
// escaping take part. A failed check returns from this helper only, and the caller goes on to its
// next record.
template<class T> void checkRoundTrip(const T &value) {
    const Json j = toJson(value);
    const T back = fromJson<T>(Json::parse(j.dump()));
    MV_VERIFY_SAME(back, value);
    // The second dump must match the first to the letter, which also catches a field that is
    // written but left out of operator==.
    QCOMPARE(QString::fromStdString(toJson(back).dump()), QString::fromStdString(j.dump()));
}
} // namespace

// Each row names one place in the decoded record by JSON pointer, so a single test body can check
// fields of different types.
void SettingsRecordsTest::appSettingDecoding_data() {
    QTest::addColumn<QString>("stored");  // the "appSetting" value
    QTest::addColumn<QString>("pointer"); // into the decoded record's JSON
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing locale stays none") << "{}"
                                               << "/locale"
                                               << "null";
    // The three rows that become ru cover a tag with a hyphen, a bare language and a tag with an
    // underscore.
    QTest::newRow("uz-UZ becomes ru") << R"({"locale":"uz-UZ"})"
                                      << "/locale"
                                      << R"("ru")";
    QTest::newRow("kk becomes ru") << R"({"locale":"kk"})"
                                   << "/locale"
                                   << R"("ru")";
    QTest::newRow("tg_TJ becomes ru") << R"({"locale":"tg_TJ"})"
                                      << "/locale"
                                      << R"("ru")";
    QTest::newRow("zh_CN unchanged") << R"({"locale":"zh_CN"})"
                                     << "/locale"
                                     << R"("zh_CN")";
    QTest::newRow("ja unchanged") << R"({"locale":"ja"})"
                                  << "/locale"
                                  << R"("ja")";
    QTest::newRow("cards in stored order") << R"({"dashboardWidgets":["memoryInfo","networkSpeed"]})"
                                           << "/dashboardWidgets"
                                           << R"(["memoryInfo","networkSpeed"])";
    // Repeats are the user's layout and are not merged.
    QTest::newRow("duplicate cards kept") << R"({"dashboardWidgets":["vpnButton","vpnButton"]})"
                                          << "/dashboardWidgets"
                                          << R"(["vpnButton","vpnButton"])";
    // An empty list is a valid choice. Only null or a damaged list brings back the default cards.
    QTest::newRow("empty card list kept") << R"({"dashboardWidgets":[]})"
                                          << "/dashboardWidgets"
                                          << "[]";
    // One unknown or non-text entry discards the whole list: the valid memoryInfo beside it is not
    // kept.
    const char *defaultCards =
        R"(["networkSpeed","systemProxyButton","tunButton","outboundMode","networkDetection",)"
        R"("trafficUsage","intranetIp"])";
    QTest::newRow("unknown card gives defaults") << R"({"dashboardWidgets":["memoryInfo","clock"]})"
                                                 << "/dashboardWidgets" << defaultCards;
    QTest::newRow("non-text card gives defaults") << R"({"dashboardWidgets":["memoryInfo",5]})"
                                                  << "/dashboardWidgets" << defaultCards;
    QTest::newRow("null cards give defaults") << R"({"dashboardWidgets":null})"
                                              << "/dashboardWidgets" << defaultCards;
    QTest::newRow("override strategy kept") << R"({"recoveryStrategy":"override"})"
                                            << "/recoveryStrategy"
                                            << R"("override")";
    // A null for a field that can't be null counts as missing, so the default true applies.
    QTest::newRow("null bool takes default") << R"({"minimizeOnExit":null})"
                                             << "/minimizeOnExit"
                                             << "true";
}

void SettingsRecordsTest::appSettingDecoding() {
    QFETCH(QString, stored);
    QFETCH(QString, pointer);
    QFETCH(QString, expected);
    const AppSettingProps s = AppSettingProps::safeFromJson(Json::parse(stored.toStdString()));
    // at() throws when the pointer matches nothing, so a misspelt pointer in a row can't pass
    // unnoticed.
    MV_COMPARE_JSON(toJson(s).at(Json::json_pointer(pointer.toStdString())),
                    Json::parse(expected.toStdString()));
    // Everything not named in the stored object keeps its default.
    Json expectedWhole = toJson(AppSettingProps{});
    // Builds the expected record by changing one place in the defaults. Comparing the whole then
    // proves that the stored value did not disturb other fields.
    expectedWhole[Json::json_pointer(pointer.toStdString())] = Json::parse(expected.toStdString());
    MV_COMPARE_JSON(toJson(s), expectedWhole);
    // null and an empty object both give the defaults.
    MV_VERIFY_SAME(AppSettingProps::safeFromJson(Json()), AppSettingProps{});
}

// One bad field discards the entire theme, including parts that were fine. The pointer and
// expected columns are empty in those rows because they are not read.
void SettingsRecordsTest::themeFallsBackWhole_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("fallsBack");
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("null") << "null" << true << ""
                          << "";
    // An empty object is valid and leaves the seed colour null, whereas null in place of the
    // object brings the fallback theme with a seed colour of its own.
    QTest::newRow("empty object has no seed") << "{}" << false << "/primaryColor"
                                              << "null";
    QTest::newRow("dark without seed") << R"({"themeMode":"dark"})" << false << "/themeMode"
                                       << R"("dark")";
    QTest::newRow("unknown theme mode") << R"({"themeMode":"dim"})" << true << ""
                                        << "";
    QTest::newRow("unknown variant") << R"({"schemeVariant":"pastel"})" << true << ""
                                     << "";
    // A real number without a fraction is accepted for an integer field and written back as an
    // integer.
    QTest::newRow("seed as real") << R"({"primaryColor":4278190335.0})" << false << "/primaryColor"
                                  << "4278190335";
    QTest::newRow("colours with a text") << R"({"primaryColors":[1,"red"]})" << true << ""
                                         << "";
    // The damage sits one level down, inside textScale, and still discards the whole theme.
    QTest::newRow("scale as text") << R"({"textScale":{"enable":true,"scale":"big"}})" << true << ""
                                   << "";
    QTest::newRow("scale given") << R"({"textScale":{"enable":true,"scale":1.2}})" << false << "/textScale"
                                 << R"({"enable":true,"scale":1.2})";
}

void SettingsRecordsTest::themeFallsBackWhole() {
    QFETCH(QString, stored);
    QFETCH(bool, fallsBack);
    QFETCH(QString, pointer);
    QFETCH(QString, expected);
    const ThemeProps t = ThemeProps::safeFromJson(Json::parse(stored.toStdString()));
    if (fallsBack) {
        MV_VERIFY_SAME(t, defaultThemeProps());
        // Pins the colour itself, since the comparison above would still pass if the fallback were
        // changed. The value exceeds a signed 32-bit integer, hence qint64.
        QCOMPARE(t.primaryColor, std::optional<qint64>(0xFFD8C0C3));
        return;
    }
    // Starts from a plain ThemeProps, not the fallback theme, because a readable object takes its
    // missing fields from there.
    Json expectedWhole = toJson(ThemeProps{});
    expectedWhole[Json::json_pointer(pointer.toStdString())] = Json::parse(expected.toStdString());
    MV_COMPARE_JSON(toJson(t), expectedWhole);
    // Inside the document the same value is read the same way.
    Json doc = Json::parse("{\"themeProps\":" + stored.toStdString() + "}");
    // Only rows without fallback get here, since the branch above returns early.
    MV_VERIFY_SAME(Config::compatibleFromJson(doc).themeProps, t);
}

// The 27 entries are checked by position: 0 to 4 hosts, 5 to 8 local names and ranges, 9 to 24 the
// 172 block, 25 the 192.168 range and 26 one more host.
void SettingsRecordsTest::defaultBypassListCoversOnlyPrivateRanges() {
    const QStringList list = NetworkProps{}.bypassDomain;
    QCOMPARE(list.size(), 27);
    QCOMPARE(list.indexOf(QStringLiteral("localhost")), 5);
    QCOMPARE(list.mid(5, 4), QStringList({"localhost", "*.local", "127.*", "10.*"}));
    // 172.16.* to 172.31.* one by one, in order, where "172.2*" once stood.
    QStringList private172;
    // Gives 16 patterns, from 172.16.* at index 9 to 172.31.* at index 24.
    for (int i = 16; i <= 31; ++i)
        private172 << QStringLiteral("172.%1.*").arg(i);
    QCOMPARE(list.mid(9, 16), private172);
    QVERIFY(!list.contains(QStringLiteral("172.2*")));
    QCOMPARE(list.at(25), QStringLiteral("192.168.*"));
    // The build's hosts: four patterns and one exact host first, an exact test host last.
    for (int i : {0, 1, 2, 4})
        QVERIFY2(list.at(i).startsWith(u'*'), qPrintable(list.at(i)));
    for (int i : {3, 26})
        QVERIFY2(!list.at(i).contains(u'*') && list.at(i).contains(u'.'), qPrintable(list.at(i)));
    // No entry reaches a public 172.x address.
    for (const QString &e : list)
        if (e.startsWith(QStringLiteral("172."))) {
            // Takes the second part of the address. A part with a wildcard, such as "2*", is not a
            // number and gives 0, so it fails the range check too.
            const int second = e.section(u'.', 1, 1).toInt();
            QVERIFY2(second >= 16 && second <= 31, qPrintable(e));
        }
}

void SettingsRecordsTest::networkAndVpnDefaults() {
    const NetworkProps n = fromJson<NetworkProps>(Json::object());
    QVERIFY(n.systemProxy && n.autoSetSystemDns && !n.appendSystemDns);
    QCOMPARE(n.routeMode, RouteMode::config);
    // A stored empty list means no bypass at all and must not be replaced by the default entries.
    QCOMPARE(fromJson<NetworkProps>(Json::parse(R"({"bypassDomain":[]})")).bypassDomain, QStringList());

    const VpnProps v = fromJson<VpnProps>(Json::object());
    QVERIFY(v.enable && v.systemProxy && !v.ipv6 && v.allowBypass && !v.dnsHijacking);
    QCOMPARE(v.accessControl, AccessControl{});
    QVERIFY(!v.accessControl.enable && v.accessControl.isFilterSystemApp &&
            v.accessControl.isFilterNonInternetApp);
    QCOMPARE(v.accessControl.mode, AccessControlMode::rejectSelected);
    QCOMPARE(v.accessControl.sort, AccessSortType::none);
    QVERIFY(!v.windowsAppAcceleration.enable && !v.windowsAppAcceleration.snapshot);

    // Switching the VPN off also switches access control off, keeping its lists.
    VpnProps on = v;
    on.accessControl.enable = true;
    on.accessControl.mode = AccessControlMode::acceptSelected;
    // The count skips the empty name and counts the repeated one once: a, a, empty, b gives 2. The
    // list itself is kept as stored.
    on.accessControl.acceptList = {QStringLiteral("a"), QStringLiteral("a"), QString(), QStringLiteral("b")};
    QCOMPARE(on.accessControl.acceptedAppCount(), 2);
    QVERIFY(on.accessControl.isAppAccelerationActive());
    // Returns a changed copy and leaves the original alone, which the comparisons below depend on.
    const VpnProps off = on.withVpnEnabled(false);
    QVERIFY(!off.enable && !off.accessControl.enable);
    QCOMPARE(off.accessControl.acceptList, on.accessControl.acceptList);
    // Switching on what is already on changes nothing, access control included.
    QCOMPARE(on.withVpnEnabled(true), on);
}

// Both sides must be positive, or both are replaced: 900 × 0 gives 680 × 580, not 900 × 580. A mix
// of stored and default sides never results.
void SettingsRecordsTest::windowSize_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("missing") << "null" << QSizeF(680, 580);
    QTest::newRow("zero") << R"({"width":0,"height":0})" << QSizeF(680, 580);
    QTest::newRow("one side zero") << R"({"width":900,"height":0})" << QSizeF(680, 580);
    QTest::newRow("negative") << R"({"width":-5,"height":600})" << QSizeF(680, 580);
    QTest::newRow("stored") << R"({"width":800,"height":600.5,"top":3})" << QSizeF(800, 600.5);
}

void SettingsRecordsTest::windowSize() {
    QFETCH(QString, stored);
    QFETCH(QSizeF, size);
    // Read through the whole document, so the null row also shows that a missing window record
    // still gives a usable size.
    Json doc = Json::parse("{\"windowProps\":" + stored.toStdString() + "}");
    QCOMPARE(Config::compatibleFromJson(doc).windowProps.size(), size);
}

void SettingsRecordsTest::davHotkeysAndScripts() {
    const auto dav = fromJson<DAV>(Json::parse(R"({"uri":"https://dav.test/x","user":"u","password":"pw"})"));
    QCOMPARE(dav.fileName, QStringLiteral("backup.zip"));
    // The password stays out of the text and QML forms.
    QVERIFY(!toText(dav).contains(QStringLiteral("pw")));
    // The configuration prints its nested records, so the password must be left out there as well.
    QVERIFY(!toText(Config{}.copyWith({.dav = dav})).contains(QStringLiteral("pw")));
    QVERIFY(!toVariant(dav).toMap().contains(QStringLiteral("password")));
    // The credential entry depends on uri and user only, and keeps them apart.
    DAV other = dav;
    other.password = QStringLiteral("other");
    QCOMPARE(other.credentialKey(), dav.credentialKey());
    // Joining the two fields with a plain "," between quotes would give the same text for a and b,
    // because the separator occurs inside the user of one and the uri of the other. The keys
    // differ only if the fields are kept apart properly.
    const DAV a{QStringLiteral("https://x"), QStringLiteral("a\",\"b"), {}, {}};
    const DAV b{QStringLiteral("https://x\",\"a"), QStringLiteral("b"), {}, {}};
    QVERIFY(a.credentialKey() != b.credentialKey());

    const auto hotkey =
        fromJson<HotKeyAction>(Json::parse(R"({"action":"view","key":4.0,"modifiers":["meta"]})"));
    // A key code stored as 4.0 is read as the integer 4.
    QCOMPARE(hotkey.key, std::optional<qint64>(4));
    QVERIFY(hotkey.isRegistrable());
    const auto bare = fromJson<HotKeyAction>(Json::parse(R"({"action":"tun","key":7})"));
    // A key without a modifier decodes well but can't be registered. Missing modifiers read as an
    // empty set.
    QVERIFY(bare.modifiers.empty() && !bare.isRegistrable());

    const std::vector<Script> scripts = {
        {QStringLiteral("a"), QStringLiteral("first"), QStringLiteral("1")},
        {QStringLiteral("a"), QStringLiteral("second"), QStringLiteral("2")}};
    // With a repeated id the first entry wins. The result points into the caller's vector, so it
    // is valid only while that vector stays unchanged.
    QCOMPARE(getScript(scripts, QStringLiteral("a")), &scripts[0]);
    QCOMPARE(getScript(scripts, QStringLiteral("b")), nullptr);
    // No id at all is treated like an unknown one.
    QCOMPARE(getScript(scripts, std::nullopt), nullptr);
}

// Most records are filled with values that differ from the defaults, because a field that was
// never written would otherwise come back right by accident.
void SettingsRecordsTest::everyRecordRoundTrips() {
    AppSettingProps s;
    s.locale = QStringLiteral("zh_CN");
    s.openLogs = true; // the record itself keeps it; only the document normalises it
    s.dashboardWidgets = {DashboardWidget::outboundModeV2};
    s.recoveryStrategy = RecoveryStrategy::override;
    checkRoundTrip(s);
    checkRoundTrip(AppSettingProps{});
    checkRoundTrip(NetworkProps{false, {QStringLiteral("*.corp")}, RouteMode::bypassPrivate, false, true});
    VpnProps v;
    // The braces fill fields in declaration order. Reordering fields of the same type in the
    // struct would still compile but change what is tested here.
    v.accessControl = {true,
                       AccessControlMode::acceptSelected,
                       {QStringLiteral("a")},
                       {QStringLiteral("b")},
                       AccessSortType::name,
                       false,
                       false};
    // The snapshot is optional, and setting it exercises the nested record. The default record
    // leaves it empty.
    v.windowsAppAcceleration = {
        true,
        {QStringLiteral("C:/x.exe")},
        WindowsAppAccelerationSnapshot{Mode::global, true, true, FindProcessMode::always}};
    checkRoundTrip(v);
    checkRoundTrip(defaultThemeProps());
    checkRoundTrip(
        ThemeProps{0xFF000000, {1, 2}, ThemeMode::system, SchemeVariant::tonalSpot, true, {true, 0.9}});
    checkRoundTrip(ProxiesStyle{ProxiesType::list, ProxiesSortType::name, ProxiesLayout::loose,
                                ProxiesIconStyle::none, ProxyCardType::shrink});
    // A fractional width and a negative position must survive, since a window can lie partly left
    // of the main screen.
    checkRoundTrip(WindowProps{1024.5, 768, -20, 40});
    // An empty password must come back as an empty one.
    checkRoundTrip(
        DAV{QStringLiteral("https://dav"), QStringLiteral("u"), QString(), QStringLiteral("x.zip")});
    checkRoundTrip(HotKeyAction{HotAction::mode,
                                30,
                                {KeyboardModifier::alt, KeyboardModifier::control, KeyboardModifier::fn,
                                 KeyboardModifier::capsLock}});
    checkRoundTrip(Script{QStringLiteral("i"), QStringLiteral("l"), QStringLiteral("c")});
}
