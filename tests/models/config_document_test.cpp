/*
 * Tests the saved configuration document as a whole: loading it, moving older layouts into the
 * present one, rejecting wrong types, saving, and changing a copy. Most loads go through
 * Config::compatibleFromJson, which migrates old keys and then decodes; Config::fromJson decodes a
 * current document directly. The rules differ from the lenient sections inside patchClashConfig:
 * here a wrong type in the listed settings fails the load with a path, and only missing keys are
 * filled with defaults. The last tests cover copyWith, where leaving a field out and clearing it
 * are different things, and the choice of the current profile.
 */
#include "config_tests.h"

#include "models/config.h"
#include "support/test_main.h"

#include <QTest>

using namespace mv;

namespace {

// Returns the keys in document order, so comparing two lists checks the order of writing as well
// as the names.
QStringList keysOf(const Json &j) {
    QStringList keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// The exact top-level keys in the order in which toJson writes them. A new top-level field belongs
// here at its written position, or the default and migration tests fail.
const QStringList kTopKeys = {"appSetting",  "profiles",     "hotKeyActions", "currentProfileId",
                              "overrideDns", "dav",          "networkProps",  "vpnProps",
                              "themeProps",  "proxiesStyle", "windowProps",   "patchClashConfig",
                              "scripts",     "rules"};

Config load(const char *text) {
    Json doc = Json::parse(text);
    return Config::compatibleFromJson(doc);
}

// Prints both values on a mismatch, which plain QVERIFY would not. Each argument appears twice in
// the expansion, so pass expressions without side effects.
#define MV_VERIFY_SAME(a, b)                                                                                 \
    QVERIFY2((a) == (b), qPrintable(toText(a) + QStringLiteral("\n  vs\n") + toText(b)))

} // namespace

void ConfigDocumentTest::emptyObjectSavesDefaults() {
    const Config c = load("{}");
    MV_VERIFY_SAME(c, Config{});
    QVERIFY(c.profiles.empty() && !c.currentProfileId && !c.dav && !c.overrideDns);
    MV_VERIFY_SAME(c.themeProps, defaultThemeProps());

    const Json saved = c.toJson();
    QCOMPARE(keysOf(saved), kTopKeys);
    // The value is above 2147483647, the largest signed 32-bit number, so it must be stored and
    // compared as a wider integer.
    MV_COMPARE_JSON(saved["themeProps"]["primaryColor"], Json(4292395203LL));
    MV_COMPARE_JSON(saved["overrideDns"], Json(false));
    // Unset optionals are saved as null and not left out, which keeps the list of top-level keys
    // constant.
    MV_COMPARE_JSON(saved["currentProfileId"], Json());
    MV_COMPARE_JSON(saved["dav"], Json());
    MV_COMPARE_JSON(saved["patchClashConfig"]["mixed-port"], Json(35940));
    QCOMPARE(keysOf(saved["appSetting"]),
             QStringList({"locale", "dashboardWidgets", "onlyStatisticsProxy", "autoLaunch", "silentLaunch",
                          "autoRun", "openLogs", "closeConnections", "testUrl", "isAnimateToPage",
                          "autoCheckUpdate", "geoAutoUpdate", "showLabel", "disclaimerAccepted",
                          "minimizeOnExit", "hidden", "developerMode", "recoveryStrategy", "showTrayTitle"}));
    // The cards form an ordered list, so their sequence is part of the default.
    MV_COMPARE_JSON(
        saved["appSetting"]["dashboardWidgets"],
        Json::parse(R"(["networkSpeed","systemProxyButton","tunButton","outboundMode","networkDetection",)"
                    R"("trafficUsage","intranetIp"])"));
    QVERIFY(saved["appSetting"]["testUrl"].get<std::string>().ends_with("/generate_204"));
    MV_COMPARE_JSON(saved["vpnProps"]["windowsAppAcceleration"],
                    Json::parse(R"({"enable":false,"executablePaths":[],"snapshot":null})"));
    MV_COMPARE_JSON(saved["windowProps"],
                    Json::parse(R"({"width":0.0,"height":0.0,"top":null,"left":null})"));
    // An object read back from its own output is the same configuration.
    MV_VERIFY_SAME(Config::fromJson(saved), c);
}

void ConfigDocumentTest::legacyMigrations_data() {
    QTest::addColumn<QString>("stored");
    // A JSON pointer into the saved result: "/scripts/1/id" is the id of the second script.
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("expected");
    // Stops after a comma on purpose; each row that uses it appends its remaining keys and the
    // closing brace.
    const QString acAccept = R"({"accessControl":{"mode":"acceptSelected","acceptList":["app.a"]},)";
    // The old top-level accessControl moves into vpnProps, and isAccessControl becomes its enable
    // flag. Keys that neither object gave, such as rejectList and sort, appear with their
    // defaults.
    QTest::newRow("access control moved, switched by isAccessControl")
        << acAccept + R"("isAccessControl":true,"vpnProps":{"ipv6":true}})"
        << "/vpnProps"
        << R"({"enable":true,"systemProxy":true,"ipv6":true,"allowBypass":true,"dnsHijacking":false,)"
           R"("accessControl":{"enable":true,"mode":"acceptSelected","acceptList":["app.a"],"rejectList":[],)"
           R"("sort":"none","isFilterSystemApp":true,"isFilterNonInternetApp":true},)"
           R"("windowsAppAcceleration":{"enable":false,"executablePaths":[],"snapshot":null}})";
    // The lists are still moved when the old switch is missing, but they are not active.
    QTest::newRow("without isAccessControl it is off") << acAccept + R"("vpnProps":{}})"
                                                       << "/vpnProps/accessControl/enable"
                                                       << "false";
    // The old object replaces the nested one as a whole and is not merged with it: the nested
    // rejectList held "x" and the result is empty.
    QTest::newRow("replaces the one inside vpnProps")
        << R"({"accessControl":{"mode":"acceptSelected"},"isAccessControl":false,)"
           R"("vpnProps":{"accessControl":{"enable":true,"rejectList":["x"]}}})"
        << "/vpnProps/accessControl/rejectList"
        << "[]";
    // There is no vpnProps to move it into, so the mode reads as the default rejectSelected and
    // not as the stored acceptSelected.
    QTest::newRow("without vpnProps it is dropped") << acAccept + R"("isAccessControl":true})"
                                                    << "/vpnProps/accessControl/mode"
                                                    << R"("rejectSelected")";
    const QString twoScripts = R"("scriptProps":{"scripts":[{"id":"1","label":"a","content":"x"},)"
                               R"({"id":"2","label":"b","content":"y"}]})";
    // A null counts as missing, so the list from the old scriptProps is used.
    QTest::newRow("scripts null take scriptProps") << "{\"scripts\":null," + twoScripts + "}"
                                                   << "/scripts"
                                                   << R"([{"id":"1","label":"a","content":"x"},)"
                                                      R"({"id":"2","label":"b","content":"y"}])";
    QTest::newRow("scripts missing take scriptProps") << "{" + twoScripts + "}"
                                                      << "/scripts/1/id"
                                                      << R"("2")";
    // An empty list is a real value, for instance after the last script was deleted, and must not
    // bring the old scripts back.
    QTest::newRow("present empty scripts kept") << "{\"scripts\":[]," + twoScripts + "}"
                                                << "/scripts"
                                                << "[]";
    QTest::newRow("scriptProps without scripts") << R"({"scriptProps":{}})"
                                                 << "/scripts"
                                                 << "[]";
    // Access control is migrated before the scripts. When it has the wrong type the later step is
    // skipped too, so the two stored scripts do not appear, yet the document still loads.
    QTest::newRow("access control as text stops the migration")
        << "{\"accessControl\":\"on\",\"isAccessControl\":true,\"vpnProps\":{}," + twoScripts + "}"
        << "/scripts"
        << "[]";
    QTest::newRow("access control as text leaves vpnProps alone")
        << R"({"accessControl":"on","isAccessControl":true,"vpnProps":{}})"
        << "/vpnProps/accessControl/enable"
        << "false";
    // This setting does not survive a load, whatever was stored.
    QTest::newRow("openLogs read as off") << R"({"appSetting":{"openLogs":true,"autoRun":true}})"
                                          << "/appSetting/openLogs"
                                          << "false";
    // Keys the program does not know are ignored on reading, and the key list checked for each row
    // shows that they are not written again.
    QTest::newRow("unknown keys dropped") << R"({"legacyFlag":1,"overrideDns":true})"
                                          << "/overrideDns"
                                          << "true";
}

void ConfigDocumentTest::legacyMigrations() {
    QFETCH(QString, stored);
    QFETCH(QString, pointer);
    QFETCH(QString, expected);
    Json doc = Json::parse(stored.toStdString());
    const Json saved = Config::compatibleFromJson(doc).toJson();
    // Checked for each row, this also proves that accessControl, isAccessControl and scriptProps
    // are gone from the output.
    QCOMPARE(keysOf(saved), kTopKeys);
    // The call to at throws for a path that does not exist, so a misspelt pointer cannot pass as
    // null.
    MV_COMPARE_JSON(saved.at(Json::json_pointer(pointer.toStdString())), Json::parse(expected.toStdString()));
}

void ConfigDocumentTest::wrongTypesFailTheLoad_data() {
    QTest::addColumn<QString>("stored");
    // Only the start of the message is compared. Rows that end in a colon fix the path and leave
    // the wording after it open.
    QTest::addColumn<QString>("error");
    // Text is not converted: "true" is not accepted for a boolean.
    QTest::newRow("bool as text") << R"({"overrideDns":"true"})"
                                  << "overrideDns: expected boolean";
    QTest::newRow("setting bool as text") << R"({"appSetting":{"autoLaunch":"true"}})"
                                          << "appSetting.autoLaunch:";
    QTest::newRow("settings not an object") << R"({"appSetting":[]})"
                                            << "appSetting: expected object";
    // Unknown names of enum values are errors here, unlike find-process-mode in the core
    // configuration, which falls back.
    QTest::newRow("unknown recovery strategy") << R"({"appSetting":{"recoveryStrategy":"merge"}})"
                                               << "appSetting.recoveryStrategy:";
    QTest::newRow("cards not a list") << R"({"appSetting":{"dashboardWidgets":"networkSpeed"}})"
                                      << "appSetting.dashboardWidgets: expected array";
    QTest::newRow("theme not an object") << R"({"themeProps":"dark"})"
                                         << "themeProps: expected object";
    QTest::newRow("unknown route mode") << R"({"networkProps":{"routeMode":"all"}})"
                                        << "networkProps.routeMode:";
    // The path leads through objects and list positions down to the single bad element.
    QTest::newRow("number in app list") << R"({"vpnProps":{"accessControl":{"acceptList":[1]}}})"
                                        << "vpnProps.accessControl.acceptList[0]: expected string";
    // A snapshot has no defaults to fill in: once present, it must be complete, and here
    // tunEnabled is missing.
    QTest::newRow("snapshot key missing")
        << R"({"vpnProps":{"windowsAppAcceleration":{"snapshot":{"mode":"rule","systemProxy":true,"findProcessMode":"off"}}}})"
        << "vpnProps.windowsAppAcceleration.snapshot.tunEnabled: required";
    // The empty password is accepted as given; the missing user is what fails.
    QTest::newRow("dav without user") << R"({"dav":{"uri":"https://dav.test/x","password":""}})"
                                      << "dav.user: required";
    QTest::newRow("unknown modifier")
        << R"({"hotKeyActions":[{"action":"view","key":4,"modifiers":["hyper"]}]})"
        << "hotKeyActions[0].modifiers[0]:";
    QTest::newRow("profile not an object") << R"({"profiles":[5]})"
                                           << "profiles[0]: expected object";
    QTest::newRow("script without content") << R"({"scripts":[{"id":"a","label":"b"}]})"
                                            << "scripts[0].content: required";
    QTest::newRow("rules not a list") << R"({"rules":{}})"
                                      << "rules: expected array";
    // There is no key to name at the top level, so the path reads "document".
    QTest::newRow("document not an object") << R"([])"
                                            << "document: expected object";
}

void ConfigDocumentTest::wrongTypesFailTheLoad() {
    QFETCH(QString, stored);
    QFETCH(QString, error);
    Json doc = Json::parse(stored.toStdString());
    try {
        Config::compatibleFromJson(doc);
        // Reached only when nothing was thrown. Other exception types are not caught here and
        // would surface as unexpected ones.
        QFAIL("the load should fail");
    } catch (const DecodeError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(error), e.what());
    }
}

void ConfigDocumentTest::fullDocumentRoundTrip() {
    // Every field away from its default, so a field lost on the way shows.
    Config c;
    c.appSetting.locale = QStringLiteral("ja");
    // The same card is listed twice on purpose: neither the duplicate nor the order may be lost.
    c.appSetting.dashboardWidgets = {DashboardWidget::memoryInfo, DashboardWidget::networkSpeed,
                                     DashboardWidget::memoryInfo};
    c.appSetting.autoLaunch = c.appSetting.silentLaunch = c.appSetting.autoRun = true;
    c.appSetting.closeConnections = c.appSetting.minimizeOnExit = c.appSetting.showTrayTitle = false;
    c.appSetting.testUrl = QStringLiteral("https://probe.test/generate_204");
    c.appSetting.recoveryStrategy = RecoveryStrategy::override;
    // The id is made by Profile::normal, so the test reads it from p further down and does not
    // assume a value.
    Profile p = Profile::normal(QStringLiteral("https://sub.test/a"), QStringLiteral("香港"));
    p.selectedMap[QStringLiteral("Proxy")] = QStringLiteral("HK 01");
    p.overwrite.type = OverwriteType::script;
    p.overwrite.scriptOverwrite.scriptId = QStringLiteral("s1");
    c.profiles = {p, Profile::normal(QStringLiteral("https://sub.test/b"))};
    // One hot key has a key code and modifiers, the other neither, so both states of the optional
    // key are saved.
    c.hotKeyActions = {{HotAction::view, 4, {KeyboardModifier::meta, KeyboardModifier::shift}},
                       {HotAction::tun, std::nullopt, {}}};
    c.currentProfileId = p.id;
    c.overrideDns = true;
    c.dav = DAV{QStringLiteral("https://dav.test/x"), QStringLiteral("u"), QStringLiteral("pw"),
                QStringLiteral("b.zip")};
    c.networkProps.systemProxy = false;
    // Emptied on purpose: an empty list must not be read as a missing one and refilled.
    c.networkProps.bypassDomain = {};
    c.networkProps.routeMode = RouteMode::bypassPrivate;
    c.vpnProps.ipv6 = true;
    c.vpnProps.accessControl.enable = true;
    c.vpnProps.accessControl.mode = AccessControlMode::acceptSelected;
    c.vpnProps.accessControl.acceptList = {QStringLiteral("app.a")};
    c.vpnProps.accessControl.sort = AccessSortType::time;
    c.vpnProps.windowsAppAcceleration.executablePaths = {QStringLiteral("C:/a.exe")};
    // Filled by position. The two flags between the modes differ, so a swap of them would show in
    // the comparison.
    c.vpnProps.windowsAppAcceleration.snapshot =
        WindowsAppAccelerationSnapshot{Mode::direct, true, false, FindProcessMode::off};
    // Unset is a meaningful state of its own here; it is saved as null and must not come back as
    // the default colour.
    c.themeProps.primaryColor = std::nullopt;
    c.themeProps.themeMode = ThemeMode::dark;
    c.themeProps.schemeVariant = SchemeVariant::fruitSalad;
    // The fractional values here and in windowProps are exact in binary, so they can be compared
    // with plain equality.
    c.themeProps.textScale = {true, 1.25};
    c.proxiesStyle = {ProxiesType::list, ProxiesSortType::delay, ProxiesLayout::tight, ProxiesIconStyle::icon,
                      ProxyCardType::min};
    // The last coordinate stays unset beside one that is given, so the two optionals are handled
    // separately.
    c.windowProps = {900.5, 640, 12.25, std::nullopt};
    c.patchClashConfig.mixedPort = 7890;
    c.patchClashConfig.mode = Mode::rule;
    c.patchClashConfig.tun.enable = true;
    c.scripts = {{QStringLiteral("s1"), QStringLiteral("one"), QStringLiteral("function main(c){return c}")}};
    c.rules = {{QStringLiteral("r1"), QStringLiteral("DOMAIN,ads.test,REJECT")}};

    const std::string text = c.toJson().dump();
    Json reread = Json::parse(text);
    const Config back = Config::compatibleFromJson(reread);
    MV_VERIFY_SAME(back, c);
    // Equality of the structures alone could hide a changed order of keys; the text shows it.
    QCOMPARE(QString::fromStdString(back.toJson().dump()), QString::fromStdString(text));
    // Compares addresses: currentProfile returns a pointer into the configuration's own profiles,
    // here the first one, and not to a copy. It is therefore valid only while that list is
    // unchanged.
    QCOMPARE(back.currentProfile(), &back.profiles[0]);

    // The log viewer never comes back on.
    Config logging = c;
    logging.appSetting.openLogs = true;
    Json withLogs = logging.toJson();
    QCOMPARE(Config::compatibleFromJson(withLogs).appSetting.openLogs, false);
    // c left openLogs off, so equal settings show that normalising resets this flag and touches no
    // other setting.
    QCOMPARE(logging.normalizeRuntimeLogging().appSetting, c.appSetting);
}

// For the optional fields copyWith knows three requests: leave the field out to keep it, pass
// nullopt to clear it, pass a value to replace it.
void ConfigDocumentTest::copyKeepsOrClears() {
    Config c;
    c.currentProfileId = QStringLiteral("p1");
    c.dav =
        DAV{QStringLiteral("https://dav.test"), QStringLiteral("u"), QString(), QStringLiteral("backup.zip")};

    // Only overrideDns is named, so the current profile and dav must be carried over.
    const Config kept = c.copyWith({.overrideDns = true});
    QCOMPARE(kept.currentProfileId, c.currentProfileId);
    QCOMPARE(kept.dav, c.dav);
    QVERIFY(kept.overrideDns);

    const Config cleared = c.copyWith({.currentProfileId = std::nullopt, .dav = std::nullopt});
    QVERIFY(!cleared.currentProfileId && !cleared.dav);
    // An empty change must return an equal configuration. Using the cleared one shows that unset
    // fields stay unset.
    MV_VERIFY_SAME(cleared.copyWith({}), cleared);

    const Config replaced = c.copyWith({.currentProfileId = QStringLiteral("p2")});
    QCOMPARE(replaced.currentProfileId, std::optional<QString>(QStringLiteral("p2")));
    QCOMPARE(replaced.dav, c.dav);
}

void ConfigDocumentTest::profileSelection_data() {
    QTest::addColumn<QStringList>("profiles");
    QTest::addColumn<QString>("current"); // "-" for none
    QTest::addColumn<QString>("expected");
    // An id that matches no profile is treated like none at all: with a and b stored, "zzz"
    // becomes "a".
    QTest::newRow("unknown id picks the first") << QStringList{"a", "b"} << "zzz"
                                                << "a";
    QTest::newRow("none picks the first") << QStringList{"a", "b"} << "-"
                                          << "a";
    QTest::newRow("valid id kept") << QStringList{"a", "b"} << "b"
                                   << "b";
    // With nothing to choose from, a leftover id is dropped, so the result does not point to a
    // profile that is gone.
    QTest::newRow("no profiles clears") << QStringList{} << "x"
                                        << "-";
    QTest::newRow("no profiles and none") << QStringList{} << "-"
                                          << "-";
}

void ConfigDocumentTest::profileSelection() {
    QFETCH(QStringList, profiles);
    QFETCH(QString, current);
    QFETCH(QString, expected);
    // Turns the table's "-" into an unset optional, for the input as well as the expectation.
    auto opt = [](const QString &s) { return s == u"-" ? std::nullopt : std::optional<QString>(s); };
    Config c;
    for (const QString &id : profiles) {
        Profile p = Profile::normal();
        // Overwrites the generated id so that the table can refer to profiles by fixed names.
        p.id = id;
        c.profiles.push_back(p);
    }
    c.currentProfileId = opt(current);
    const Config n = c.normalizeProfileSelection();
    QCOMPARE(n.currentProfileId, opt(expected));
    // Both branches build a Patch explicitly, so the unset case means "clear" and not "keep".
    // Putting the old id back into the result must then give the input again.
    const Patch<QString> back = current == u"-" ? Patch<QString>(std::nullopt) : Patch<QString>(current);
    MV_VERIFY_SAME(n.copyWith({.currentProfileId = back}), c); // nothing else changed
    // After normalising, the current profile is null exactly when the list is empty.
    QCOMPARE(n.currentProfile() != nullptr, !profiles.isEmpty());
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_config_tests.cpp"
