#include "home_rig.h"
#include "home_tests.h"

#include "platform/preferences.h"
#include "providers/proxy_selectors.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"
#include "support/await.h"
#include "support/launch.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace mv;
using namespace mv::test;
using namespace std::chrono_literals;

// The hour field has at least two digits and grows past them. 25 * 3600 + 3 * 60 + 7 is 90187
// seconds and gives 25:03:07, not 01:03:07 with a day dropped.
void ConnectFlowTest::durationText_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00:00");
    QTest::newRow("minutes wrap at 60") << qint64(3599) << QStringLiteral("00:59:59");
    QTest::newRow("hours not wrapped at 24") << qint64(25 * 3600 + 3 * 60 + 7) << QStringLiteral("25:03:07");
    QTest::newRow("three-digit hours") << qint64(100 * 3600) << QStringLiteral("100:00:00");
}

void ConnectFlowTest::durationText() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(ConnectFlow::formatDuration(seconds), text);
}

// One full cycle on a single rig: idle, connecting, connected, disconnecting, idle. The later
// counts of one start and one stop hold for the whole cycle, so an extra tap or connection added
// here changes them.
void ConnectFlowTest::connectCountsTimeAndTrafficThenTapDisconnects() {
    HomeRig home(QStringLiteral("live"));
    QVERIFY(home.startCore());
    ConnectFlow &flow = *home.vm->connection();
    CellContainer &cells = cellContainer();
    QSignalSpy snackbars(&flow, &ConnectFlow::snackbar);
    QCOMPARE(flow.label(), QStringLiteral("点击连线"));

    // Direct mode: the node list shows no group, yet the nodes exist and it connects.
    QVERIFY(cells.read(proxiesTabStateProvider).groups.empty());
    flow.tap();
    QCOMPARE(flow.status(), int(ConnectFlow::Connecting));
    QCOMPARE(flow.label(), QStringLiteral("连接中"));
    QVERIFY(flow.ringTurning());
    // The start needs answers from the core process, so the state cannot be checked right after
    // the tap. Pumping also moves the manual clock, which lets timers of the flow fire.
    QVERIFY(home.pumpUntil([&] { return flow.status() == ConnectFlow::Connected; }));
    QVERIFY(flow.running());
    QCOMPARE(flow.label(), QStringLiteral("已连接"));
    QVERIFY(!flow.ringVisible());
    QCOMPARE(snackbars.size(), 1);
    QCOMPARE(snackbars.at(0).at(0).toString(), QStringLiteral("已连接"));
    QCOMPARE(snackbars.at(0).at(2).toInt(), 1000);
    QVERIFY(home.notices.isEmpty());
    // No delay test: GLOBAL already led to a usable node.
    QCOMPARE(home.rig.count(QStringLiteral("asyncTestDelay")), 0);

    QVERIFY(flow.showRunningTime());
    // Nothing pumps the event loop between connecting and this step, so the clock moves by exactly
    // three seconds and the text can be compared exactly.
    home.time->clock.advance(3s);
    QCOMPARE(flow.runningTime(), QStringLiteral("00:00:03"));

    // Traffic through the mixed port reaches the running totals.
    const auto downloaded = [&cells] { return cells.read(totalTrafficProvider).down.toDouble(); };
    // The zero before the fetch makes the later figure attributable to this one download.
    QCOMPARE(downloaded(), 0.0);
    QCOMPARE(fetchThroughMixedPort(home.rig.mixedPort, 300'000), qint64(300'000));
    QVERIFY(home.pumpUntil([&] { return downloaded() > 0; }));
    // The bound is a minimum: 300,000 is the body alone, and a total that also counts protocol
    // bytes would be larger.
    QVERIFY2(downloaded() >= 300'000, qPrintable(QString::number(downloaded())));

    // A tap now stops, and the closing state stays at least 1.5 s.
    const qint64 tappedAt = home.time->clock.elapsedMs();
    // The time is read from the manual clock before the tap, so the 1500 ms measured below include
    // everything the tap does.
    flow.tap();
    QCOMPARE(flow.status(), int(ConnectFlow::Disconnecting));
    QCOMPARE(flow.label(), QStringLiteral("关闭中"));
    flow.tap(); // ignored while closing
    QVERIFY(home.pumpUntil([&] { return !cells.read(isStartProvider); }));
    // Stopping the core may itself take longer than 1500 ms of clock time, and then the flow may
    // already be idle. The closing state is therefore checked only while the minimum still runs;
    // the check after the wait covers the other case.
    if (home.time->clock.elapsedMs() - tappedAt < 1500)
        QCOMPARE(flow.status(), int(ConnectFlow::Disconnecting));
    QVERIFY(home.pumpUntil([&] { return flow.status() == ConnectFlow::Idle; }));
    QVERIFY(home.time->clock.elapsedMs() - tappedAt >= 1500);
    QCOMPARE(flow.label(), QStringLiteral("点击连线"));
    QVERIFY(!flow.showRunningTime());
    QCOMPARE(snackbars.size(), 2);
    QCOMPARE(snackbars.at(1).at(0).toString(), QStringLiteral("已断开"));
    // The second tap during closing must not reach the core: one stop for two taps.
    QCOMPARE(home.rig.count(QStringLiteral("stopListener")), 1);
    QCOMPARE(home.rig.count(QStringLiteral("startListener")), 1);
    // Stopping also clears the totals, so the next connection counts from zero.
    QCOMPARE(downloaded(), 0.0);
}

// With no GLOBAL member recorded, the tap first has to find a node, which opens a long enough
// preparing phase to tap into. The further taps come before the event loop turns again, so they
// meet the first one still at work.
void ConnectFlowTest::secondTapWhilePreparingIsIgnored() {
    // No GLOBAL choice recorded: the first node that answers is chosen.
    HomeRig home;
    QVERIFY(home.startCore());
    ConnectFlow &flow = *home.vm->connection();
    CellContainer &cells = cellContainer();
    flow.tap();
    // Still before the connecting state: the delay tests run.
    QVERIFY(flow.preparing());
    QCOMPARE(flow.status(), int(ConnectFlow::Idle));
    flow.tap();
    flow.tap();
    QVERIFY(home.pumpUntil([&] { return flow.status() == ConnectFlow::Connected; }));
    QVERIFY(!flow.preparing());

    // One chain of work only: each node tested once, one switch, one start.
    QCOMPARE(home.rig.count(QStringLiteral("asyncTestDelay")), 2);
    // Two delay tests are one for "dead" and one for "live". Had the three taps each begun their
    // own chain, these counts would be higher.
    QCOMPARE(home.rig.count(QStringLiteral("startListener")), 1);
    const QString testUrl = home.rig.controller->getRealTestUrl(std::nullopt);
    const DelayData delays = cells.read(delayDataSourceProvider);
    // A node that failed its test is recorded as -1, which differs from having no entry. For
    // "live", value_or(0) turns a missing entry into a failure of the > 0 check.
    QCOMPARE(delays.value(testUrl, QStringLiteral("dead")), std::optional<int>(-1));
    QVERIFY(delays.value(testUrl, QStringLiteral("live")).value_or(0) > 0);
    QCOMPARE(cells.read(selectedMapProvider).at(QStringLiteral("GLOBAL")), QStringLiteral("live"));
    // Despite its name, this key holds the name of the chosen node, not a flag.
    QCOMPARE(preferences().store()->getString(kIsConnectKey), std::optional<QString>(QStringLiteral("live")));
    // The status card says the node was chosen automatically.
    QVERIFY(home.vm->nodeAutomatic());
    QVERIFY(home.notices.isEmpty());
    // The test ends connected, so the start is undone and awaited while the controller and core
    // still exist.
    await(home.rig.controller->updateStatus(false));
}

void ConnectFlowTest::refusedStartsShowOneNotice_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("plansPages");
    QTest::newRow("signed out") << false << qint64(0) << QStringLiteral("请登录后再操作") << 0;
    // The shift gives 1,099,511,627,776 as the used amount, enough to count as used up. This row
    // also expects the plans page to open, while the signed-out row expects the notice alone.
    QTest::newRow("used up") << true << (qint64(1) << 40) << QStringLiteral("流量已用完，请购买流量包") << 1;
}

// The tab is shown without starting the core. A refusal has to be decided from the account record,
// and the empty method list at the end proves that the core was not asked for anything.
void ConnectFlowTest::refusedStartsShowOneNotice() {
    QFETCH(bool, signedIn);
    QFETCH(qint64, used);
    QFETCH(QString, notice);
    QFETCH(int, plansPages);
    HomeRig home(QStringLiteral("live"));
    home.rig.user->isLoggedIn = signedIn;
    home.rig.user->userInfo->subscribeInfo->totalUsed = used;
    home.showTab();
    Navigator navigator;
    home.vm->setNavigator(&navigator);
    QSignalSpy plans(&navigator, &Navigator::openRequested);
    home.vm->connection()->tap();
    // The checks behind a tap may suspend, so the notice is read once preparing has ended.
    QVERIFY(home.pumpUntil([&] { return !home.vm->connection()->preparing(); }));
    QCOMPARE(home.notices, QStringList{notice});
    QCOMPARE(plans.size(), plansPages);
    // With no page requested the loop has nothing to check; the size comparison above covers that
    // row.
    for (const QList<QVariant> &open : plans)
        QCOMPARE(open.at(0).value<PageRoutes::Route>(), PageRoutes::VipPlans);
    QCOMPARE(home.vm->connection()->status(), int(ConnectFlow::Idle));
    QVERIFY(home.rig.methods().isEmpty());
}

void ConnectFlowTest::mixedPortTakenIsNamedInTheNotice() {
    HomeRig home(QStringLiteral("live"));
    QVERIFY(home.startCore());
    QTcpServer other; // another program on the mixed port
    // The port is occupied after the core is up but before the tap, because the mixed port is
    // opened by connecting and not by starting the core.
    QVERIFY(other.listen(QHostAddress::LocalHost, quint16(home.rig.mixedPort)));
    home.vm->connection()->tap();
    // Both conditions are needed. The status is also idle while the flow prepares, and preparing
    // is also false while it connects, so either one alone could end the wait before the failure
    // is reported.
    QVERIFY(home.pumpUntil([&] {
        return !home.vm->connection()->preparing() &&
               home.vm->connection()->status() == int(ConnectFlow::Idle);
    }));
    QCOMPARE(home.notices.size(), 1);
    // The notice has a general first line and, after the line break, the cause. The two parts are
    // checked apart, and the full text is printed when one is missing.
    QVERIFY2(home.notices.front().startsWith(
                 QStringLiteral("连接失败，请先关闭后台并重新进入应用，等待3秒后再点击连线\n")),
             qPrintable(home.notices.front()));
    QVERIFY2(
        home.notices.front().contains(QStringLiteral("端口 %1 已被其他程序占用").arg(home.rig.mixedPort)),
        qPrintable(home.notices.front()));
    QVERIFY(!cellContainer().read(isStartProvider));
}

// The flow must follow the controller's state even when it did not cause the change. The start and
// stop here bypass tap(), and the running time must still begin at zero.
void ConnectFlowTest::startFromElsewhereIsMirrored() {
    HomeRig home(QStringLiteral("live"));
    QVERIFY(home.startCore());
    ConnectFlow &flow = *home.vm->connection();
    // Started from the tray: the button follows one turn later.
    auto started = launch(home.rig.controller->updateStatus(true));
    QVERIFY(home.pumpUntil([&] { return started.done(); }));
    QVERIFY(started.get());
    // The flow takes over the change through work queued on the manual clock, so what is due has
    // to run before its status is read.
    home.time->clock.runDue();
    QCOMPARE(flow.status(), int(ConnectFlow::Connected));
    QCOMPARE(flow.label(), QStringLiteral("已连接"));
    QCOMPARE(flow.runningTime(), QStringLiteral("00:00:00"));
    home.time->clock.advance(61s);
    QCOMPARE(flow.runningTime(), QStringLiteral("00:01:01"));
    // Hidden, the seconds rest (no timer of the flow's is due); shown again,
    // the text is brought up to date at once and turns over each second.
    const int timersShown = home.time->clock.pending();
    flow.setShown(false);
    QCOMPARE(home.time->clock.pending(), timersShown - 1);
    QSignalSpy turns(&flow, &ConnectFlow::runningTimeChanged);
    home.time->clock.advance(30s);
    QCOMPARE(turns.count(), 0);
    QCOMPARE(flow.runningTime(), QStringLiteral("00:01:01"));
    flow.setShown(true);
    // The text comes from the clock and not from counted ticks: 61 s shown plus 30 s hidden is 91
    // s, or 00:01:31, though no tick ran in between.
    QCOMPARE(flow.runningTime(), QStringLiteral("00:01:31"));
    home.time->clock.advance(1s);
    QCOMPARE(flow.runningTime(), QStringLiteral("00:01:32"));

    auto stopped = launch(home.rig.controller->updateStatus(false));
    QVERIFY(home.pumpUntil([&] { return stopped.done(); }));
    // As with the start, the button returns to idle after the queued work has run.
    home.time->clock.runDue();
    QCOMPARE(flow.status(), int(ConnectFlow::Idle));
    QVERIFY(!flow.showRunningTime());
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_home_tests.cpp"
