#include "state_tests.h"

#include "core_fixture.h"
#include "core_tests.h"
#include "l10n/app_localizations.h"
#include "models/group.h"
#include "platform/completer.h"
#include "platform/preferences.h"
#include "state/global_state.h"
#include "support/await.h"
#include "support/diagnostic_sink.h"
#include "support/launch.h"
#include "utils/debouncer.h"

#include <QTest>

namespace mv::test {

using namespace std::chrono_literals;

namespace {

/// Methods of the request lines the core received, in order.
QStringList methods(const CoreFixture &core) {
    QStringList out;
    for (const QString &line : core.receivedLines()) {
        // A line without a method makes at() throw, so a malformed request fails the test instead
        // of being skipped.
        const Json j = Json::parse(line.toStdString());
        out << QString::fromStdString(j.at("method").get<std::string>());
    }
    return out;
}

// Keeps the listener requests in their order and drops the others, so that tests can compare the
// exact start and stop sequence.
QStringList listenerCalls(const CoreFixture &core) {
    QStringList out;
    for (const QString &m : methods(core))
        if (m.endsWith(QStringLiteral("Listener"))) out << m;
    return out;
}

// Stores the dialog and answers without suspending, so a message shown through it is finished as
// soon as it is launched. The answer is empty until a test sets one.
struct RecordingPresenter : DialogPresenter {
    std::vector<MessageDialog> shown;
    std::optional<bool> answer;
    QCoro::Task<std::optional<bool>> showCommonDialog(MessageDialog dialog) override {
        shown.push_back(std::move(dialog));
        co_return answer;
    }
};

} // namespace

void GlobalStateTest::stopDuringStartEndsStopped() {
    // The delay of 400 ms keeps the listener's start open long enough for the stop to arrive in
    // the middle of it.
    CoreFixture core(Json::parse(R"({"delayMs": {"startListener": 400}})"));
    QVERIFY(core.startCore());
    GlobalState state(*core.controller, core.paths, preferences());
    StateRecords &records = state.records();
    int passes = 0;
    std::vector<GlobalState::UpdateTask> tasks{[&]() -> QCoro::Task<> {
        ++passes;
        co_return;
    }};
    auto start = launch(state.handleStart(tasks));
    // The core holds the listener's start: the stop comes while it is under way.
    QTRY_VERIFY(listenerCalls(core).contains(QStringLiteral("startListener")));
    QVERIFY(!start.done());
    auto stop = launch(state.handleStop());
    QTRY_VERIFY_WITH_TIMEOUT(start.done() && stop.done(), 10000);
    // The overtaken start answers false, and no update pass has run on its behalf.
    QVERIFY(!start.get());
    QVERIFY(!state.startTime);
    QVERIFY(!state.isStart());
    QVERIFY(!state.httpProxyState().connected);
    QVERIFY(!state.updateCyclePending());
    QCOMPARE(passes, 0);
    // Two stops are expected after the one start. The last request must be a stop, or the listener
    // would stay open. The comparison is retried because the core may record a line after both
    // tasks have ended.
    QTRY_COMPARE(listenerCalls(core), (QStringList{"startListener", "stopListener", "stopListener"}));
}

void GlobalStateTest::refusedStartReportedAndStopped() {
    CoreFixture core(Json::parse(R"({"refuseListener": true})"));
    QVERIFY(core.startCore());
    GlobalState state(*core.controller, core.paths, preferences());
    StateRecords &records = state.records();
    // In place before the start, so that the failure event is caught.
    DiagnosticSink sink;
    auto start = launch(state.handleStart());
    QTRY_VERIFY_WITH_TIMEOUT(start.done(), 10000);
    QVERIFY(!start.get());
    QVERIFY(!state.startTime);
    QCOMPARE(countCode(sink.events, QStringLiteral("CORE_LISTENER_START_FAILED")), 1);
    QVERIFY(findCode(sink.events, QStringLiteral("CORE_LISTENER_START_FAILED"))
                ->content.contains(QStringLiteral("diagnostic=core_listener_v1")));
    // A refused start is still followed by a stop, so that the core is not left half started.
    QTRY_COMPARE(listenerCalls(core), (QStringList{"startListener", "stopListener"}));
}

void GlobalStateTest::oneUpdateCycleWhileConnected() {
    CoreFixture core;
    QVERIFY(core.startCore());
    GlobalState state(*core.controller, core.paths, preferences());
    StateRecords &records = state.records();
    DiagnosticSink sink;
    QStringList ran;
    Completer<bool> gate;
    bool holdSecondPass = false;
    // The first task fails on purpose in each pass; the second must run all the same.
    std::vector<GlobalState::UpdateTask> tasks{[&]() -> QCoro::Task<> {
                                                   ran << QStringLiteral("failing");
                                                   throw AppException("traffic unavailable");
                                                   // Never reached, but it makes the lambda a
                                                   // coroutine, so the exception is carried by the task
                                                   // and not thrown at the call.
                                                   co_return;
                                               },
                                               [&]() -> QCoro::Task<> {
                                                   ran << QStringLiteral("traffic");
                                                   // The gate stays out of the first pass, which
                                                   // handleStart() waits for; holding that one would
                                                   // keep the start from ending.
                                                   if (holdSecondPass) co_await gate;
                                               }};
    auto start = launch(state.handleStart(tasks));
    QTRY_VERIFY_WITH_TIMEOUT(start.done(), 10000);
    QVERIFY(start.get());
    QVERIFY(state.startTime);
    QVERIFY(state.httpProxyState().connected);
    QCOMPARE(ran, (QStringList{"failing", "traffic"})); // first pass done before the answer
    QCOMPARE(countTitle(sink.events, QStringLiteral("update task failed")), 1);
    QVERIFY(state.updateCyclePending());

    // A new list while the timer waits is ignored.
    await(state.startUpdateTasks(std::vector<GlobalState::UpdateTask>{}));
    holdSecondPass = true;
    core.clock.clock.advance(1s);
    // Two tasks in two passes make 4. Had the empty list been taken over, the count would have
    // stayed at 2.
    QCOMPARE(ran.size(), 4);
    // Stopped while the pass runs: the pass ends and arms nothing.
    auto stop = launch(state.handleStop());
    // The stop ends while the second pass still waits at the gate, so it does not depend on a
    // running task.
    QTRY_VERIFY_WITH_TIMEOUT(stop.done(), 10000);
    QVERIFY(stop.get());
    gate.complete(true);
    QVERIFY(!state.updateCyclePending());
    // Long enough for several more passes at one per second, had the resumed pass armed the timer.
    core.clock.clock.advance(5s);
    QCOMPARE(ran.size(), 4);
    QVERIFY(!state.httpProxyState().connected);
}

void GlobalStateTest::servicesWithoutContext() {
    CoreFixture core;
    GlobalState state(*core.controller, core.paths, preferences());
    StateRecords &records = state.records();
    QCOMPARE(state.ua(), QStringLiteral("clash-verge Platform/macos"));
    // An empty globalUa is passed on as empty and not replaced by the text above.
    records.config.patchClashConfig.globalUa = QString();
    QCOMPARE(state.ua(), QString());
    QVERIFY(!state.isStart());
    // Started this very millisecond is started; a start ahead is not.
    ManualClockScope frozen;
    state.startTime = appClock().now();
    QVERIFY(state.isStart());
    state.startTime = appClock().now().addSecs(60);
    QVERIFY(!state.isStart());
    state.startTime.reset();

    state.showNotifier(QStringLiteral("before the view")); // dropped, no crash
    StatusNoticeModel notices;
    state.setNoticeModel(&notices);
    state.showNotifier(QString());
    QCOMPARE(notices.rowCount(), 0);
    state.showNotifier(QStringLiteral("配置失败"));
    QCOMPARE(notices.shown()->text, QStringLiteral("配置失败"));

    // Loaded first, because the dialog's title and button text, not given in the call below, come
    // from the localizations.
    AppLocalizations::load({QStringLiteral("en"), {}, {}});
    RecordingPresenter presenter;
    presenter.answer = false;
    state.setDialogPresenter(&presenter);
    auto asked = launch(state.showMessage(QStringLiteral("<b>sure?</b>"), std::nullopt, false));
    QVERIFY(asked.done());
    QVERIFY2(!*asked.error, qPrintable(asked.errorMessage()));
    // An empty answer and a plain no are different results, so presence is checked before the
    // value.
    QVERIFY(asked.get().has_value());
    QCOMPARE(*asked.get(), false);
    QCOMPARE(presenter.shown.size(), std::size_t(1));
    QCOMPARE(presenter.shown[0].title, appLocalizations().tip());
    QVERIFY(!presenter.shown[0].cancelable);
    QCOMPARE(presenter.shown[0].confirmText, appLocalizations().confirm());

    QCOMPARE(state.getSelectedProxyName(QStringLiteral("missing")), QString());
    Group group;
    group.name = QStringLiteral("Proxy");
    group.type = GroupType::Selector;
    group.now = QStringLiteral("b");
    records.appState.groups = std::vector<Group>{group};
    QCOMPARE(state.getSelectedProxyName(QStringLiteral("Proxy")), getCurrentSelectedName(group, QString()));
}

void GlobalStateTest::detectionDebouncedAndPublished() {
    ManualClockScope scope;
    AppState app;
    app.isInit = true;
    int checks = 0;
    // The check returns whatever this holds at the time it runs; emptied later, it stands for a
    // lookup that found nothing.
    std::optional<IpInfo> next = IpInfo{QStringLiteral("203.0.113.9"), QStringLiteral("JP")};
    DetectionState detection(
        [&](CancelToken) -> QCoro::Task<Result<IpInfo>> {
            ++checks;
            co_return next ? Result<IpInfo>::success(*next) : Result<IpInfo>{};
        },
        [&]() -> const AppState & { return app; }, debouncer());
    QVERIFY(detection.detectionValue().isLoading);
    detection.tryStartCheck(); // loading: nothing
    scope.clock.advance(2s);
    QCOMPARE(checks, 0);

    detection.startCheck();
    scope.clock.advance(1s);
    // The second request restarts the 1200 ms delay: asked at 0 and at 1000 ms, nothing has run at
    // 2199 ms, and one check runs at 2200 ms.
    detection.startCheck();
    scope.clock.advance(1199ms);
    QCOMPARE(checks, 0);
    scope.clock.advance(1ms);
    QCOMPARE(checks, 1);
    QVERIFY(!detection.detectionValue().isLoading);
    QCOMPARE(detection.detectionValue().ipInfo->ip, QStringLiteral("203.0.113.9"));
    detection.tryStartCheck(); // an answer is held
    // Longer than the debounce delay, so a check wrongly scheduled above would have run by now.
    scope.clock.advance(2s);
    QCOMPARE(checks, 1);

    // Connected now: a check runs and finds nothing; empty 300 ms later.
    app.runTime = 1;
    next.reset();
    detection.startCheck();
    scope.clock.advance(1200ms);
    QCOMPARE(checks, 2);
    // The empty result is not published at once: loading still shows at 1200 ms and ends at 1500
    // ms without an address.
    QVERIFY(detection.detectionValue().isLoading);
    scope.clock.advance(300ms);
    QVERIFY(!detection.detectionValue().isLoading);
    QVERIFY(!detection.detectionValue().ipInfo);
}

} // namespace mv::test
