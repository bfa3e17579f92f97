/*
 * Checks the state records used while the program runs: their starting values, their ordering and,
 * above all, what counts as equal. The records differ on purpose: bounded lists compare by
 * identity, tuples by content, and some records leave fields out of the comparison. Two decisions
 * built on such comparisons are also covered, namely whether a changed setup must be applied again
 * and which groups a mode shows. The text forms of several types are pinned as well.
 */
#include "config_tests.h"

#include "models/app_state.h"
#include "models/delay_state.h"
#include "models/setup_state.h"
#include "models/view_states.h"
#include "models/view_tuples.h"
#include "models/widget_records.h"
#include "support/test_main.h"

#include <QTest>
#include <QUuid>

#include <cmath>

#include <algorithm>

using namespace mv;

// Only the brightness and the version come from the caller. Everything else must start at the
// fixed values listed here.
void RuntimeStateTest::initialState() {
    const AppState s = AppState::initial(Brightness::dark, 14);
    QCOMPARE(s.brightness, Brightness::dark);
    QCOMPARE(s.version, 14);
    QVERIFY(!s.isInit && !s.backBlock && !s.loading && !s.realTunEnable && !s.runTime && !s.localIp);
    QCOMPARE(s.pageLabel, PageLabel::dashboard);
    QCOMPARE(s.coreStatus, CoreStatus::connecting);
    // The capacities bound how much history the lists can hold, and traffic keeps far fewer items
    // than requests and logs.
    QCOMPARE(s.requests.capacity(), std::size_t(1000));
    QCOMPARE(s.logs.capacity(), std::size_t(1000));
    QCOMPARE(s.traffics.capacity(), std::size_t(30));
    QCOMPARE(s.totalTraffic, Traffic{});
    // Lists without an entry read as empty.
    QCOMPARE(s.query(QueryTag::proxies), QString());
    QVERIFY(s.selectedItems(QStringLiteral("profiles")).empty());
    AppState searched = s;
    // The query text is stored per tag, so setting one for access must leave proxies empty.
    searched.queryMap[QueryTag::access] = QStringLiteral("mail");
    QCOMPARE(searched.query(QueryTag::access), QStringLiteral("mail"));
    QCOMPARE(searched.query(QueryTag::proxies), QString());
    QVERIFY(!(searched == s));
    QVERIFY(toText(searched).contains(QStringLiteral("queryMap: {QueryTag.access: mail}")));
}

// Rows sit on both sides of each limit. A width of exactly 600 is still mobile and exactly 840 is
// still laptop; anything above moves on to the next mode.
void RuntimeStateTest::viewMode_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<ViewMode>("mode");
    QTest::newRow("0") << 0.0 << ViewMode::mobile;
    QTest::newRow("600") << 600.0 << ViewMode::mobile;
    QTest::newRow("600.5") << 600.5 << ViewMode::laptop;
    QTest::newRow("840") << 840.0 << ViewMode::laptop;
    QTest::newRow("841") << 841.0 << ViewMode::desktop;
    // Every ordered comparison with NaN is false, so neither upper limit matches and the last mode
    // is chosen.
    QTest::newRow("not a number") << std::nan("") << ViewMode::desktop;
}

void RuntimeStateTest::viewMode() {
    QFETCH(double, width);
    QFETCH(ViewMode, mode);
    AppState s;
    // The height is the same in every row because the mode is expected to follow from the width.
    s.viewSize = {width, 500};
    QCOMPARE(s.viewMode(), mode);
}

// Equality of the state looks at which list object it holds, not at the items, so comparing two
// states doesn't have to walk up to a thousand entries.
void RuntimeStateTest::boundedListsCompareByIdentity() {
    AppState a;
    AppState b = a; // a copy shares the same lists
    QVERIFY(a == b);
    const Log line{LogLevel::error, QStringLiteral("dial failed"), QStringLiteral("2025-01-01 00:00:00")};
    // Both states get a list built from the same line, and only the list objects differ.
    a.logs = FixedList<Log>(AppState::kMaxLogs, {line});
    b.logs = FixedList<Log>(AppState::kMaxLogs, {line});
    QVERIFY(!(a == b)); // same items, different lists
    b.logs = a.logs;
    QVERIFY(a == b);

    // Each list keeps only its newest items.
    FixedList<Traffic> traffics(AppState::kMaxTraffics);
    // Adding 31 samples to a list of 30 pushes out the first, with value 1, so index 0 then holds
    // 2: the oldest item comes first.
    for (int i = 1; i <= 31; ++i)
        traffics.add(Traffic{qint64(i), qint64(0)});
    QCOMPARE(traffics.size(), std::size_t(30));
    QCOMPARE(traffics[0].up.toInteger(), 2);
}

// Positive delays come first in rising order, then 0, then negative ones, also rising. That is why
// -5 stands before -1.
void RuntimeStateTest::delayOrder_data() {
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<QList<int>>("sorted");
    QTest::newRow("measured, testing, failed") << QList<int>{120, 0, -1, 35} << QList<int>{35, 120, 0, -1};
    QTest::newRow("failed among themselves") << QList<int>{-1, -5, 0, 1} << QList<int>{1, 0, -5, -1};
    QTest::newRow("equal delays") << QList<int>{7, 0, 7, 0} << QList<int>{7, 7, 0, 0};
}

void RuntimeStateTest::delayOrder() {
    QFETCH(QList<int>, delays);
    QFETCH(QList<int>, sorted);
    std::vector<DelayState> states;
    // Alternates the group flag, so an order that depended on it would show up in the sorted
    // result.
    for (int i = 0; i < delays.size(); ++i)
        states.push_back({delays[i], i % 2 == 0});
    // compareTo gives a negative, zero or positive number. The sort needs a strict "less than", so
    // equal items must yield false.
    std::stable_sort(states.begin(), states.end(),
                     [](const auto &x, const auto &y) { return x.compareTo(y) < 0; });
    QList<int> got;
    for (const auto &s : states)
        got << s.delay;
    QCOMPARE(got, sorted);
    // The group flag plays no part; the comparison is antisymmetric.
    QCOMPARE((DelayState{5, true}.compareTo({5, false})), 0);
    // Tries every pair, including each item with itself. If x sorts before y then y must sort
    // after x; without that, std::stable_sort has undefined behaviour.
    for (const auto &x : states)
        for (const auto &y : states)
            QCOMPARE(x.compareTo(y) < 0, y.compareTo(x) > 0);
}

// Each change is a list of names joined by "+". Some names alter the wanted state only, while
// "override" and "scriptType" set up both states and so are no change in themselves.
void RuntimeStateTest::needSetup_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("needed");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("profile") << "profileId" << true;
    QTest::newRow("update date") << "date" << true;
    QTest::newRow("overwrite type only") << "type" << true;
    QTest::newRow("standard rules") << "rules" << true;
    // Script content counts only when the overwrite type is script, and added rules count only
    // when it is standard. The next two rows show the same pair of changes with the roles swapped.
    QTest::newRow("standard script only") << "script" << false;
    QTest::newRow("script type, script") << "script+scriptType" << true;
    QTest::newRow("script type, rules only") << "rules+scriptType" << false;
    // DNS settings matter only while they override those of the profile.
    QTest::newRow("dns without override") << "dns" << false;
    QTest::newRow("dns with override") << "dns+override" << true;
    QTest::newRow("override switched") << "overrideFlag" << true;
    QTest::newRow("acceleration rules") << "accel" << true;
}

void RuntimeStateTest::needSetup() {
    QFETCH(QString, change);
    QFETCH(bool, needed);
    SetupState last;
    last.profileId = QStringLiteral("p1");
    last.profileLastUpdateDate = 1700000000000;
    last.addedRules = {{QStringLiteral("r1"), QStringLiteral("MATCH,DIRECT")}};
    last.scriptContent = QStringLiteral("main");
    // Applied before the copy, so both states share it. This is a substring test, so
    // "overrideFlag" matches too: that row starts with true and switches to false.
    if (change.contains(QStringLiteral("override"))) last.overrideDns = true;
    if (change.contains(QStringLiteral("scriptType"))) last.overwriteType = OverwriteType::script;
    // The copy must come after the shared preparation above and before the single changes below,
    // or the two states would differ in more than the named change.
    SetupState wanted = last;
    // From here on names are matched whole: "scriptType" doesn't trigger "script" or "type". An
    // empty change splits into one empty part, which matches nothing.
    const QStringList parts = change.split(u'+');
    if (parts.contains(QStringLiteral("profileId"))) wanted.profileId = QStringLiteral("p2");
    if (parts.contains(QStringLiteral("date"))) wanted.profileLastUpdateDate = 1700000000001;
    if (parts.contains(QStringLiteral("type"))) wanted.overwriteType = OverwriteType::script;
    if (parts.contains(QStringLiteral("rules"))) wanted.addedRules.clear();
    if (parts.contains(QStringLiteral("script"))) wanted.scriptContent = QStringLiteral("other");
    if (parts.contains(QStringLiteral("dns"))) wanted.dns.enable = false;
    if (parts.contains(QStringLiteral("overrideFlag"))) wanted.overrideDns = !wanted.overrideDns;
    if (parts.contains(QStringLiteral("accel"))) wanted.appAccelerationRules = {QStringLiteral("x")};

    QCOMPARE(wanted.needSetup(&last), needed);
    // Without a previous state a setup is needed whatever the wanted one holds. The pointer and
    // the optional form must agree on this.
    QVERIFY(wanted.needSetup(nullptr));
    QVERIFY(wanted.needSetup(std::optional<SetupState>()));
    // Equality covers every field, the overwrite type included.
    QCOMPARE(wanted == last, change.isEmpty());
}

// Direct mode shows nothing, global mode shows all four groups, and rule mode shows only the
// first.
void RuntimeStateTest::groupsForMode() {
    // The groups share their members and selection, so only the name and the hidden value can
    // decide which are kept.
    auto group = [](const char *name, std::optional<bool> hidden) {
        Group g;
        g.name = QString::fromLatin1(name);
        g.hidden = hidden;
        g.now = QStringLiteral("HK");
        g.all = {{QStringLiteral("HK"), QStringLiteral("Shadowsocks"), std::nullopt},
                 {QStringLiteral("Auto"), QStringLiteral("URLTest"), QStringLiteral("JP")}};
        return g;
    };
    const std::vector<Group> groups = {group("Proxy", false), group("Hidden", true),
                                       group("Unsaid", std::nullopt), group("GLOBAL", false)};
    QVERIFY(GroupsState::forMode(Mode::direct, groups).value.empty());
    const auto rule = GroupsState::forMode(Mode::rule, groups);
    // Hidden is dropped for true and Unsaid for having no value, so a group must say false to be
    // shown. GLOBAL says false too and is dropped by its name.
    QCOMPARE(rule.value.size(), std::size_t(1));
    QCOMPARE(rule.value[0].name, QStringLiteral("Proxy"));
    QCOMPARE(GroupsState::forMode(Mode::global, groups).value.size(), std::size_t(4));
    // A change of a current member alone gives an equal record.
    std::vector<Group> moved = groups;
    // Changes the group's own selection, and then the selection of a nested member, which must be
    // ignored as well.
    moved[0].now = QStringLiteral("JP");
    moved[0].all[1].now = QStringLiteral("SG");
    QCOMPARE(GroupsState::forMode(Mode::rule, moved), rule);
    // The selection is replaced by an empty string rather than removed, which is what makes the
    // records above equal.
    QCOMPARE(rule.value[0].now, std::optional<QString>(QString()));
    // Losing a member is a real change and must be noticed.
    moved[0].all.pop_back();
    QVERIFY(!(GroupsState::forMode(Mode::rule, moved) == rule));
}

void RuntimeStateTest::trayTitleAndTuples() {
    FixedList<Traffic> samples(AppState::kMaxTraffics);
    // An empty list must give zero traffic, not a read past its end.
    const TrayTitleState empty = TrayTitleState::fromSamples(samples, true);
    QCOMPARE(empty.traffic.up.toInteger(), 0);
    QCOMPARE(empty.traffic.down.toInteger(), 0);
    samples.add(Traffic{qint64(1), qint64(2)});
    samples.add(Traffic{qint64(2048), qint64(4)});
    // The newest sample is used: 2048 was added last.
    QCOMPARE(TrayTitleState::fromSamples(samples, false).traffic.up.toInteger(), 2048);

    const VM2<int, bool> x{1, true};
    QVERIFY((x == VM2<int, bool>{1, true}));
    QVERIFY(!(x == VM2<int, bool>{1, false}));
    QVERIFY(!(x == VM2<qint64, bool>{1, true})); // other type arguments are never equal
    QCOMPARE(toText(x), QStringLiteral("VM2<int, bool>(a: 1, b: true)"));
    // A qint64 is printed as int, so the text can't tell the two types apart, although equality
    // treats them as different.
    const VM3<Mode, qint64, bool> tray{Mode::rule, 7890, false};
    QCOMPARE(toText(tray), QStringLiteral("VM3<Mode, int, bool>(a: Mode.rule, b: 7890, c: false)"));
    const VM4<std::optional<QString>, std::optional<QString>, std::optional<Dns>, bool> setup{};
    QVERIFY((setup == VM4<std::optional<QString>, std::optional<QString>, std::optional<Dns>, bool>{}));
    auto changed = setup;
    // An optional holding default settings differs from an empty one.
    changed.c = Dns{};
    QVERIFY(!(changed == setup)); // fields compare deeply
}

// Equality of a notice takes in its id and its action but not its duration.
void RuntimeStateTest::uiRecordsCompare() {
    const CommonMessage a = CommonMessage::make(QStringLiteral("已连接"));
    const CommonMessage b = CommonMessage::make(QStringLiteral("已连接"));
    QVERIFY(!(a == b)); // each notice has its own id
    QCOMPARE(a.duration, std::chrono::microseconds(std::chrono::seconds(3)));
    // The id is a random UUID, so two notices with the same text, made at the same moment, remain
    // distinct.
    QVERIFY(QUuid::fromString(a.id).version() == QUuid::Random);
    CommonMessage longer = a;
    longer.duration = std::chrono::seconds(10);
    QVERIFY(longer == a); // the duration plays no part

    int presses = 0;
    // Callbacks compare by identity. Copying one keeps the identity, while wrapping an identical
    // lambda again makes a new one.
    const Callback<void()> press = [&presses] { ++presses; };
    CommonMessage withAction = a;
    withAction.actionState = MessageActionState{QStringLiteral("重试"), press};
    QVERIFY(!(withAction == a));
    CommonMessage sameAction = withAction;
    QVERIFY(sameAction == withAction); // the very same function
    sameAction.actionState->action = [&presses] { ++presses; };
    QVERIFY(!(sameAction == withAction)); // another function, even of the same text
    // The earlier replacement touched only the copy, so this still calls press, once.
    withAction.actionState->action();
    QCOMPARE(presses, 1);

    // A validator returns nothing for accepted input and a message for refused input. toInt gives
    // 0 for text such as "x", so non-numbers fail the same test as zero and negatives.
    Field f{QStringLiteral("端口"), QStringLiteral("80"), [](const QString &v) -> std::optional<QString> {
                return v.toInt() > 0 ? std::nullopt : std::optional<QString>(QStringLiteral("无效"));
            }};
    QVERIFY(!f.validator(QStringLiteral("80")));
    QCOMPARE(f.validator(QStringLiteral("x")), std::optional<QString>(QStringLiteral("无效")));
    QVERIFY(toText(f).startsWith(QStringLiteral("Field(label: 端口, value: 80, validator: Closure")));
    AppBarState bar;
    QVERIFY(bar.actions.empty() && !bar.searchState && !bar.editState);
}
