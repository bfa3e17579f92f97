/*
 * Checks how NodeCheck picks groups and nodes worth a delay test and when it gives up, then the
 * view model's node label, its count of available nodes and the refusal of a speed test. Groups
 * and profiles reach the code through the shared cell container, which the tests fill by hand, and
 * the retry delay passes on the rig's clock. The static functions get literal groups and need no
 * rig.
 */
#include "home_rig.h"
#include "home_tests.h"

#include "platform/preferences.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "support/await.h"
#include "support/launch.h"

#include <QTest>

using namespace mv;
using namespace mv::test;
using namespace std::chrono_literals;

namespace {

// The default type is one that isTestableProxy accepts, so a node made from a name alone is worth
// testing.
Proxy node(const QString &name, const QString &type = QStringLiteral("Socks5")) {
    return Proxy{name, type, std::nullopt};
}

Group group(const QString &name, std::vector<Proxy> members, GroupType type = GroupType::Selector) {
    Group g;
    g.name = name;
    g.type = type;
    g.all = std::move(members);
    // Selects the first member. It is read from g.all because members has been moved from by now;
    // an empty group keeps its default selection.
    if (!g.all.empty()) g.now = g.all.front().name;
    return g;
}

void setGroups(std::vector<Group> groups) {
    cellContainer().notifier(groupsProvider)->setValue(Snapshot<std::vector<Group>>(std::move(groups)));
}

} // namespace

// Passes fall at 0, 1000 and 2000 ms. The advances add up to 999, 1999 and 2000 ms, so the check
// must still run 1 ms before the third pass and be over right at it.
void NodeCheckTest::nothingToTestGivesUpAfterThreePasses() {
    HomeRig home;
    home.showTab();
    // Only actions, a group and the auto-connect entry: nothing worth a test.
    setGroups({group(QStringLiteral("Proxy"),
                     {node(QStringLiteral("DIRECT"), QStringLiteral("Direct")),
                      node(QStringLiteral("reject"), QStringLiteral("Reject")),
                      node(QStringLiteral("Auto"), QStringLiteral("URLTest")),
                      node(QStringLiteral("Proxy-自动连接"), QStringLiteral("auto_connect"))})});
    NodeCheck &check = *home.vm->nodeCheck();
    // Starts the check without waiting for it. It then stands at its first delay until the clock
    // is moved, which lets the loading state be seen.
    auto first = launch(check.checkAndDelayTest());
    QVERIFY(check.loading());
    QVERIFY(check.busy());
    // A second check while one runs is refused at once.
    QVERIFY(!runNow(check.checkAndDelayTest()));

    // Three passes, 1 s apart.
    home.time->clock.advance(999ms);
    QVERIFY(!first.done());
    home.time->clock.advance(1000ms);
    QVERIFY(!first.done());
    QVERIFY(check.loading());
    home.time->clock.advance(1ms);
    QVERIFY(first.done());
    QVERIFY(!first.get());
    QCOMPARE(check.state(), NodeCheck::State::error);
    QCOMPARE(check.errorText(), QStringLiteral("节点列表为空，无法获取节点"));
    QVERIFY(!check.busy());
    QVERIFY(home.rig.methods().isEmpty());
}

void NodeCheckTest::testGroupsAndTestableNodes() {
    // The node hk is enough to make GLOBAL testable, and the Proxy group is then left out although
    // it has testable nodes too.
    const Group global =
        group(QStringLiteral("GLOBAL"), {node(QStringLiteral("Proxy"), QStringLiteral("Selector")),
                                         node(QStringLiteral("hk")), node(QStringLiteral("DIRECT"))});
    const Group proxy =
        group(QStringLiteral("Proxy"), {node(QStringLiteral("hk")), node(QStringLiteral("jp"))});
    const Group empty =
        group(QStringLiteral("Empty"), {node(QStringLiteral("REJECT"), QStringLiteral("Reject"))});
    // GLOBAL alone when it holds a testable node.
    auto tested = NodeCheck::testGroups({global, proxy, empty});
    QCOMPARE(tested.size(), std::size_t(1));
    QCOMPARE(tested.front().name, QStringLiteral("GLOBAL"));
    // Otherwise every other group with one, in order.
    const Group groupsOnly =
        group(QStringLiteral("GLOBAL"), {node(QStringLiteral("Proxy"), QStringLiteral("Selector"))});
    // GLOBAL holds nothing but a selector and Empty nothing but a reject action, so both drop out
    // and Proxy remains.
    tested = NodeCheck::testGroups({groupsOnly, empty, proxy});
    QCOMPARE(tested.size(), std::size_t(1));
    QCOMPARE(tested.front().name, QStringLiteral("Proxy"));
    QVERIFY(!NodeCheck::isTestableProxy(node(QStringLiteral("direct"), QStringLiteral("Direct"))));
    QVERIFY(!NodeCheck::isTestableProxy(node(QStringLiteral("x"), QStringLiteral("LoadBalance"))));
    QVERIFY(NodeCheck::isTestableProxy(node(QStringLiteral("x"), QStringLiteral("Vmess"))));
    // This asks only whether another group exists, not whether it has testable nodes: Empty
    // counts.
    QVERIFY(NodeCheck::hasNonGlobalGroup({groupsOnly, empty}));
    QVERIFY(!NodeCheck::hasNonGlobalGroup({groupsOnly}));
}

void NodeCheckTest::statusCardLabelAndSpeedTest() {
    HomeRig home;
    CellContainer &cells = cellContainer();
    cells.notifier(initProvider)->setValue(false);
    home.showTab();
    // Set again after showTab, so that the first label check holds whatever showing the tab left
    // in the cell.
    cells.notifier(initProvider)->setValue(false);
    HomeViewModel &vm = *home.vm;
    PreferencesStore &store = *preferences().store();
    // Changes a copy of the first profile and hands it to the notifier, so that the choice goes
    // through the cell. There must be at least one profile.
    auto select = [&](const QString &name) {
        Config &config = stateRecords().config;
        Profile profile = config.profiles.front();
        profile.selectedMap[QStringLiteral("GLOBAL")] = name;
        cells.notifier(profilesProvider)->setProfile(profile);
    };
    select(QStringLiteral("HK-01"));
    // Before start-up has finished: the automatic label whatever is selected.
    QCOMPARE(vm.nodeLabel(), QStringLiteral("自动连接"));
    cells.notifier(initProvider)->setValue(true);
    QCOMPARE(vm.nodeLabel(), QStringLiteral("HK-01"));
    QVERIFY(!vm.nodeAutomatic());
    // HK-01 is selected already when the preference is written. Going to JP-02 and back makes a
    // real change of selection after the write, and the same node now counts as automatic.
    store.setString(kIsConnectKey, QStringLiteral("HK-01"));
    select(QStringLiteral("JP-02"));
    select(QStringLiteral("HK-01"));
    QVERIFY(vm.nodeAutomatic());
    select(QStringLiteral("香港-自动连接"));
    QCOMPARE(vm.nodeLabel(), QStringLiteral("自动连接"));

    // Ten nodes, seven answered above 0 under some test URL.
    std::vector<Proxy> proxies;
    DelayMap delays;
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("n%1").arg(i);
        proxies.push_back(node(name));
        // n0 to n6 get an entry here, n3 a failed one. n3 still counts through its 80 under the
        // other URL, which makes 6 + 1 = 7; n8 with 0 and the absent n7 and n9 do not count.
        if (i < 7) delays[QStringLiteral("https://a")][name] = i == 3 ? -1 : 50;
        if (i == 3) delays[QStringLiteral("https://b")][name] = 80; // failed once, answered once
    }
    delays[QStringLiteral("https://a")][QStringLiteral("n8")] = 0; // still testing
    QCOMPARE(HomeViewModel::countAvailableNodes(proxies, delays), 7);

    // The speed-test chip: refused while connected, with the gate's reason.
    home.rig.user->userInfo->subscribeInfo->totalUsed = qint64(1) << 40;
    await(vm.handleSpeedTest());
    QCOMPARE(home.notices, QStringList{QStringLiteral("您的流量已用完")});
}
