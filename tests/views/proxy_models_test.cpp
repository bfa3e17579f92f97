/*
 * Checks that the group and member models turn changes of groups, profiles and delays into the
 * smallest row signals, without a reset. A test writes to the cells of its scope, the models
 * follow those cells, and a recorder turns their signals into short texts to compare. Group and
 * profile changes show at once, while delays wait in the delay table until the manual clock has
 * moved on by a frame. Recorders are attached after the first fill, so that they hold just the
 * change under test.
 */
#include "model_recorder.h"
#include "views_tests.h"

#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "support/manual_clock.h"
#include "views/models/proxy_group_list_model.h"
#include "views/models/proxy_member_list_model.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {

/// Fresh records and a container for one test.
struct Scope {
    // The body runs after the members are built, so the container already exists when the records
    // are filled. The test URL must equal the default of setDelay, or rows would not show the
    // delays set there.
    Scope() {
        stateRecords() = StateRecords();
        stateRecords().appState = AppState::initial(Brightness::light, 14);
        stateRecords().config.appSetting.testUrl = QStringLiteral("http://test.example/t");
    }
    // Clears the shared records while the container is still alive, so the next test does not
    // inherit them.
    ~Scope() { stateRecords() = StateRecords(); }
    // The order of these members matters: the clock is replaced before the container is built, and
    // the installation, which refers to the container, comes last and is undone first. The models
    // in these tests are given no container and find the installed one.
    ManualClockScope clock;
    CellContainer cells;
    ServiceInstall<CellContainer> installed = installService(cells);
};

/// Groups from a short form: "A=a2:a1,a2;B|URLTest:b1" is group A (a selector
/// whose current member is a2) with members a1 and a2, then the automatic
/// group B with member b1.
std::vector<Group> groupsOf(const QString &spec) {
    // For "C|URLTest=c1:c1,c2" the head is "C|URLTest=c1" and the members are "c1,c2". Cutting at
    // the equals sign leaves "C|URLTest" and now = c1; cutting at the bar then gives the name C
    // and the type. The type therefore has to stand before the equals sign.
    std::vector<Group> out;
    for (const QString &part : spec.split(u';', Qt::SkipEmptyParts)) {
        const QString head = part.section(u':', 0, 0);
        const QString members = part.section(u':', 1);
        Group g;
        QString name = head.section(u'=', 0, 0);
        // Without an equals sign `now` stays unset, which is not the same as an empty name: the
        // model may then take the selection from the profile.
        if (head.contains(u'=')) g.now = head.section(u'=', 1);
        if (name.contains(u'|')) {
            g.type = enumFromJson<GroupType>(Json(name.section(u'|', 1).toStdString()));
            name = name.section(u'|', 0, 0);
        }
        g.name = name;
        // Skipping empty parts makes "A:" a group without members, not one with a nameless member.
        // The split above does the same for groups, so an empty text gives no groups.
        for (const QString &m : members.split(u',', Qt::SkipEmptyParts))
            g.all.push_back(Proxy{m, QStringLiteral("Shadowsocks"), std::nullopt});
        out.push_back(std::move(g));
    }
    return out;
}

void setGroups(CellContainer &cells, const QString &spec) {
    cells.notifier(groupsProvider)->setValue(groupsOf(spec));
}

// The value is only put in the table; rows hear of it when the clock completes the frame.
void setDelay(CellContainer &cells, const QString &name, std::optional<int> value,
              const QString &url = QStringLiteral("http://test.example/t")) {
    cells.notifier(delayDataSourceProvider)->setDelay(Delay{name, url, value});
}

// memberNames(3) gives "m0,m1,m2", and reversed "m2,m1,m0". The number in a name is its row in the
// unreversed list, which the delay tests use.
QString memberNames(int count, bool reversed = false) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("m%1").arg(reversed ? count - 1 - i : i);
    return names.join(u',');
}

} // namespace

// Signals read as kind, first and last row, then the roles or the target. The target of a move is
// the row it goes before, counted before the move as Qt does: "move 0-0>3" takes the first of
// three rows to the end.
void ProxyModelsTest::groupChangesGiveExactRowSignals_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("groupSignals");
    QTest::addColumn<QStringList>("memberSignals"); // of group A

    QTest::newRow("same groups, new list") << "A=a1:a1,a2;B:b1"
                                           << "A=a1:a1,a2;B:b1" << QStringList() << QStringList();
    QTest::newRow("add group at the end") << "A:a1,a2"
                                          << "A:a1,a2;B:b1" << QStringList{"insert 1-1"} << QStringList();
    QTest::newRow("add groups in front")
        << "A:a1;B:b1"
        << "C:c1;D:d1;A:a1;B:b1" << QStringList{"insert 0-1"} << QStringList();
    QTest::newRow("remove group") << "A:a1;B:b1;C:c1"
                                  << "A:a1;C:c1" << QStringList{"remove 1-1"} << QStringList();
    QTest::newRow("remove the shown group")
        << "A:a1,a2;B:b1"
        << "B:b1" << QStringList{"remove 0-0"} << QStringList{"remove 0-1"};
    QTest::newRow("reorder groups") << "A:a1;B:b1;C:c1"
                                    << "C:c1;A:a1;B:b1" << QStringList{"move 2-2>0"} << QStringList();
    QTest::newRow("move first group last") << "A:a1;B:b1;C:c1"
                                           << "B:b1;C:c1;A:a1" << QStringList{"move 0-0>3"} << QStringList();
    // Members are matched by name, so a new name is a removal and an insertion. The count stays at
    // three, so the group's row is silent.
    QTest::newRow("rename member") << "A:a1,a2,a3;B:b1"
                                   << "A:a1,x2,a3;B:b1" << QStringList()
                                   << QStringList{"remove 1-1", "insert 1-1"};
    QTest::newRow("add member") << "A:a1,a2"
                                << "A:a1,a2,a3" << QStringList{"change 0-0 memberCount"}
                                << QStringList{"insert 2-2"};
    // Removing from the back keeps the lower row numbers valid: a3 goes from row 2, then a1 from
    // row 0, which leaves a2 and a4, and n1 enters at row 1.
    QTest::newRow("remove and add members") << "A:a1,a2,a3,a4"
                                            << "A:a2,n1,a4" << QStringList{"change 0-0 memberCount"}
                                            << QStringList{"remove 2-2", "remove 0-0", "insert 1-1"};
    // The old and the new mark are two rows apart; the row between them did not change, so there
    // are two signals and not one range.
    QTest::newRow("change selection") << "A=a1:a1,a2,a3;B=b1:b1"
                                      << "A=a3:a1,a2,a3;B=b1:b1" << QStringList{"change 0-0 now"}
                                      << QStringList{"change 0-0 selected", "change 2-2 selected"};
    QTest::newRow("change selection of another group")
        << "A=a1:a1,a2;B=b1:b1,b2"
        << "A=a1:a1,a2;B=b2:b1,b2" << QStringList{"change 1-1 now"} << QStringList();
    // A's first member is group B, whose row shows the delay of the node B leads to. When B moves
    // from b1 to b2 that row is signalled, though A's own selection is the same and no delay has
    // been measured.
    QTest::newRow("nested group leads elsewhere")
        << "A=B:B,a1;B=b1:b1,b2"
        << "A=B:B,a1;B=b2:b1,b2" << QStringList{"change 1-1 now"} << QStringList{"change 0-0 delay"};
    QTest::newRow("member becomes a group")
        << "A:a1,X"
        << "A:a1,X;X:x1" << QStringList{"insert 1-1"} << QStringList{"change 1-1 isGroup"};
    QTest::newRow("change group type")
        << "A:a1;B:b1"
        << "A:a1;B|URLTest:b1" << QStringList{"change 1-1 type"} << QStringList();
    // One move of a4 to the front is expected, not three moves of the rows it passes.
    QTest::newRow("sort members by delay") << "A:a1,a2,a3,a4"
                                           << "A:a4,a1,a2,a3" << QStringList() << QStringList{"move 3-3>0"};
    QTest::newRow("swap two members") << "A:a1,a2,a3,a4"
                                      << "A:a1,a3,a2,a4" << QStringList() << QStringList{"move 1-1>3"};
    // Reversing 40 rows one at a time would take 39 moves, so a single layout change is expected
    // instead.
    QTest::newRow("reverse many members")
        << "A:" + memberNames(40) << "A:" + memberNames(40, true) << QStringList() << QStringList{"layout"};
    QTest::newRow("remove all") << "A:a1;B:b1"
                                << "" << QStringList{"remove 0-1"} << QStringList{"remove 0-0"};
}

void ProxyModelsTest::groupChangesGiveExactRowSignals() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, groupSignals);
    QFETCH(QStringList, memberSignals);
    Scope scope;
    ProxyGroupListModel groups;
    ProxyMemberListModel members;
    QAbstractItemModelTester groupsTester(&groups);
    QAbstractItemModelTester membersTester(&members);
    // The group is named before it exists: the model stays empty and fills when A arrives.
    members.setGroupName(QStringLiteral("A"));
    QCOMPARE(members.rowCount(), 0);

    setGroups(scope.cells, before);
    QCOMPARE(groups.rowCount(), int(groupsOf(before).size()));
    ModelRecorder groupLog(groups);
    ModelRecorder memberLog(members);
    setGroups(scope.cells, after);
    QCOMPARE(groupLog.take(), groupSignals);
    QCOMPARE(memberLog.take(), memberSignals);
    // A reset would also bring the right rows, but views drop their selection and position on it.
    QCOMPARE(groupLog.resets() + memberLog.resets(), 0);

    // The rows end as the new groups are.
    const auto expected = groupsOf(after);
    QCOMPARE(groups.rowCount(), int(expected.size()));
    for (int i = 0; i < groups.rowCount(); ++i) {
        const QModelIndex index = groups.index(i);
        const Group &g = expected[std::size_t(i)];
        QCOMPARE(groups.data(index, ProxyGroupListModel::NameRole).toString(), g.name);
        QCOMPARE(groups.data(index, ProxyGroupListModel::NowRole).toString(), g.now.value_or(QString()));
        QCOMPARE(groups.data(index, ProxyGroupListModel::MemberCountRole).toInt(), int(g.all.size()));
        QCOMPARE(groups.data(index, ProxyGroupListModel::TypeRole).toString(), enumWireText(g.type));
        // The member model shows group A, so other groups have no member rows to compare. Where A
        // was removed, the recorded row removal is the check.
        if (g.name != QLatin1String("A")) continue;
        QCOMPARE(members.rowCount(), int(g.all.size()));
        for (int m = 0; m < members.rowCount(); ++m) {
            const QModelIndex row = members.index(m);
            QCOMPARE(members.data(row, ProxyMemberListModel::NameRole).toString(),
                     g.all[std::size_t(m)].name);
            // A group without a current member must have no marked row at all.
            QCOMPARE(members.data(row, ProxyMemberListModel::SelectedRole).toBool(),
                     g.now && *g.now == g.all[std::size_t(m)].name);
        }
    }
}

// The selection comes from the profile here: group A has no current member of its own, so the
// profile's map decides. Group C is automatic and carries its own, c1, which wins over the stored
// c2.
void ProxyModelsTest::profileSelectionChangesOneRow() {
    Scope scope;
    Profile profile = Profile::normal();
    profile.selectedMap = {{QStringLiteral("A"), QStringLiteral("a1")}};
    scope.cells.notifier(profilesProvider)->setValue({profile});
    scope.cells.notifier(currentProfileIdProvider)->setValue(profile.id);
    ProxyGroupListModel groups;
    ProxyMemberListModel members;
    QAbstractItemModelTester groupsTester(&groups);
    QAbstractItemModelTester membersTester(&members);
    members.setGroupName(QStringLiteral("A"));
    setGroups(scope.cells, QStringLiteral("A:a1,a2,a3;B:b1;C|URLTest=c1:c1,c2"));
    QCOMPARE(groups.data(groups.index(0), ProxyGroupListModel::NowRole).toString(), QStringLiteral("a1"));
    QCOMPARE(members.selectedName(), QStringLiteral("a1"));

    ModelRecorder groupLog(groups);
    ModelRecorder memberLog(members);
    // The user picks a2 in A, and (stored only) c2 in the automatic group C,
    // where the core's own pick stays what is shown.
    profile.selectedMap = {{QStringLiteral("A"), QStringLiteral("a2")},
                           {QStringLiteral("C"), QStringLiteral("c2")}};
    scope.cells.notifier(profilesProvider)->setValue({profile});
    QCOMPARE(groupLog.take(), QStringList{"change 0-0 now"});
    // Rows 0 and 1 are neighbours, so the lost and the gained mark make one range.
    QCOMPARE(memberLog.take(), QStringList{"change 0-1 selected"});
    QCOMPARE(groups.data(groups.index(0), ProxyGroupListModel::NowRole).toString(), QStringLiteral("a2"));
    QCOMPARE(groups.data(groups.index(2), ProxyGroupListModel::NowRole).toString(), QStringLiteral("c1"));
    QCOMPARE(members.selectedName(), QStringLiteral("a2"));
    QVERIFY(members.data(members.index(1), ProxyMemberListModel::SelectedRole).toBool());
}

// Delays are gathered for a frame and delivered together. The table's own deliveries are counted
// beside the row signals, so the test can tell one batch from several that happen to give the same
// rows.
void ProxyModelsTest::delayResultsArriveOncePerFrame() {
    Scope scope;
    ProxyMemberListModel members;
    QAbstractItemModelTester tester(&members);
    members.setGroupName(QStringLiteral("A"));
    // Node m3 is also the second member of B, so one result has to reach two models, at row 3 and
    // at row 1.
    setGroups(scope.cells, QStringLiteral("A:") + memberNames(1000) + QStringLiteral(";B:b1,m3"));
    ProxyMemberListModel other;
    other.setGroupName(QStringLiteral("B"));
    int batches = 0;
    std::size_t batchSize = 0;
    auto link = scope.cells.read(delayDataSourceProvider).table().onChanges([&](const DelayTable::Batch &b) {
        ++batches;
        batchSize = b.size();
    });
    ModelRecorder log(members);
    ModelRecorder otherLog(other);

    // One frame: two results for a few rows, a repeated value, a node of no
    // group and a result under another test URL.
    setDelay(scope.cells, QStringLiteral("m3"), 120);
    setDelay(scope.cells, QStringLiteral("m5"), -1);
    setDelay(scope.cells, QStringLiteral("m4"), 80);
    // The later value for m3 replaces 120 within the frame, so 90 is what the row shows.
    setDelay(scope.cells, QStringLiteral("m3"), 90);
    setDelay(scope.cells, QStringLiteral("m4"), 80);
    setDelay(scope.cells, QStringLiteral("elsewhere"), 10);
    setDelay(scope.cells, QStringLiteral("m7"), 10, QStringLiteral("http://other.example/t"));
    QCOMPARE(log.take(), QStringList()); // nothing before the frame ends
    scope.clock.clock.advance(DelayTable::kFrame);
    // Results came for m3, m5 and m4, in that order; the changed rows are joined into 3-5. Row 7
    // is left out, since its result belongs to another URL.
    QCOMPARE(log.take(), QStringList{"change 3-5 delay"});
    QCOMPARE(otherLog.take(), QStringList{"change 1-1 delay"});
    QCOMPARE(batches, 1);
    QCOMPARE(members.data(members.index(3), ProxyMemberListModel::DelayRole), QVariant(90));
    // A result of -1 is passed on as a value, while a node without a result gives an empty
    // QVariant.
    QCOMPARE(members.data(members.index(5), ProxyMemberListModel::DelayRole), QVariant(-1));
    QCOMPARE(members.data(members.index(7), ProxyMemberListModel::DelayRole), QVariant());

    // A delay test over the whole group within one frame: one batch, one signal.
    for (int i = 0; i < 1000; ++i)
        setDelay(scope.cells, QStringLiteral("m%1").arg(i), 200 + i);
    // Half a frame must deliver nothing; the second half completes it.
    scope.clock.clock.advance(DelayTable::kFrame / 2);
    QCOMPARE(batches, 1);
    scope.clock.clock.advance(DelayTable::kFrame / 2);
    QCOMPARE(batches, 2);
    // The new values, 200 to 1199, differ from those set before, so all 1000 nodes are in the
    // batch.
    QCOMPARE(batchSize, std::size_t(1000));
    QCOMPARE(log.take(), QStringList{"change 0-999 delay"});
    QCOMPARE(members.data(members.index(999), ProxyMemberListModel::DelayRole), QVariant(1199));
    scope.clock.clock.advance(DelayTable::kFrame * 4);
    QCOMPARE(batches, 2); // no frame without results
    QCOMPARE(log.resets(), 0);
}

void ProxyModelsTest::nestedGroupShowsDelayOfItsNode() {
    Scope scope;
    ProxyMemberListModel global;
    QAbstractItemModelTester tester(&global);
    global.setGroupName(QStringLiteral("GLOBAL"));
    // GLOBAL lists group B, which selects n2 and tests on its own URL.
    auto groups = groupsOf(QStringLiteral("GLOBAL=B:B,n1;B=n2:n1,n2"));
    // The short form has no place for a test URL, so B, the second group, gets it here.
    groups[1].testUrl = QStringLiteral("http://b.example/t");
    scope.cells.notifier(groupsProvider)->setValue(groups);
    QVERIFY(global.data(global.index(0), ProxyMemberListModel::IsGroupRole).toBool());
    ModelRecorder log(global);

    setDelay(scope.cells, QStringLiteral("n2"), 66); // under the application's URL: not B's
    setDelay(scope.cells, QStringLiteral("n2"), 77, QStringLiteral("http://b.example/t"));
    scope.clock.clock.advance(DelayTable::kFrame);
    QCOMPARE(log.take(), QStringList{"change 0-0 delay"});
    // The row takes the delay of n2, which B selects, under B's URL: 77, and not the 66 measured
    // under the application's.
    QCOMPARE(global.data(global.index(0), ProxyMemberListModel::DelayRole), QVariant(77));

    // B switches to n1: the row now reads n1's delay under B's URL.
    groups[1].now = QStringLiteral("n1");
    scope.cells.notifier(groupsProvider)->setValue(groups);
    QCOMPARE(log.take(), QStringList{"change 0-0 delay"});
    // Nothing was measured for n1 under B's URL, so the 77 gives way to an empty value.
    QCOMPARE(global.data(global.index(0), ProxyMemberListModel::DelayRole), QVariant());
    // Results follow the row to its new node: n1's reaches it, n2's no longer does.
    setDelay(scope.cells, QStringLiteral("n2"), 88, QStringLiteral("http://b.example/t"));
    scope.clock.clock.advance(DelayTable::kFrame);
    QCOMPARE(log.take(), QStringList());
    setDelay(scope.cells, QStringLiteral("n1"), 55, QStringLiteral("http://b.example/t"));
    scope.clock.clock.advance(DelayTable::kFrame);
    // GLOBAL also lists n1 itself, at row 1, but that row reads the application's URL, so this
    // result changes row 0 alone.
    QCOMPARE(log.take(), QStringList{"change 0-0 delay"});
    QCOMPARE(global.data(global.index(0), ProxyMemberListModel::DelayRole), QVariant(55));

    // Reachable from QML by name, with every role a delegate declares.
    QQmlEngine engine;
    // The model made by QML gets no container from the test and has to find the installed one.
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Marovane.App
        Item {
            property alias shown: repeater.count
            property string first: repeater.count > 0 ? repeater.itemAt(0).text : ""
            Repeater {
                id: repeater
                model: ProxyMemberListModel { groupName: "GLOBAL" }
                delegate: Text {
                    required property string name
                    required property var delay
                    required property bool selected
                    required property bool isGroup
                    textFormat: Text.PlainText
                    text: name + (selected ? "*" : "") + (isGroup ? "/" : "")
                }
            }
        })",
                      QUrl(QStringLiteral("qrc:/tst_views/Members.qml")));
    // The caller owns the created object. Declared after the engine, it is destroyed before it, as
    // QML objects should be.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    QCOMPARE(root->property("shown").toInt(), 2);
    // GLOBAL has B selected and B is a group, so its name is followed by both marks.
    QCOMPARE(root->property("first").toString(), QStringLiteral("B*/"));
}

// The member model follows the delay table itself, so when the data is replaced it must leave the
// old table for the new one.
void ProxyModelsTest::newDelayTableRefreshesEveryRow() {
    Scope scope;
    ProxyMemberListModel members;
    QAbstractItemModelTester tester(&members);
    members.setGroupName(QStringLiteral("A"));
    setGroups(scope.cells, QStringLiteral("A:a1,a2,a3"));
    setDelay(scope.cells, QStringLiteral("a2"), 50);
    // The delay of a2 is delivered before the recorder is attached, so it is not in the log.
    scope.clock.clock.advance(DelayTable::kFrame);
    ModelRecorder log(members);

    // A profile change empties the delays: a new table, every row's delay.
    scope.cells.notifier(delayDataSourceProvider)->setValue(DelayData());
    // One signal covers all three rows, including a1 and a3, which had no delay to lose.
    QCOMPARE(log.take(), QStringList{"change 0-2 delay"});
    QCOMPARE(members.data(members.index(1), ProxyMemberListModel::DelayRole), QVariant());
    // Results go on arriving through the new table.
    setDelay(scope.cells, QStringLiteral("a3"), 30);
    scope.clock.clock.advance(DelayTable::kFrame);
    // This signal proves that the model listens to the new table; had it stayed with the old one,
    // the log would be empty.
    QCOMPARE(log.take(), QStringList{"change 2-2 delay"});
}
