#include "controller_rig.h"
#include "controller_tests.h"

#include "core/core_controller.h"
#include "platform/command_runner.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"
#include "state/status_notices.h"
#include "support/await.h"
#include "support/blob_origin.h"
#include "support/diagnostic_sink.h"
#include "support/launch.h"
#include "support/manual_clock.h"

#include <QElapsedTimer>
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

bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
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
    QCOMPARE(c.lastStartRefusal, std::optional<QString>(QStringLiteral("请登录后再操作")));
    QVERIFY(notices.shown());
    QCOMPARE(notices.shown()->text, QStringLiteral("请登录后再操作"));
    QCOMPARE(c.connectionIntentCounter, quint64(1));
    QVERIFY(!coreService().hasProcess());
    QVERIFY(rig.methods().isEmpty());
    rig.state->setNoticeModel(nullptr);
}

void ControllerCoreTest::connectCountsTrafficAndDisconnectStopsIt() {
    ControllerRig rig;
    rig.useProfile();
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    CellContainer &cells = *CellContainer::instance();
    QCOMPARE(cells.read(coreStatusProvider), CoreStatus::connected);
    const int setups = rig.count(QStringLiteral("setupConfig"));
    QCOMPARE(setups, 1);

    QVERIFY(await(c.updateStatus(true)));
    QVERIFY(cells.read(isStartProvider));
    QVERIFY(rig.state->httpProxyState().connected);
    // The profile was set up at start-up and has not changed since.
    QCOMPARE(rig.count(QStringLiteral("setupConfig")), setups);

    BlobOrigin origin(300'000);
    QCOMPARE(fetchThroughProxy(rig.mixedPort, origin.port), qint64(300'000));
    QTRY_VERIFY_WITH_TIMEOUT(cells.read(totalTrafficProvider).down.toDouble() >= 300'000, 5000);
    QVERIFY(!cells.read(trafficsProvider).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(rig.count(QStringLiteral("getTraffic")) >= 3, 5000);

    // Each pass reads speed then total; passes about a second apart.
    QList<QDateTime> passes;
    const auto lines = rig.received();
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].method != QLatin1String("getTraffic")) continue;
        // The transcript may be read between a pass's two requests.
        if (i + 1 == lines.size()) break;
        QCOMPARE(lines[i + 1].method, QStringLiteral("getTotalTraffic"));
        passes << lines[i].at;
    }
    for (int i = 1; i < passes.size(); ++i) {
        const qint64 gap = passes[i - 1].msecsTo(passes[i]);
        QVERIFY2(gap >= 900 && gap <= 1800, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
    }

    // With the window hidden the totals are not read, the speed still is;
    // shown again, the totals come back.
    bool shown = false;
    c.hooks().isWindowVisible = [&shown] { return shown; };
    QTest::qWait(1100); // a pass that started before the change may still read the totals
    int speeds = rig.count(QStringLiteral("getTraffic"));
    int totals = rig.count(QStringLiteral("getTotalTraffic"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.count(QStringLiteral("getTraffic")) >= speeds + 2, 5000);
    QCOMPARE(rig.count(QStringLiteral("getTotalTraffic")), totals);
    shown = true;
    totals = rig.count(QStringLiteral("getTotalTraffic"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.count(QStringLiteral("getTotalTraffic")) > totals, 5000);
    c.hooks().isWindowVisible = nullptr;

    QVERIFY(!await(c.updateStatus(false)));
    QVERIFY(!cells.read(isStartProvider));
    QCOMPARE(cells.read(runTimeProvider), std::optional<qint64>());
    QVERIFY(cells.read(trafficsProvider).isEmpty());
    QCOMPARE(cells.read(totalTrafficProvider).down.toDouble(), 0.0);
    QTRY_VERIFY(rig.methods().contains(QStringLiteral("resetTraffic")));
    QVERIFY(rig.methods().contains(QStringLiteral("stopListener")));
    QVERIFY(!portAccepts(rig.mixedPort));
    const int reads = rig.count(QStringLiteral("getTraffic"));
    QTest::qWait(1600);
    QCOMPARE(rig.count(QStringLiteral("getTraffic")), reads);
    QCOMPARE(c.connectionIntentCounter, quint64(2));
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
    await(c._connectCore()); // the core runs; the profile was never applied
    QVERIFY(await(coreController().init(1)));
    CellContainer &cells = *CellContainer::instance();
    auto connecting = launch(c.updateStatus(true));
    QTRY_COMPARE(rig.count(slowStep), 1);
    auto stopping = launch(c.updateStatus(false));
    QTRY_VERIFY_WITH_TIMEOUT(connecting.done() && stopping.done(), 10000);
    QVERIFY(!connecting.get());
    QVERIFY(!stopping.get());
    QTest::qWait(500);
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
    ControllerRig rig;
    rig.useProfile();
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    CellContainer &cells = *CellContainer::instance();
    DiagnosticSink sink;
    const QString crashed = QStringLiteral("Core process crashed");
    for (int round = 1; round <= 2; ++round) {
        QVERIFY(await(c.updateStatus(true)));
        QVERIFY(rig.state->httpProxyState().connected);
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
    }
    // Connecting again brings a new core up by itself.
    QVERIFY(await(c.updateStatus(true)));
    QCOMPARE(cells.read(coreStatusProvider), CoreStatus::connected);
    QCOMPARE(titled(sink.events, crashed), 2);
}

void ControllerCoreTest::gatedOperationsDoNotInterleave() {
    ControllerRig rig(Json::parse(R"({"delayMs": {"setupConfig": 500}})"));
    rig.useProfile();
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    const quint64 generation = c.coreConfigurationGateGeneration;
    const int before = int(rig.received().size());
    auto setup = launchVoid(c.setupClashConfig());
    auto push = launchVoid(c.updateClashConfig());
    QTRY_VERIFY_WITH_TIMEOUT(setup.done() && push.done(), 10000);
    QCOMPARE(c.coreConfigurationGateGeneration, generation + 2);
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
    QVERIFY(rig.startCore()); // the start-up apply fails once already
    AppController &c = *rig.controller;
    QCOMPARE(c.setupFailureCount, 1);
    ManualClockScope time;
    DiagnosticSink sink;
    await(c.setupClashConfig());
    await(c.setupClashConfig());
    QCOMPARE(c.setupFailureCount, 3);
    QCOMPARE(rig.count(QStringLiteral("setupConfig")), 3);
    QVERIFY(titled(sink.events, QStringLiteral("[配置防护] 配置异常 (3/3)")) == 1);

    time.clock.advance(29s);
    auto blocked = launchVoid(c._setupClashConfig());
    QTRY_VERIFY(blocked.done());
    QCOMPARE(blocked.errorMessage(), AppController::kSetupBlockedText);
    QTest::qWait(100);
    QCOMPARE(rig.count(QStringLiteral("setupConfig")), 3);

    time.clock.advance(2s);
    await(c.setupClashConfig());
    QTRY_COMPARE(rig.count(QStringLiteral("setupConfig")), 4);
    QCOMPARE(c.setupFailureCount, 1);
    QVERIFY(!rig.state->lastSetupState);
}

void ControllerCoreTest::tunRefusedKeepsTunOffAndPushesNothing() {
    ControllerRig rig;
    rig.useProfile();
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    CellContainer &cells = *CellContainer::instance();
    DiagnosticSink sink;
    c.hooks().authorizeCore = platformCoreAuthorizer(); // this system cannot grant the rights
    QVERIFY(c.setTunEnabled(true));
    auto refused = launchVoid(c._updateClashConfig());
    QTRY_VERIFY(refused.done());
    QCOMPARE(refused.errorMessage(), AppController::kTunRefusedText);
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
    // The system proxy's command hangs too.
    auto sleeperDone = std::make_shared<bool>(false);
    c.hooks().stopSystemProxy = [sleeperDone]() -> QCoro::Task<> {
        QStringList args;
        args << QStringLiteral("4");
        try {
            auto sleeping = commandRunner().run(QStringLiteral("sleep"), args, 6s);
            co_await std::move(sleeping);
        } catch (...) {
        }
        *sleeperDone = true;
    };
    const qint64 pid = coreService().processId();
    const QString socket = coreService().socketPath();
    QVERIFY(QFile::exists(socket));
    DiagnosticSink sink;

    QElapsedTimer wall;
    wall.start();
    auto first = launchVoid(c.handleExit());
    QTest::qWait(50);
    auto second = launchVoid(c.handleExit());
    QTRY_VERIFY_WITH_TIMEOUT(rig.exits + rig.forcedExits > 0, 5000);
    const qint64 took = wall.elapsed();
    QVERIFY2(took < 2500, qPrintable(QString::number(took)));
    QVERIFY2(took >= 1400, qPrintable(QString::number(took))); // the hung step's 1.5 s limit
    QTRY_VERIFY(first.done() && second.done());
    QTest::qWait(700); // past the watchdog's deadline
    QCOMPARE(rig.exits, 1);
    QCOMPARE(rig.forcedExits, 0);
    QCOMPARE(titled(sink.events, QStringLiteral("Stop system proxy during exit failed")), 1);
    QCOMPARE(titled(sink.events, QStringLiteral("Destroy core during exit failed")), 0);
    QVERIFY(!QFile::exists(socket));
    QTRY_VERIFY(processGone(pid));
    QVERIFY(!coreService().hasProcess());
    // Nothing connects once quitting began.
    QVERIFY(!await(c.updateStatus(true)));
    QTRY_VERIFY_WITH_TIMEOUT(*sleeperDone, 8000);
    QTRY_VERIFY(hung.done());
}

} // namespace mv::test
