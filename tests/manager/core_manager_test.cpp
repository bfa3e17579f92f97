/*
 * Drives CoreManager by calling its event handlers directly, with RecordingActions in the
 * controller's place to note what the manager asks for. stateChangesReachTheController adds an
 * AppStateManager and changes cells instead, to see which requests follow. The cells, the
 * debouncer and globalState() are shared and not made anew by each test, so the log test compares
 * with a starting size and the notice test detaches its model when it ends.
 */
#include "manager_fakes.h"
#include "manager_tests.h"
#include "support/manual_clock.h"
#include "utils/debouncer.h"

#include "manager/app_state_manager.h"
#include "manager/core_manager.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "state/global_state.h"
#include "state/status_notices.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

using namespace mv;
using namespace mv::test;
using namespace std::chrono_literals;

namespace {
/// The manager on the process's own services, its actions `actions`.
CoreManager::Services coreServices(CellContainer &cells, DesktopActions &actions) {
    // The values go by position, so they must keep the order of the Services members. Each test
    // declares its RecordingActions before the manager, so the manager is destroyed first.
    return {coreEventManager(), nullptr, cells, actions, debouncer(), &globalState()};
}
} // namespace

// addColumn and QFETCH need both types known to Qt's meta-type system. The macro has to stand
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(mv::LogLevel)
Q_DECLARE_METATYPE(std::optional<mv::CoreEnding>)

void CoreManagerTest::logLinesKeptOnlyAsErrors_data() {
    QTest::addColumn<LogLevel>("level");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("kept");
    const QString uuid = QStringLiteral("123e4567-e89b-12d3-a456-426614174000");
    QTest::newRow("error line kept, identifiers masked")
        << LogLevel::error << QStringLiteral("dial tcp: node %1 connection refused").arg(uuid) << true;
    // The payload is the same as in the error row, so the level alone decides that this line is
    // dropped.
    QTest::newRow("failing warning sanitised but dropped")
        << LogLevel::warning << QStringLiteral("dial tcp: node %1 connection refused").arg(uuid) << false;
    QTest::newRow("info line dropped")
        << LogLevel::info << QStringLiteral("listening on 127.0.0.1:7890") << false;
    QTest::newRow("debug line dropped") << LogLevel::debug << QStringLiteral("session %1").arg(uuid) << false;
}

void CoreManagerTest::logLinesKeptOnlyAsErrors() {
    QFETCH(LogLevel, level);
    QFETCH(QString, payload);
    QFETCH(bool, kept);
    auto &cells = cellContainer();
    RecordingActions actions;
    CoreManager manager(coreServices(cells, actions));
    // The log cell may already hold entries, so the test looks at growth: one more entry for a
    // kept line, none for a dropped one.
    const std::size_t before = cells.read(logsProvider).size();
    Log log;
    log.logLevel = level;
    log.payload = payload;
    manager.onLog(log);
    const auto logs = cells.read(logsProvider);
    QCOMPARE(logs.size(), before + (kept ? 1 : 0));
    // Sanitising is checked through the static function, because a dropped line cannot be read
    // back from the cell. It must mask identifiers and leave the level alone.
    const Log stored = CoreManager::sanitizedLog(log);
    QCOMPARE(stored.logLevel, level);
    QVERIFY2(!stored.payload.contains(QStringLiteral("123e4567-e89b")), qPrintable(stored.payload));
    if (kept) QCOMPARE(logs[logs.size() - 1].logLevel, LogLevel::error);
}

void CoreManagerTest::delaysRefreshGroupsOnceAfterTheLast() {
    // Set up before the manager, so that the waiting time below passes only through advance() and
    // the test needs no real seconds.
    ManualClockScope time;
    RecordingActions actions;
    CoreManager manager(coreServices(cellContainer(), actions));
    for (const char *name : {"A", "B", "C"}) {
        Delay d;
        d.name = QString::fromLatin1(name);
        d.value = 120;
        manager.onDelay(d);
        time.clock.advance(1s);
    }
    QCOMPARE(actions.calls, QStringList({QStringLiteral("setDelay A"), QStringLiteral("setDelay B"),
                                         QStringLiteral("setDelay C")}));
    time.clock.advance(3900ms); // 4.9 s after the last
    // By now 6.9 s have passed since A and 5.9 s since B, so a five-second wait that later delays
    // did not restart would already have fired.
    QCOMPARE(actions.calls.size(), 3);
    time.clock.advance(200ms);
    // Now 5.1 s after C: the wait counted from the last delay has run out, and three delays lead
    // to a single refresh.
    QCOMPARE(actions.calls.last(), QStringLiteral("updateGroupsDebounce"));
    QCOMPARE(actions.calls.size(), 4);
}

void CoreManagerTest::crashWhileConnectedStops() {
    // The manager only tells the user; the connection's end belongs to the
    // controller (tests/controller: a real kill of the core while connected
    // and while connecting).
    auto &cells = cellContainer();
    RecordingActions actions;
    CoreManager manager(coreServices(cells, actions));
    // Set to true on purpose, so the check after onCrash shows that the manager cleared it and not
    // that it was false all along.
    globalState().coreRestartExpected = true;
    cells.notifier(coreStatusProvider)->setValue(CoreStatus::connected);
    // Gives the connection a run time that would visibly change if the manager stopped it.
    cells.notifier(runTimeProvider)->setValue(qint64(5000));
    CoreCrash crash;
    crash.message = QStringLiteral("socket done");
    manager.onCrash(crash);
    QVERIFY(!globalState().coreRestartExpected);
    // Nothing of the connection is touched here.
    QCOMPARE(cells.read(coreStatusProvider), CoreStatus::connected);
    QCOMPARE(cells.read(runTimeProvider), std::optional<qint64>(5000));
}

void CoreManagerTest::crashNoticeOnlyForUnexpectedEnds_data() {
    QTest::addColumn<std::optional<CoreEnding>>("ending");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("told");
    QTest::newRow("killed by a signal")
        << std::optional(CoreEnding::exitedWithSignal(9, true)) << false << true;
    QTest::newRow("exited by itself") << std::optional(CoreEnding::exitedWithCode(2, true)) << false << true;
    QTest::newRow("connection lost") << std::optional(CoreEnding::streamEnded()) << false << true;
    // No ending at all is the case in which the core itself reported the crash; the user is still
    // told.
    QTest::newRow("crash the core reported") << std::optional<CoreEnding>() << false << true;
    QTest::newRow("stopped by us (quitting)")
        << std::optional(CoreEnding::shutdownByUs(true)) << false << false;
    QTest::newRow("replaced by a newer core") << std::optional(CoreEnding::replaced()) << false << false;
    // Ends by a signal like the first row. Only the restart flag keeps the notice back, which
    // shows that the ending alone does not decide.
    QTest::newRow("during a restart we started")
        << std::optional(CoreEnding::exitedWithSignal(15, true)) << true << false;
}

void CoreManagerTest::crashNoticeOnlyForUnexpectedEnds() {
    QFETCH(std::optional<CoreEnding>, ending);
    QFETCH(bool, restart);
    QFETCH(bool, told);
    // Crash notices are for an application in front: a window of it active.
    QWindow front;
    front.show();
    front.requestActivate();
    // Activation arrives through the event loop, so this keeps handling events until the state is
    // reached or the wait times out.
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    auto &cells = cellContainer();
    RecordingActions actions;
    CoreManager manager(coreServices(cells, actions));
    StatusNoticeModel notices;
    globalState().setNoticeModel(&notices);
    // The model is a local of this test, and a failed comparison returns early. The guard clears
    // the pointer on that path too, and as it is declared after the model, it runs before the
    // model is destroyed.
    const auto detach = qScopeGuard([] { globalState().setNoticeModel(nullptr); });
    CoreCrash crash;
    crash.message = QStringLiteral("socket done");
    crash.ending = ending;
    crash.restartExpected = restart;
    manager.onCrash(crash);
    // Only the presence of a notice is checked; its wording belongs to the vocabulary tests.
    QCOMPARE(notices.rowCount() > 0, told);
}

void CoreManagerTest::stateChangesReachTheController() {
    auto &cells = cellContainer();
    RecordingActions actions;
    // No network-detection card: no public-IP check from this test.
    cells.notifier(appSettingProvider)->updateState([](AppSettingProps a) {
        a.dashboardWidgets.clear();
        return a;
    });
    CoreManager core(coreServices(cells, actions));
    AppStateManager appState(nullptr, cells, actions, detectionState(), nullptr);
    // Drops whatever was recorded while the two managers were built, so the checks below see only
    // what the cell changes cause.
    actions.calls.clear();

    cells.notifier(currentProfileIdProvider)->setValue(QStringLiteral("p1"));
    QVERIFY(actions.calls.contains(QStringLiteral("handleChangeProfile")));
    QVERIFY(actions.calls.contains(QStringLiteral("savePreferencesDebounce")));

    // During an explicit profile update the update applies the change itself.
    actions.calls.clear();
    actions.depth = 1;
    // A new id, not "p1" again: setting an equal value might notify nobody, and the check below
    // would then pass for the wrong reason.
    cells.notifier(currentProfileIdProvider)->setValue(QStringLiteral("p2"));
    QVERIFY(!actions.calls.contains(QStringLiteral("handleChangeProfile")));
    // Back to zero, so the later changes do not run as part of a profile update.
    actions.depth = 0;

    actions.calls.clear();
    // Adding one makes the port differ from whatever it was, so this is a real change.
    cells.notifier(patchClashConfigProvider)->updateState([](ClashConfig c) {
        c.mixedPort = c.mixedPort + 1;
        return c;
    });
    QVERIFY(actions.calls.contains(QStringLiteral("updateClashConfigDebounce")));

    actions.calls.clear();
    cells.notifier(sortNumProvider)->add();
    // Compares the whole list: a new sort order asks for a group refresh and nothing else.
    QCOMPARE(actions.calls, QStringList({QStringLiteral("updateGroupsDebounce")}));
    // The cells are shared, so the test leaves no profile selected for whatever runs after it.
    cells.notifier(currentProfileIdProvider)->setValue(std::nullopt);
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_manager_tests.cpp"
