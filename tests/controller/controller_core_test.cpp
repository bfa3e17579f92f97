#include "controller_rig.h"
#include "controller_tests.h"

#include "controller/controller_notices.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "platform/command_runner.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"
#include "state/status_notices.h"
#include "support/await.h"
#include "support/blob_origin.h"
#include "support/diagnostic_sink.h"
#include "support/drain.h"
#include "support/launch.h"
#include "support/manual_clock.h"
#include "support/processes.h"

#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace mv::test {

using namespace std::chrono_literals;

namespace {

bool portAccepts(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(1000);
}

int titled(const std::vector<ErrorLogEvent> &events, const QString &title) {
    return int(std::count_if(events.begin(), events.end(),
                             [&](const ErrorLogEvent &e) { return e.title == title; }));
}

Pending<bool> launchVoid(QCoro::Task<> task) {
    return launch([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

} // namespace

void ControllerCoreTest::refusedStartTouchesNothing() {
    ControllerRig rig;
    rig.useProfile();
    StatusNoticeModel notices;
    rig.state->setNoticeModel(&notices);
    rig.user->isLoggedIn = false;
    AppController &c = *rig.controller;
    QVERIFY(!await(c.updateStatus(true)));
    QCOMPARE(c.lastStartRefusal(), std::optional<QString>(QStringLiteral("请登录后再操作")));
    QVERIFY(notices.shown());
    QCOMPARE(notices.shown()->text, QStringLiteral("请登录后再操作"));
    QCOMPARE(c.connectionIntent(), quint64(1));
    QVERIFY(!coreService().hasProcess());
    QVERIFY(rig.methods().isEmpty());
    rig.state->setNoticeModel(nullptr);
}

void ControllerCoreTest::connectCountsTrafficAndDisconnectStopsIt() {
    ControllerRig rig;
    rig.useProfile();
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    CellContainer &cells = cellContainer();
    QCOMPARE(cells.read(coreStatusProvider), CoreStatus::connected);
    const int setups = rig.count(QStringLiteral("setupConfig"));
    QCOMPARE(setups, 1);

    // From here on the traffic passes run on the test's clock.
    ManualClockScope time;
    // The next pass is due: nothing reads before a whole second passed, then
    // one pass reads the speed and (with the window shown) the total.
    const auto nextPass = [&] {
        QTRY_VERIFY(rig.state->updateCyclePending());
        const int speeds = rig.count(QStringLiteral("getTraffic"));
        time.clock.advance(999ms);
        drainPendingWork();
        rig.syncWithCore();
        QCOMPARE(rig.count(QStringLiteral("getTraffic")), speeds);
        time.clock.advance(1ms);
        QTRY_COMPARE(rig.count(QStringLiteral("getTraffic")), speeds + 1);
    };
    QVERIFY(await(c.updateStatus(true)));
    QVERIFY(cells.read(isStartProvider));
    QVERIFY(rig.state->httpProxyState().connected);
    // The profile was set up at start-up and has not changed since.
    QCOMPARE(rig.count(QStringLiteral("setupConfig")), setups);

    BlobOrigin origin(300'000);
    QCOMPARE(fetchThroughProxy(rig.mixedPort, origin.port), qint64(300'000));
    for (int pass = 0; pass < 5 && cells.read(totalTrafficProvider).down.toDouble() < 300'000; ++pass) {
        nextPass();
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY(rig.state->updateCyclePending());
    }
    QVERIFY(cells.read(totalTrafficProvider).down.toDouble() >= 300'000);
    QVERIFY(!cells.read(trafficsProvider).isEmpty());
    // Each pass reads speed then total.
    const auto lines = rig.received();
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].method != QLatin1String("getTraffic")) continue;
        QVERIFY(i + 1 < lines.size());
        QCOMPARE(lines[i + 1].method, QStringLiteral("getTotalTraffic"));
    }

    // Hidden in a tray that shows no title, nothing reads: the pass under
    // way ends without arming the next, and no time brings one.
    bool shown = false;
    c.hooks().isWindowVisible = [&shown] { return shown; };
    QTRY_VERIFY(rig.state->updateCyclePending());
    c.updateFiguresShown();
    QVERIFY(!c.figuresShown());
    QVERIFY(!rig.state->updateCyclePending());
    int speeds = rig.count(QStringLiteral("getTraffic"));
    int totals = rig.count(QStringLiteral("getTotalTraffic"));
    const auto runTime = cells.read(runTimeProvider);
    time.clock.advance(5s);
    drainPendingWork();
    rig.syncWithCore();
    QVERIFY(!rig.state->updateCyclePending());
    QCOMPARE(rig.count(QStringLiteral("getTraffic")), speeds);
    QCOMPARE(cells.read(runTimeProvider), runTime);
    // Shown again: a pass at once (speed, total, running time), then the cycle.
    shown = true;
    c.updateFiguresShown();
    QTRY_COMPARE(rig.count(QStringLiteral("getTotalTraffic")), totals + 1);
    QCOMPARE(rig.count(QStringLiteral("getTraffic")), speeds + 1);
    QTRY_VERIFY(rig.state->updateCyclePending());
    QVERIFY(cells.read(runTimeProvider) > runTime);
    nextPass();
    if (QTest::currentTestFailed()) return;

    // A tray that shows its title beside the icon keeps the speed read while
    // hidden (the totals are not), until the title switch is turned off.
    bool trayTitle = true;
    c.hooks().trayShowsTitle = [&trayTitle] { return trayTitle; };
    QVERIFY(rig.state->config().appSetting.showTrayTitle);
    QTRY_VERIFY(rig.state->updateCyclePending());
    shown = false;
    c.updateFiguresShown();
    QVERIFY(rig.state->updateCyclePending());
    totals = rig.count(QStringLiteral("getTotalTraffic"));
    nextPass();
    nextPass();
    QTRY_VERIFY(rig.state->updateCyclePending());
    QCOMPARE(rig.count(QStringLiteral("getTotalTraffic")), totals);
    c.updateSpeedStatistics();
    QVERIFY(!rig.state->config().appSetting.showTrayTitle);
    QVERIFY(!rig.state->updateCyclePending());
    c.updateSpeedStatistics();
    QTRY_VERIFY(rig.state->updateCyclePending());
    shown = true;
    c.updateFiguresShown();
    nextPass();
    QTRY_COMPARE(rig.count(QStringLiteral("getTotalTraffic")), totals + 1);
    QTRY_VERIFY(rig.state->updateCyclePending());
    c.hooks().isWindowVisible = nullptr;
    c.hooks().trayShowsTitle = nullptr;

    QVERIFY(!await(c.updateStatus(false)));
    QVERIFY(!cells.read(isStartProvider));
    QCOMPARE(cells.read(runTimeProvider), std::optional<qint64>());
    QVERIFY(cells.read(trafficsProvider).isEmpty());
    QCOMPARE(cells.read(totalTrafficProvider).down.toDouble(), 0.0);
    QTRY_VERIFY(rig.methods().contains(QStringLiteral("resetTraffic")));
    QVERIFY(rig.methods().contains(QStringLiteral("stopListener")));
    QVERIFY(!portAccepts(rig.mixedPort));
    const int reads = rig.count(QStringLiteral("getTraffic"));
    QVERIFY(!rig.state->updateCyclePending());
    time.clock.advance(2s);
    drainPendingWork();
    rig.syncWithCore();
    QCOMPARE(rig.count(QStringLiteral("getTraffic")), reads);
    QCOMPARE(c.connectionIntent(), quint64(2));
}

void ControllerCoreTest::disconnectRightAfterConnectEndsStopped_data() {
    QTest::addColumn<QString>("slowStep"); // the core operation the disconnect lands in
    QTest::addColumn<int>("listenerStarts");
    QTest::newRow("while the listener starts") << QStringLiteral("startListener") << 1;
    QTest::newRow("while the profile is applied") << QStringLiteral("setupConfig") << 0;
}

void ControllerCoreTest::disconnectRightAfterConnectEndsStopped() {
    QFETCH(QString, slowStep);
    QFETCH(int, listenerStarts);
    Json faults = Json::object();
    faults["delayMs"][slowStep.toStdString()] = 400;
    ControllerRig rig(faults);
    rig.useProfile();
    AppController &c = *rig.controller;
    await(c.connectCore()); // the core runs; the profile was never applied
    QVERIFY(await(coreController().init(1)));
    CellContainer &cells = cellContainer();
    auto connecting = launch(c.updateStatus(true));
    QTRY_COMPARE(rig.count(slowStep), 1);
    auto stopping = launch(c.updateStatus(false));
    QTRY_VERIFY_WITH_TIMEOUT(connecting.done() && stopping.done(), 10000);
    QVERIFY(!connecting.get());
    QVERIFY(!stopping.get());
    drainPendingWork();
    rig.syncWithCore();
    QVERIFY(!rig.state->startTime);
    QVERIFY(!cells.read(isStartProvider));
    QVERIFY(!rig.state->updateCyclePending());
    QCOMPARE(rig.count(QStringLiteral("startListener")), listenerStarts);
    QStringList listener;
    for (const QString &m : rig.methods())
        if (m.endsWith(QLatin1String("Listener"))) listener << m;
    QCOMPARE(listener.last(), QStringLiteral("stopListener"));
    QVERIFY(!portAccepts(rig.mixedPort));
}

void ControllerCoreTest::crashWhileConnectedIsReportedEveryTime() {
    ControllerRig rig(nullptr, true);
    rig.useProfile();
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    CellContainer &cells = cellContainer();
    DiagnosticSink sink;
    const QString crashed = QStringLiteral("Core process crashed");
    for (int round = 1; round <= 2; ++round) {
        QVERIFY(await(c.updateStatus(true)));
        QVERIFY(rig.state->httpProxyState().connected);
        QTRY_VERIFY(!cells.read(trafficsProvider).isEmpty()); // a traffic pass ran
        const qint64 pid = coreService().processId();
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(titled(sink.events, crashed), round, 8000);
        // The connection is over: nothing runs against a dead port.
        QTRY_VERIFY(!cells.read(isStartProvider));
        QVERIFY(!rig.state->startTime);
        QVERIFY(!rig.state->httpProxyState().connected);
        QVERIFY(!rig.state->updateCyclePending());
        QCOMPARE(cells.read(coreStatusProvider), CoreStatus::disconnected);
        QVERIFY(!rig.state->coreRestartExpected);
        QCOMPARE(cells.read(runTimeProvider), std::optional<qint64>());
        QVERIFY(cells.read(trafficsProvider).isEmpty());
        QCOMPARE(cells.read(totalTrafficProvider).down.toDouble(), 0.0);
    }
    // Connecting again brings a new core up by itself.
    QVERIFY(await(c.updateStatus(true)));
    QCOMPARE(cells.read(coreStatusProvider), CoreStatus::connected);
    QCOMPARE(titled(sink.events, crashed), 2);
}

void ControllerCoreTest::crashWhileConnectingCancelsTheConnect() {
    ControllerRig rig(Json::parse(R"({"delayMs": {"startListener": 20000}})"), true);
    rig.useProfile();
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    CellContainer &cells = cellContainer();
    ManualClockScope time;
    const qint64 checks = cells.read(checkIpNumProvider);
    auto connecting = launch(c.updateStatus(true));
    QTRY_COMPARE(rig.count(QStringLiteral("startListener")), 1);
    const qint64 pid = coreService().processId();
    QVERIFY(pid > 0);
    ::kill(pid_t(pid), SIGKILL);
    // The connect under way is over: it never starts the traffic tasks or a
    // running time, and the core counts as gone.
    QTRY_COMPARE_WITH_TIMEOUT(cells.read(coreStatusProvider), CoreStatus::disconnected, 8000);
    // Its last step (stopping listeners that never started) waits for a core
    // connection only as long as any call does.
    time.clock.advance(CoreService::kConnectionWait);
    QTRY_VERIFY_WITH_TIMEOUT(connecting.done(), 8000);
    QVERIFY2(!*connecting.error, qPrintable(connecting.errorMessage()));
    QVERIFY(!connecting.get());
    QVERIFY(!rig.state->startTime);
    QVERIFY(!cells.read(isStartProvider));
    QVERIFY(!rig.state->httpProxyState().connected);
    QVERIFY(!rig.state->updateCyclePending());
    QCOMPARE(cells.read(runTimeProvider), std::optional<qint64>());
    // The IP is checked again once the debounce has passed.
    time.clock.advance(1s);
    QTRY_VERIFY(cells.read(checkIpNumProvider) > checks);
}

void ControllerCoreTest::gatedOperationsDoNotInterleave() {
    ControllerRig rig(Json::parse(R"({"delayMs": {"setupConfig": 500}})"));
    rig.useProfile();
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    const quint64 generation = c.gate().generation();
    const int before = int(rig.received().size());
    auto setup = launchVoid(c.setupClashConfig());
    auto push = launchVoid(c.updateClashConfig());
    QTRY_VERIFY_WITH_TIMEOUT(setup.done() && push.done(), 10000);
    QCOMPARE(c.gate().generation(), generation + 2);
    const auto lines = rig.received().mid(before);
    QStringList order;
    QDateTime setupAt, pushAt;
    for (const auto &line : lines) {
        order << line.method;
        if (line.method == QLatin1String("setupConfig")) setupAt = line.at;
        if (line.method == QLatin1String("updateConfig")) pushAt = line.at;
    }
    QVERIFY2(setupAt.isValid() && pushAt.isValid(), qPrintable(order.join(u' ')));
    // The push reached the core only after the setup's answer came back.
    QVERIFY2(setupAt.msecsTo(pushAt) >= 450, qPrintable(QString::number(setupAt.msecsTo(pushAt))));
    QVERIFY(order.lastIndexOf(QStringLiteral("setupConfig")) < order.indexOf(QStringLiteral("updateConfig")));
}

void ControllerCoreTest::repeatedSetupFailuresBlockForThirtySeconds() {
    ControllerRig rig(Json::parse(R"({"answer": {"setupConfig": {"code": 0, "data": "bad config"}}})"));
    rig.useProfile();
    DiagnosticSink sink;
    QVERIFY(rig.startCore()); // the start-up apply fails once already
    AppController &c = *rig.controller;
    QCOMPARE(titled(sink.events, QStringLiteral("[配置防护] 配置异常 (1/3)")), 1);
    ManualClockScope time;
    await(c.setupClashConfig());
    await(c.setupClashConfig());
    QCOMPARE(rig.count(QStringLiteral("setupConfig")), 3);
    QCOMPARE(titled(sink.events, QStringLiteral("[配置防护] 配置异常 (3/3)")), 1);

    time.clock.advance(29s);
    auto blocked = launchVoid(c.setupCoreConfig(GateOwner::outside()));
    QTRY_VERIFY(blocked.done());
    QCOMPARE(blocked.errorMessage(), ControllerNotices::setupBlocked);
    rig.syncWithCore();
    QCOMPARE(rig.count(QStringLiteral("setupConfig")), 3);

    time.clock.advance(2s);
    await(c.setupClashConfig());
    QTRY_COMPARE(rig.count(QStringLiteral("setupConfig")), 4);
    // The count started again: this failure is the first of three.
    QCOMPARE(titled(sink.events, QStringLiteral("[配置防护] 配置异常 (1/3)")), 2);
    QVERIFY(!rig.state->lastSetupState);
}

void ControllerCoreTest::tunRefusedKeepsTunOffAndPushesNothing() {
    ControllerRig rig;
    rig.useProfile();
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    CellContainer &cells = cellContainer();
    DiagnosticSink sink;
    c.hooks().authorizeCore = platformCoreAuthorizer(systemCommands()); // this system cannot grant the rights
    QVERIFY(c.setTunEnabled(true));
    auto refused = launchVoid(c.pushCoreConfig(GateOwner::outside()));
    QTRY_VERIFY(refused.done());
    QCOMPARE(refused.errorMessage(), ControllerNotices::tunRefused);
    await(c.updateClashConfig()); // the same through the logged path
    QCOMPARE(titled(sink.events, QStringLiteral("操作失败")), 1);
    QVERIFY(!cells.read(realTunEnableProvider));
    QCOMPARE(rig.count(QStringLiteral("updateConfig")), 0);

    // A core that has the rights already gets the push with TUN on.
    c.hooks().authorizeCore = []() -> QCoro::Task<CoreAuthorization> {
        co_return CoreAuthorization{AuthorizeCode::none, {}};
    };
    await(c.updateClashConfig());
    QTRY_COMPARE(rig.count(QStringLiteral("updateConfig")), 1);
    QVERIFY(cells.read(realTunEnableProvider));
    QString pushed;
    for (const auto &line : rig.received())
        if (line.method == QLatin1String("updateConfig")) pushed = line.line;
    const Json data = Json::parse(Json::parse(pushed.toStdString()).at("data").get<std::string>());
    QCOMPARE(data.at("tun").at("enable").get<bool>(), true);
}

void ControllerCoreTest::exitWithHungStepsEndsInTime() {
    ControllerRig rig(Json::parse(R"({"delayMs": {"stopListener": 20000, "getMemory": 20000}})"));
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    // The core answers nothing more.
    auto hung = launch(coreController().stopListener());
    QTRY_COMPARE(rig.count(QStringLiteral("stopListener")), 1);
    // The system proxy's step hangs too, until the test lets it end.
    Completer<bool> releaseProxyStep;
    auto proxyStepEnded = std::make_shared<bool>(false);
    c.hooks().stopSystemProxy = [releaseProxyStep, proxyStepEnded]() -> QCoro::Task<> {
        const Completer<bool> released = releaseProxyStep;
        co_await released;
        *proxyStepEnded = true;
    };
    const qint64 pid = coreService().processId();
    const QString socket = coreService().socketPath();
    QVERIFY(QFile::exists(socket));
    DiagnosticSink sink;
    ManualClockScope time;

    auto first = launchVoid(c.handleExit());
    drainPendingWork();
    auto second = launchVoid(c.handleExit());
    QTRY_VERIFY(second.done()); // a second request joins nothing and starts nothing
    // The core's step removed the socket: the three system steps run now.
    QTRY_VERIFY(!QFile::exists(socket));
    // The hung step holds the exit for its whole limit and not a moment longer.
    time.clock.advance(AppController::kCleanupLimit - 1ms);
    drainPendingWork();
    QCOMPARE(rig.exits, 0);
    time.clock.advance(1ms);
    QTRY_COMPARE(rig.exits, 1);
    QTRY_VERIFY(first.done());
    QCOMPARE(titled(sink.events, QStringLiteral("Stop system proxy during exit failed")), 1);
    QCOMPARE(titled(sink.events, QStringLiteral("Destroy core during exit failed")), 0);
    QTRY_VERIFY(!processAlive(pid));
    QVERIFY(!coreService().hasProcess());
    // Nothing connects once quitting began.
    QVERIFY(!await(c.updateStatus(true)));
    releaseProxyStep.complete(true);
    QTRY_VERIFY(*proxyStepEnded);
    QTRY_VERIFY(hung.done());
}

} // namespace mv::test

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_controller_tests.cpp"
