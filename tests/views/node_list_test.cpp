// The node list and the page's delay test without a core: rows, filter,
// sorting, the auto-connect entry and delays filling in as they arrive.
#include "model_recorder.h"
#include "views_tests.h"

#include "l10n/app_text.h"
#include "platform/completer.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "support/await.h"
#include "support/launch.h"
#include "support/manual_clock.h"
#include "support/page_window.h"
#include "views/nodes/node_choice.h"
#include "views/nodes/node_selection_view_model.h"
#include "views/nodes/proxy_node_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {

// Delays are filed by address and node name. The scope makes this the configured test address, so
// that the delays set here are the ones the models look up.
const QString kNodeTestUrl = QStringLiteral("http://test.example/t");

// Fresh global records, a manual clock and an installed cell container for one test. Declare it
// before the models and pages: they hold a pointer to its cells and have to be destroyed first.
struct NodeScope {
    NodeScope() {
        stateRecords() = StateRecords();
        stateRecords().appState = AppState::initial(Brightness::light, 14);
        stateRecords().config.appSetting.testUrl = kNodeTestUrl;
    }
    // The records are global, so they are cleared again here; otherwise one test's settings would
    // reach the next.
    ~NodeScope() { stateRecords() = StateRecords(); }
    ManualClockScope clock;
    CellContainer cells;
    ServiceInstall<CellContainer> installed = installService(cells);

    /// "name:type" members (type defaults to Shadowsocks) of one selector.
    void setGroup(const QString &name, const QStringList &members, GroupType type = GroupType::Selector) {
        Group g;
        g.name = name;
        g.type = type;
        for (const QString &m : members) {
            const QString node = m.section(u':', 0, 0);
            const QString kind = m.contains(u':') ? m.section(u':', 1) : QStringLiteral("Shadowsocks");
            g.all.push_back(Proxy{node, kind, std::nullopt});
        }
        cells.notifier(groupsProvider)->setValue(std::vector<Group>{g});
    }
    void delay(const QString &name, std::optional<int> value) {
        cells.notifier(delayDataSourceProvider)->setDelay(Delay{name, kNodeTestUrl, value});
    }
    /// Lets the per-frame delay batch out.
    void frame() { clock.clock.advance(std::chrono::milliseconds(20)); }
};

// Reads the names through data() in row order, as a view would, so filtering and sorting show in
// the result.
QStringList rowNames(const QAbstractItemModel &model) {
    QStringList names;
    for (int i = 0; i < model.rowCount(); ++i)
        names << model.data(model.index(i, 0), ProxyMemberListModel::NameRole).toString();
    return names;
}

} // namespace

void NodeListTest::rowsFilterAndSort_data() {
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("sort");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("autoEntry");

    const QStringList mixed{"香港 01",       "DIRECT:Direct", "日本 02",
                            "REJECT:Reject", "美国 03",       "sub:Selector"};
    QTest::newRow("group order, DIRECT and REJECT left out")
        << mixed << "" << 0 << QStringList{"香港 01", "日本 02", "美国 03", "sub"} << true;
    QTest::newRow("filter ignores case")
        << QStringList{"HK-a", "jp-b", "hk-c"} << "hk" << 0 << QStringList{"HK-a", "hk-c"} << true;
    // The test gives a 250, b -1, c 90 and d 0, and leaves e without a value. Positive delays come
    // first in rising order (c, a), then the one under test (d), the untested one (e) and the
    // failure (b).
    QTest::newRow("by delay: measured fastest first, failed last")
        << QStringList{"a", "b", "c", "d", "e"} << "" << 1 << QStringList{"c", "a", "d", "e", "b"} << true;
    QTest::newRow("by name") << QStringList{"b", "c", "a"} << "" << 2 << QStringList{"a", "b", "c"} << true;
    // Here the member is listed as an ordinary row, and the model offers no auto-connect entry
    // beside it.
    QTest::newRow("a first member named 自动连接 has no entry")
        << QStringList{"自动连接", "a"} << "" << 0 << QStringList{"自动连接", "a"} << false;
    QTest::newRow("nothing listed, no entry")
        << QStringList{"DIRECT:Direct", "REJECT:Reject"} << "" << 0 << QStringList{} << false;
}

// The delays are stored before the model gets its group name, so the rows have to pick up values
// that already exist. Nodes that a data row does not list simply have unused delays.
void NodeListTest::rowsFilterAndSort() {
    QFETCH(QStringList, members);
    QFETCH(QString, filter);
    QFETCH(int, sort);
    QFETCH(QStringList, rows);
    QFETCH(bool, autoEntry);
    NodeScope scope;
    ProxyNodeListModel model(nullptr, &scope.cells);
    // Attached before the model has rows, so that the inserts and moves of the whole test are
    // checked too; a broken model contract fails the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    scope.setGroup(QStringLiteral("G"), members);
    // a 250, b failed, c 90, d under test, e untested
    scope.delay(QStringLiteral("a"), 250);
    scope.delay(QStringLiteral("b"), -1);
    scope.delay(QStringLiteral("c"), 90);
    scope.delay(QStringLiteral("d"), 0);
    scope.frame();
    model.setGroupName(QStringLiteral("G"));
    model.setFilterText(filter);
    model.setSortMode(ProxyNodeListModel::SortMode(sort));
    QCOMPARE(rowNames(model), rows);
    QCOMPARE(model.hasAutoConnect(), autoEntry);
    // Checked for the data rows without an entry as well: the name follows from the group name
    // alone.
    QCOMPARE(model.autoConnectEntryName(), QStringLiteral("G-自动连接"));
}

// Uses 200 rows so that a change reported for too wide a range stands out from one that names just
// the affected row.
void NodeListTest::delayAndSelectionChangesAreRowChanges() {
    NodeScope scope;
    ProxyNodeListModel model(nullptr, &scope.cells);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList members;
    for (int i = 0; i < 200; ++i)
        members << QStringLiteral("n%1").arg(i);
    scope.setGroup(QStringLiteral("G"), members);
    model.setGroupName(QStringLiteral("G"));
    // The spies start after the rows are filled, so the signals of the setup are not counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    scope.delay(QStringLiteral("n7"), 120);
    scope.frame();
    QCOMPARE(changes.count(), 1);
    // First and last row are both 7, so the single change covers that row and none of its
    // neighbours.
    QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 7);
    QCOMPARE(changes.at(0).at(1).toModelIndex().row(), 7);
    QCOMPARE(model.data(model.index(7, 0), ProxyMemberListModel::DelayRole), QVariant(120));
    // n7 is the only node with a delay, so its 120 is also the best one.
    QCOMPARE(model.autoConnectDelay(), std::optional<int>(120));

    changes.clear();
    Profile p;
    p.id = QStringLiteral("p");
    // The choice is recorded in the profile, by group name. It takes effect for the model once
    // this profile is also the current one, hence the two cell updates.
    p.selectedMap = {{QStringLiteral("G"), QStringLiteral("n42")}};
    scope.cells.notifier(profilesProvider)->setValue({p});
    scope.cells.notifier(currentProfileIdProvider)->setValue(QStringLiteral("p"));
    QCOMPARE(model.selectedName(), QStringLiteral("n42"));
    QVERIFY(!changes.isEmpty());
    for (const auto &args : changes) {
        const int from = args.at(0).toModelIndex().row();
        const int to = args.at(1).toModelIndex().row();
        // Each change must cover one row, either 0 or 42. How many changes come, and in which
        // order, is left open.
        QVERIFY2(from == to && (from == 0 || from == 42),
                 qPrintable(QStringLiteral("rows %1-%2").arg(from).arg(to)));
    }
    // Sorted by delay, a result moves rows without a reset.
    model.setSortMode(ProxyNodeListModel::SortMode::Delay);
    // The other 199 nodes have no delay, so the one measured node leads.
    QCOMPARE(rowNames(model).front(), QStringLiteral("n7"));
    scope.delay(QStringLiteral("n9"), 30);
    scope.frame();
    // 30 is below 120, so n9 passes n7. The reset count that follows covers everything since the
    // setup, including the switch to sorting by delay.
    QCOMPARE(rowNames(model).mid(0, 2), (QStringList{"n9", "n7"}));
    QCOMPARE(resets.count(), 0);
}

void NodeListTest::autoConnectDelayAndBestNode_data() {
    // An int column cannot hold "no value", so -2 marks it in the table. The test turns it into an
    // empty optional before calling the code under test, which never sees -2.
    QTest::addColumn<QList<int>>("delays"); // per node a, b, c; -2 for none
    QTest::addColumn<int>("autoDelay");     // -2 for none
    QTest::addColumn<QString>("best");

    QTest::newRow("nothing tested") << QList<int>{-2, -2, -2} << -2 << "";
    QTest::newRow("one under test") << QList<int>{0, -2, -2} << 0 << "";
    QTest::newRow("all failed") << QList<int>{-1, -1, -1} << -1 << "";
    // -1 is the smallest number here but means failure, so 80 wins and c is the best node.
    QTest::newRow("smallest positive") << QList<int>{300, -1, 80} << 80 << "c";
    QTest::newRow("equal delays: the earlier node") << QList<int>{120, 120, -2} << 120 << "a";
    // The 0 of a node under test counts only while no node has a positive delay; here 700 replaces
    // it.
    QTest::newRow("a result beats one under test") << QList<int>{0, 700, -2} << 700 << "b";
}

// Feeds the same three values to the delay shown, the best node and the count of available nodes,
// so the three have to agree on what counts as a result.
void NodeListTest::autoConnectDelayAndBestNode() {
    QFETCH(QList<int>, delays);
    QFETCH(int, autoDelay);
    QFETCH(QString, best);
    const std::vector<QString> names{"a", "b", "c"};
    std::vector<std::optional<int>> values;
    DelayMap map;
    for (int i = 0; i < 3; ++i) {
        const auto v = delays[i] == -2 ? std::nullopt : std::optional<int>(delays[i]);
        values.push_back(v);
        // An untested node still gets a map entry, with an empty value, so the functions also meet
        // a key without a delay.
        map[kNodeTestUrl][names[std::size_t(i)]] = v;
    }
    const auto shown = autoConnectDelay(values);
    QCOMPARE(shown, autoDelay == -2 ? std::nullopt : std::optional<int>(autoDelay));
    const auto found = findBestNode(map, names);
    // With no best node the left side is a null string, which Qt compares as equal to the table's
    // empty one.
    QCOMPARE(found ? found->name : QString(), best);
    // Only positive delays count as available: 300, -1, 80 gives 2, and 0, 700 with one untested
    // gives 1.
    QCOMPARE(countAvailableNodes(map, names),
             int(std::count_if(values.begin(), values.end(), [](const auto &v) { return v && *v > 0; })));
}

void NodeListTest::delayLevels_data() {
    QTest::addColumn<QVariant>("delay");
    QTest::addColumn<int>("level");
    QTest::newRow("untested") << QVariant() << int(NodeDelay::Untested);
    QTest::newRow("testing") << QVariant(0) << int(NodeDelay::Testing);
    QTest::newRow("failed") << QVariant(-1) << int(NodeDelay::Failed);
    // 599 and 600 pin both sides of the limit: 599 is the last fast value, 600 the first slow one.
    QTest::newRow("599 fast") << QVariant(599) << int(NodeDelay::Fast);
    QTest::newRow("600 slow") << QVariant(600) << int(NodeDelay::Slow);
}

void NodeListTest::delayLevels() {
    QFETCH(QVariant, delay);
    QFETCH(int, level);
    QCOMPARE(NodeDelay::level(delay), level);
}

// Holds back every answer so that the test decides when each node finishes, and checks the rows
// between the answers. The page and the model are linked only through the shared cells and the
// group name.
void NodeListTest::speedTestFillsDelaysAsResultsArrive() {
    NodeScope scope;
    scope.setGroup(QStringLiteral("G"), {"a", "b", "c", "DIRECT:Direct", "sub:Selector"});
    NodeSelectionViewModel page(nullptr, &scope.cells);
    ProxyNodeListModel model(nullptr, &scope.cells);
    model.setGroupName(page.currentGroup());
    QCOMPARE(page.currentGroup(), QStringLiteral("G"));
    std::map<QString, Completer<int>> answers;
    QStringList asked;
    // The captures live in the lambda stored in the page, so it must not be replaced while a probe
    // is waiting. The address and name are taken by value because the coroutine outlasts the call.
    page.probeDelay = [&answers, &asked](QString url, QString name) -> QCoro::Task<Delay> {
        asked << name;
        // The first use of a name creates its entry. The probe waits on a copy, which shares its
        // answer with the entry that the test completes later.
        Completer<int> answer = answers[name];
        const int value = co_await answer;
        co_return Delay{name, url, value};
    };
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Runs up to the first wait before returning, which is why the asked names can be compared at
    // once, without an event loop.
    auto testing = launch(page.testCurrentGroup());
    // Only server nodes are measured; each shows "testing" at once.
    QCOMPARE(asked, (QStringList{"a", "b", "c"}));
    QVERIFY(page.speedTesting());
    scope.frame();
    // Looks the row up by name on each call, so it holds even if rows have moved.
    auto delayOf = [&](const QString &name) {
        return model.data(model.index(model.indexOf(name), 0), ProxyMemberListModel::DelayRole);
    };
    QCOMPARE(delayOf(QStringLiteral("a")), QVariant(0));
    QCOMPARE(model.autoConnectDelay(), std::optional<int>(0));

    answers[QStringLiteral("b")].complete(85);
    scope.frame();
    QCOMPARE(delayOf(QStringLiteral("b")), QVariant(85));
    QCOMPARE(delayOf(QStringLiteral("a")), QVariant(0));
    // a and c are still at 0, so the first positive result becomes the best delay.
    QCOMPARE(model.autoConnectDelay(), std::optional<int>(85));
    QVERIFY(!testing.done());

    answers[QStringLiteral("a")].complete(-1);
    answers[QStringLiteral("c")].complete(40);
    QTRY_VERIFY(testing.done());
    // The last delays can still be waiting in the batch when the task is done, so one more frame
    // is needed before reading the rows.
    scope.frame();
    // True although a failed: a failed node does not make the whole test fail.
    QVERIFY(testing.get());
    QCOMPARE(delayOf(QStringLiteral("a")), QVariant(-1));
    QCOMPARE(delayOf(QStringLiteral("c")), QVariant(40));
    QVERIFY(!page.speedTesting());
    // Two nodes answered (b and c) and one failed (a). Only the digits are checked, not the
    // wording.
    QVERIFY2(page.notice().contains(u'2') && page.notice().contains(u'1'), qPrintable(page.notice()));
    QCOMPARE(resets.count(), 0);
}

void NodeListTest::speedTestWithoutServerNodesTestsNothing() {
    NodeScope scope;
    scope.setGroup(QStringLiteral("G"), {"DIRECT:Direct", "REJECT:Reject", "sub:Selector"});
    NodeSelectionViewModel page(nullptr, &scope.cells);
    int probes = 0;
    // Would answer at once with a good delay, so a node measured by mistake shows up in the
    // counter and in the result.
    page.probeDelay = [&probes](QString url, QString name) -> QCoro::Task<Delay> {
        ++probes;
        co_return Delay{name, url, 1};
    };
    QVERIFY(!await(page.testCurrentGroup()));
    QCOMPARE(probes, 0);
    QVERIFY(!page.speedTesting());
    QCOMPARE(page.notice(), appText(QStringLiteral("暂无可测速节点，请稍后再试")));
}

void NodeListTest::unselectableGroupRefusesBeforeSwitching() {
    NodeScope scope;
    scope.setGroup(QStringLiteral("LB"), {"a", "b"}, GroupType::LoadBalance);
    NodeSelectionViewModel page(nullptr, &scope.cells);
    int switches = 0;
    // Would accept any switch, so the refusal can only come from choose() itself, and the counter
    // proves that it came before the switch.
    page.switchNode = [&switches](QString, QString) -> QCoro::Task<bool> {
        ++switches;
        co_return true;
    };
    QSignalSpy closes(&page, &NodeSelectionViewModel::closeRequested);
    QVERIFY(!await(page.choose(QStringLiteral("LB"), QStringLiteral("a"))));
    QCOMPARE(switches, 0);
    QCOMPARE(closes.count(), 0);
    QVERIFY(!page.notice().isEmpty());
}

// Follows a refresh through its two stages, first the fetch and then the delay test run by the
// callback, with both held open by completers so that the buttons can be read in between.
void NodeListTest::refreshRingLastsThroughItsClosingTest() {
    NodeScope scope;
    scope.setGroup(QStringLiteral("G"), {"a", "b"});
    NodeSelectionViewModel page(nullptr, &scope.cells);
    std::map<QString, Completer<int>> answers;
    page.probeDelay = [&answers](QString url, QString name) -> QCoro::Task<Delay> {
        Completer<int> answer = answers[name];
        const int value = co_await answer;
        co_return Delay{name, url, value};
    };
    Completer<ProfileRefreshAttemptResult> fetched;
    page.refreshSubscription =
        [&fetched](std::function<QCoro::Task<>()> after) -> QCoro::Task<ProfileRefreshAttemptResult> {
        Completer<ProfileRefreshAttemptResult> fetching = fetched;
        const ProfileRefreshAttemptResult result = co_await fetching;
        // The result is returned only after the callback has finished, so the refresh stays in
        // progress for as long as the closing test runs.
        co_await after();
        co_return result;
    };
    // Declared after the page it shows, so the window is destroyed first.
    PageWindow w("NodeSelectionPage", &page);
    QVERIFY2(w.ready, qPrintable(w.error));
    // What each app-bar button shows: its ring (else its icon), whether it
    // takes a tap, and its label.
    struct Button {
        bool ring;
        bool enabled;
        QString label;
        bool operator==(const Button &) const = default;
    };
    auto button = [&w](const char *name) {
        auto *item = qobject_cast<QQuickItem *>(w.object(QString::fromLatin1(name)));
        QList<QQuickItem *> rings;
        if (item) collectNamed(item, QStringLiteral("busyRing"), rings);
        // A missing or doubled ring counts as not turning. A missing button gives an empty label,
        // which matches none of the expected states.
        const bool ring = rings.size() == 1 && rings.front()->isVisible();
        return item ? Button{ring, item->isEnabled(), item->property("text").toString()} : Button{};
    };
    const QString refreshLabel = appText(QStringLiteral("刷新"));
    const QString refreshingLabel = appText(QStringLiteral("刷新中"));
    const QString testLabel = appText(QStringLiteral("测速"));
    QCOMPARE(button("refreshButton"), (Button{false, true, refreshLabel}));
    QCOMPARE(button("speedTestButton"), (Button{false, true, testLabel}));

    // Fetching: the refresh button turns its ring, and neither takes a tap.
    auto refreshing = launch([](NodeSelectionViewModel &p) -> QCoro::Task<bool> {
        // The page comes in as a parameter, not a capture: the lambda is a temporary that is gone
        // while the coroutine still waits.
        co_await p.refreshNow();
        co_return true;
    }(page));
    QVERIFY(page.refreshing() && !page.speedTesting());
    QCOMPARE(button("refreshButton"), (Button{true, false, refreshingLabel}));
    QCOMPARE(button("speedTestButton"), (Button{false, false, testLabel}));

    // The new profile is in force: the closing test runs under both rings.
    fetched.complete(ProfileRefreshAttemptResult::success);
    QTRY_VERIFY(page.speedTesting());
    QVERIFY(page.refreshing());
    QCOMPARE(button("refreshButton"), (Button{true, false, refreshingLabel}));
    QCOMPARE(button("speedTestButton"), (Button{true, false, testLabel}));
    answers[QStringLiteral("a")].complete(30);
    // One of the two answers is in, so the test and the refresh around it both have to go on.
    QVERIFY(!refreshing.done());
    QCOMPARE(button("refreshButton").ring, true);

    // The last answer ends the test and the refresh: icons and taps are back.
    answers[QStringLiteral("b")].complete(-1);
    QTRY_VERIFY(refreshing.done());
    QVERIFY(!page.refreshing() && !page.speedTesting());
    QCOMPARE(button("refreshButton"), (Button{false, true, refreshLabel}));
    QCOMPARE(button("speedTestButton"), (Button{false, true, testLabel}));
    // One node answered with 30 and one failed, so both counts are 1.
    QVERIFY2(page.notice().contains(u'1'), qPrintable(page.notice()));
}
