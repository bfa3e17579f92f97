/*
 * Runs an AppController against a real core process and checks what it did from several sides: the
 * cells and global state it changed, the hooks and dialogs it called, the diagnostics it raised,
 * and the requests the core wrote to its transcript. Each test builds its own ControllerRig, so
 * cells, settings and counters start afresh. A profile is set up before cells are read, and
 * await() runs a controller coroutine to its end, while launch() lets one run beside the test.
 * Where requests or reports may still be on their way, a test drains pending work or makes a round
 * trip to the core before it counts them.
 */
#include "controller_rig.h"
#include "controller_tests.h"

#include "controller/controller_notices.h"
#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "platform/preferences.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"
#include "state/status_notices.h"
#include "support/await.h"
#include "support/diagnostic_sink.h"
#include "support/drain.h"
#include "support/launch.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace mv::test {

using namespace std::chrono_literals;

namespace {

// Takes the place of the dialog UI: it keeps each dialog it is handed and answers at once with the
// preset value, so init() never waits for a person. An empty answer stands for a dialog closed
// without a choice.
struct AnsweringPresenter : DialogPresenter {
    std::vector<MessageDialog> shown;
    std::optional<bool> answer;
    QCoro::Task<std::optional<bool>> showCommonDialog(MessageDialog dialog) override {
        shown.push_back(std::move(dialog));
        co_return answer;
    }
};

// Restarting the core ends its process on purpose, so the restart test expects this count to stay
// 0. Reports are matched by exact title; drain pending work first, or a late report is missed.
int crashReports(const std::vector<ErrorLogEvent> &events) {
    return int(std::count_if(events.begin(), events.end(), [](const ErrorLogEvent &e) {
        return e.title == QLatin1String("Core process crashed");
    }));
}

} // namespace

// Start-up must leave the core running but the connection off: the status cell says connected
// while isStartProvider stays false and no startListener request is sent.
void ControllerLifecycleTest::startUpNeverConnects() {
    ControllerRig rig;
    rig.useProfile();
    AppController &c = *rig.controller;
    int trayDraws = 0, shown = 0, hidden = 0;
    // Starts empty so that a hook that was not called can be told from one called with false.
    std::optional<bool> launchAtLogin;
    c.hooks().updateTray = [&] { ++trayDraws; };
    c.hooks().showWindow = [&] { ++shown; };
    c.hooks().hideWindow = [&] { ++hidden; };
    c.hooks().setLaunchAtLogin = [&](bool on) { launchAtLogin = on; };
    await(c.init());
    CellContainer &cells = cellContainer();
    QVERIFY(cells.read(initProvider));
    QCOMPARE(cells.read(coreStatusProvider), CoreStatus::connected);
    QVERIFY(!cells.read(isStartProvider));
    QCOMPARE(trayDraws, 1);
    QCOMPARE(shown, 1);
    QCOMPARE(hidden, 0);
    QCOMPARE(launchAtLogin, std::optional<bool>(false));
    const QStringList methods = rig.methods();
    QVERIFY(methods.contains(QStringLiteral("initClash")));
    QCOMPARE(methods.count(QStringLiteral("setupConfig")), 1);
    QVERIFY(!methods.contains(QStringLiteral("startListener")));
    QVERIFY(methods.contains(QStringLiteral("stopListener")));
    QVERIFY(rig.state->lastSetupState);
    // The groups of the applied profile reached their cell.
    QVERIFY(!cells.read(groupsProvider)->empty());
    // The profile file defines a single group named "Proxy", so finding GLOBAL in front shows that
    // the list is not just a copy of the file's text.
    QCOMPARE(cells.read(groupsProvider)->front().name, QStringLiteral("GLOBAL"));
}

void ControllerLifecycleTest::profileApplyDuringStartUpIsLeftToStartUp() {
    // A quick sign-in can apply its profile while start-up is still bringing
    // the core up: that apply must not reach a core that is not initialised
    // (it would be refused and reported), start-up's own apply covers it.
    ControllerRig rig(Json::parse(R"({"connectDelayMs": 400, "delayMs": {"initClash": 300}})"));
    rig.useProfile();
    AppController &c = *rig.controller;
    DiagnosticSink sink;
    // The controller is passed as a parameter because a coroutine keeps its parameters in its
    // frame. A capture would live in the temporary lambda, which is gone by the time the coroutine
    // resumes.
    auto starting = launch([](AppController *controller) -> QCoro::Task<bool> {
        co_await controller->init();
        co_return true;
    }(&c));
    // One turn of the event loop gets start-up moving; the configured delays keep it unfinished
    // for the checks that follow.
    QCoreApplication::processEvents();
    QVERIFY(!starting.done());
    await(c.applyProfile(GateOwner::outside()));
    // Without this check the test could pass even if start-up had ended before the apply, and the
    // overlap would not have been tested.
    QVERIFY(!starting.done());
    QTRY_VERIFY_WITH_TIMEOUT(starting.done(), 15000);
    QVERIFY(!*starting.error);
    // The order matters: draining first lets late work send its requests, and the round trip then
    // makes sure the core has logged them before the transcript is read.
    drainPendingWork();
    rig.syncWithCore();
    QStringList methods = rig.methods();
    // The single request is start-up's own. A count of 2 would mean that the early apply had
    // reached the core as well.
    QCOMPARE(methods.count(QStringLiteral("setupConfig")), 1);
    QVERIFY(methods.indexOf(QStringLiteral("initClash")) < methods.indexOf(QStringLiteral("setupConfig")));
    QVERIFY(rig.state->lastSetupState);
    QStringList reports;
    for (const ErrorLogEvent &e : sink.events)
        reports << e.title;
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QStringLiteral(" | "))));
    // Once start-up is over, an apply goes to the core again.
    await(c.applyProfile(GateOwner::outside()));
    // The transcript grows over the whole test, so the expected total is the 1 from start-up plus
    // 1 for this apply.
    rig.syncWithCore();
    QCOMPARE(rig.methods().count(QStringLiteral("setupConfig")), 2);
}

// Restarts a connected core twice, first with a valid account and then with an expired one. The
// connection has to come back after the first restart and stay off after the second.
void ControllerLifecycleTest::restartKeepsTheConnectionOnlyWhileAllowed() {
    ControllerRig rig;
    rig.useProfile();
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    CellContainer &cells = cellContainer();
    DiagnosticSink sink;
    QVERIFY(await(c.updateStatus(true)));
    // Kept as a copy, because the restart puts a new value into the same field.
    const QDateTime firstStart = *rig.state->startTime;
    const qint64 firstCore = coreService().processId();
    // The restart's start time can only be told from the first one once the
    // clock has moved on.
    QTRY_VERIFY(appClock().now() > firstStart);

    await(c.restartCore(GateOwner::outside()));
    QVERIFY(cells.read(isStartProvider));
    QVERIFY(*rig.state->startTime > firstStart);
    // A different process id proves that the core was really replaced and not just set up again.
    QVERIFY(coreService().processId() != firstCore);
    // Both core processes write to the same transcript, so the counts add up: one startListener
    // from updateStatus and one from the restart, one initClash from startCore and one from the
    // restart.
    QCOMPARE(rig.count(QStringLiteral("startListener")), 2);
    QCOMPARE(rig.count(QStringLiteral("initClash")), 2);
    drainPendingWork();
    QCOMPARE(crashReports(sink.events), 0);
    // The restart is marked as expected in two places, the global state and the event manager, and
    // both marks must be cleared once it is over.
    QVERIFY(!rig.state->coreRestartExpected);
    QVERIFY(!coreEventManager().restartExpected());

    // The plan ran out meanwhile: the restarted core does not connect again.
    StatusNoticeModel notices;
    rig.state->setNoticeModel(&notices);
    // The rig's account hook reads this object on every call, so the change takes effect without
    // building the controller again. The value 1 lies far in the past.
    rig.user->userInfo->subscribeInfo->expiredAt = 1;
    await(c.restartCore(GateOwner::outside()));
    QVERIFY(!cells.read(isStartProvider));
    QVERIFY(!rig.state->startTime);
    QCOMPARE(c.lastStartRefusal(), std::optional<QString>(ControllerNotices::expired));
    QCOMPARE(notices.shown()->text, ControllerNotices::expired);
    // Still 2, as after the first restart: the refusal came before any third startListener was
    // sent.
    QCOMPARE(rig.count(QStringLiteral("startListener")), 2);
    drainPendingWork();
    QCOMPARE(crashReports(sink.events), 0);
    // The notice model is a local that is destroyed before the rig, so the state must let go of
    // the pointer here.
    rig.state->setNoticeModel(nullptr);
}

// The core starts but answers the log subscription with false. The status must then fall back to
// disconnected, with a diagnostic, although the core process itself stays usable.
void ControllerLifecycleTest::refusedLogStreamLeavesCoreDisconnected() {
    ControllerRig rig(Json::parse(R"({"answer": {"startLog": {"code": 0, "data": false}}})"));
    AppController &c = *rig.controller;
    CellContainer &cells = cellContainer();
    DiagnosticSink sink;
    cells.notifier(coreStatusProvider)->setValue(CoreStatus::disconnected); // as after a lost core
    QList<CoreStatus> seen;
    // Listening begins after the status was set by hand, so the list holds only the steps of
    // connectCore(): connecting, then disconnected, with no connected in between.
    auto watching = cells.listen<CoreStatus>(
        coreStatusProvider, [&](const CoreStatus *, const CoreStatus &next) { seen << next; });
    QElapsedTimer wall;
    wall.start();
    await(c.connectCore());
    QVERIFY(wall.elapsed() >= 300);          // connecting shows for at least 300 ms
    QVERIFY(coreController().isCompleted()); // the core itself runs and stays usable
    QCOMPARE(seen, (QList<CoreStatus>{CoreStatus::connecting, CoreStatus::disconnected}));
    const auto diagnostic = std::find_if(sink.events.begin(), sink.events.end(), [](const ErrorLogEvent &e) {
        return e.content.contains(QLatin1String("error_code=CORE_LOG_SUBSCRIPTION_FAILED"));
    });
    QVERIFY(diagnostic != sink.events.end());
    QVERIFY(diagnostic->content.contains(QLatin1String("diagnostic=core_log_v1")));
}

void ControllerLifecycleTest::unopenedPreferencesEndTheApplication_data() {
    QTest::addColumn<int>("answer"); // 1 confirm, 0 cancel, -1 dismissed
    // Only a confirmed dialog may cost the user the file; cancelling or dismissing keeps it. The
    // application ends in all three cases.
    QTest::addColumn<bool>("fileKept");
    QTest::newRow("confirmed") << 1 << false;
    QTest::newRow("cancelled") << 0 << true;
    QTest::newRow("dismissed") << -1 << true;
}

void ControllerLifecycleTest::unopenedPreferencesEndTheApplication() {
    QFETCH(int, answer);
    QFETCH(bool, fileKept);
    ControllerRig rig;
    // A store that cannot be opened (its folder cannot be made).
    Preferences unopened(QStringLiteral("/proc/marovane-none/shared_preferences.json"));
    // The store is declared before this installation, so it is destroyed after it and outlives its
    // use as the service.
    auto installed = installService<Preferences>(unopened);
    QVERIFY(!preferences().isInit());
    ControllerServices services = rig.context->context.controllerServices();
    // The rig's first controller was built with the context's own store, so a second one is built
    // with just that service swapped. Designated initialisers must follow the order in which the
    // members are declared.
    rig.buildController(ControllerServices{.state = services.state,
                                           .cells = services.cells,
                                           .preferences = unopened,
                                           .debouncer = services.debouncer,
                                           .system = services.system,
                                           .coreEvents = services.coreEvents,
                                           .coreService = services.coreService,
                                           .paths = services.paths,
                                           .links = services.links,
                                           .dns = services.dns});
    // Taken only now, because buildController() destroys the earlier controller and a reference to
    // it would dangle.
    AppController &c = *rig.controller;
    const QString file = appPath().sharedPreferencesPath();
    QDir().mkpath(appPath().homeDirPath());
    QFile broken(file);
    // This file sits at the application's regular path, not at the one given to the unopened
    // store. Whether it still exists after init() shows what the dialog's answer led to.
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{not json");
    broken.close();
    AnsweringPresenter presenter;
    // 1 becomes true and 0 becomes false, while -1 leaves the answer empty.
    if (answer >= 0) presenter.answer = answer == 1;
    rig.state->setDialogPresenter(&presenter);

    DiagnosticSink sink;
    await(c.init());
    // The failure is reported, not lost.
    const auto reported = std::find_if(sink.events.begin(), sink.events.end(), [](const ErrorLogEvent &e) {
        return e.title == QLatin1String("Preferences store failed to open");
    });
    QVERIFY(reported != sink.events.end());
    QCOMPARE(int(presenter.shown.size()), 1);
    QCOMPARE(presenter.shown[0].message, appLocalizations().cacheCorrupt());
    QCOMPARE(presenter.shown[0].title, appLocalizations().tip());
    QVERIFY(presenter.shown[0].cancelable);
    QCOMPARE(QFile::exists(file), fileKept);
    QVERIFY(c.isExiting());
    // The rig replaces the real exit with a counter, so the test process lives on and can check
    // that exit was asked for exactly once.
    QCOMPARE(rig.exits, 1);
    rig.state->setDialogPresenter(nullptr);
}

void ControllerLifecycleTest::closeRequest_data() {
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("minimizeOnExit");
    QTest::addColumn<int>("hides");
    QTest::addColumn<int>("exits");
    // Minimising is off in this row, as in the quit row, so the absence of an exit can only come
    // from the block.
    QTest::newRow("back blocked") << true << false << 0 << 0;
    QTest::newRow("minimise on close") << false << true << 1 << 0;
    QTest::newRow("quit on close") << false << false << 0 << 1;
}

void ControllerLifecycleTest::closeRequest() {
    QFETCH(bool, blocked);
    QFETCH(bool, minimizeOnExit);
    QFETCH(int, hides);
    QFETCH(int, exits);
    ControllerRig rig;
    stateRecords().config.appSetting.minimizeOnExit = minimizeOnExit;
    AppController &c = *rig.controller;
    int hidden = 0;
    c.hooks().hideWindow = [&] { ++hidden; };
    if (blocked) c.backBlock();
    PreferencesStore *store = preferences().store();
    // The key has to be missing at first; otherwise finding it later would not prove that this
    // close request saved it.
    QVERIFY(store && !store->containsKey(kConfigKey));
    await(c.handleBackOrExit());
    QCOMPARE(hidden, hides);
    QCOMPARE(rig.exits, exits);
    QCOMPARE(c.isExiting(), exits > 0);
    if (hides > 0) QTRY_VERIFY(store->containsKey(kConfigKey)); // saved after hiding
    if (blocked) {
        // Gives a delayed save the chance to run, so that the missing key means none was
        // scheduled.
        drainPendingWork();
        QVERIFY(!store->containsKey(kConfigKey));
    }
}

void ControllerLifecycleTest::modeAndSwitches() {
    ControllerRig rig;
    rig.useProfile(); // direct mode
    // Time stands still under this clock until the test advances it, which makes the debounce and
    // run-time checks exact.
    ManualClockScope time;
    AppController &c = *rig.controller;
    CellContainer &cells = cellContainer();
    const qint64 checks = cells.read(checkIpNumProvider);
    // Each call moves one step round the cycle. From the profile's direct mode, three calls go to
    // rule, to global and back to direct.
    QVERIFY(c.updateMode());
    QCOMPARE(rig.state->config().patchClashConfig.mode, Mode::rule);
    QVERIFY(c.updateMode());
    QCOMPARE(rig.state->config().patchClashConfig.mode, Mode::global);
    // Switching to global mode also selects the GLOBAL group in the current profile.
    QCOMPARE(rig.state->config().currentProfile()->currentGroupName,
             std::optional<QString>(QStringLiteral("GLOBAL")));
    QVERIFY(c.updateMode());
    QCOMPARE(rig.state->config().patchClashConfig.mode, Mode::direct);
    // One IP check for the burst, 600 ms after the last change.
    time.clock.advance(599ms);
    QCOMPARE(cells.read(checkIpNumProvider), checks);
    time.clock.advance(1ms);
    // Three mode changes add 1 to the counter, not 3, since they share one debounced check that
    // comes due at 599 + 1 = 600 ms.
    QCOMPARE(cells.read(checkIpNumProvider), checks + 1);

    const bool proxyOn = rig.state->config().networkProps.systemProxy;
    // Asking for the state that is already set counts as success and changes nothing;
    // updateSystemProxy() below flips the value instead.
    QVERIFY(c.setSystemProxyEnabled(proxyOn));
    QCOMPARE(rig.state->config().networkProps.systemProxy, proxyOn);
    c.updateSystemProxy();
    QCOMPARE(rig.state->config().networkProps.systemProxy, !proxyOn);
    QVERIFY(c.updateTun());
    QVERIFY(rig.state->config().patchClashConfig.tun.enable);

    // With the clock standing still, a start 2500 ms before now gives a run time of exactly 2500.
    // Without a start time the cell becomes empty, not 0.
    rig.state->startTime = time.clock.now().addMSecs(-2500);
    c.updateRunTime();
    QCOMPARE(cells.read(runTimeProvider), std::optional<qint64>(2500));
    rig.state->startTime.reset();
    c.updateRunTime();
    QCOMPARE(cells.read(runTimeProvider), std::optional<qint64>());

    // An empty address falls back to the configured test URL; any other is returned as given.
    QCOMPARE(c.getRealTestUrl(QString()), rig.state->config().appSetting.testUrl);
    QCOMPARE(c.getRealTestUrl(QStringLiteral("https://probe.example/")),
             QStringLiteral("https://probe.example/"));

    // Once quitting began the system proxy stays as the exit left it.
    await(c.handleExit());
    QVERIFY(c.isExiting());
    QCOMPARE(rig.exits, 1);
    // This asks for the opposite of the stored value. The call still returns true, but the setting
    // stays at !proxyOn.
    QVERIFY(c.setSystemProxyEnabled(proxyOn));
    QCOMPARE(rig.state->config().networkProps.systemProxy, !proxyOn);
}

} // namespace mv::test
