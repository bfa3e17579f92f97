#include "controller_rig.h"
#include "controller_tests.h"

#include "common/app_exception.h"
#include "manager/status_manager.h"
#include "platform/preferences.h"
#include "providers/runtime_cells.h"
#include "state/status_notices.h"
#include "support/await.h"
#include "support/diagnostic_sink.h"
#include "support/drain.h"
#include "support/launch.h"
#include "support/manual_clock.h"
#include "utils/debouncer.h"

#include <QFile>
#include <QTest>

#include <atomic>
#include <limits>
#include <thread>

namespace mv::test {

using namespace std::chrono_literals;

namespace {

constexpr qint64 kNoEndDate = std::numeric_limits<qint64>::min();

Pending<bool> launchGated(CoreConfigurationGate &gate, CoreConfigurationGate::Action action,
                          GateOwner owner = GateOwner::outside()) {
    return launch([](CoreConfigurationGate *gate, CoreConfigurationGate::Action action,
                     GateOwner owner) -> QCoro::Task<bool> {
        auto gated = gate->run(std::move(owner), std::move(action));
        co_await std::move(gated);
        co_return true;
    }(&gate, std::move(action), std::move(owner)));
}

} // namespace

void ControllerFrameTest::gateSerialisesAndLetsItsOwnWorkThrough() {
    CoreConfigurationGate gate;
    QStringList trace;
    Completer<bool> releaseFirst;
    quint64 generationInside = 0;
    const quint64 before = gate.generation();
    auto first = launchGated(gate, [&](GateOwner owner) -> QCoro::Task<> {
        trace << QStringLiteral("first");
        // Another gated operation of the same holding passes straight through.
        CoreConfigurationGate::Action nestedAction = [&](GateOwner) -> QCoro::Task<> {
            trace << QStringLiteral("nested");
            co_return;
        };
        auto nested = gate.run(owner, std::move(nestedAction));
        co_await std::move(nested);
        generationInside = gate.generation();
        co_await releaseFirst;
        trace << QStringLiteral("first done");
    });
    auto second = launchGated(gate, [&](GateOwner) -> QCoro::Task<> {
        trace << QStringLiteral("second");
        co_return;
    });
    QCOMPARE(trace, (QStringList{"first", "nested"}));
    QCOMPARE(generationInside, before + 1);
    QVERIFY(gate.held());
    releaseFirst.complete(true);
    QTRY_VERIFY(first.done() && second.done());
    QCOMPARE(trace, (QStringList{"first", "nested", "first done", "second"}));
    QCOMPARE(gate.generation(), before + 2);
    QVERIFY(!gate.held());
}

void ControllerFrameTest::throwingActionReleasesGate() {
    CoreConfigurationGate gate;
    Completer<bool> fail;
    auto failing = launchGated(gate, [&](GateOwner) -> QCoro::Task<> {
        co_await fail;
        throw InvalidArgumentError(QStringLiteral("broken setup"));
    });
    bool waiterRan = false;
    auto waiter = launchGated(gate, [&](GateOwner) -> QCoro::Task<> {
        waiterRan = true;
        co_return;
    });
    QVERIFY(!waiterRan);
    fail.complete(true);
    QTRY_VERIFY(failing.done() && waiter.done());
    QVERIFY(waiterRan);
    QCOMPARE(failing.errorMessage(), QStringLiteral("broken setup"));
    try {
        std::rethrow_exception(*failing.error);
    } catch (const InvalidArgumentError &) {
        // the caller gets the very error the action threw
    } catch (...) {
        QFAIL("the error changed on its way through the gate");
    }
    QVERIFY(!gate.held());
}

void ControllerFrameTest::workLeftBehindByAnEndedHoldingWaits() {
    CoreConfigurationGate gate;
    std::optional<GateOwner> leftBehind;
    auto ended = launchGated(gate, [&](GateOwner owner) -> QCoro::Task<> {
        leftBehind = owner;
        co_return;
    });
    QTRY_VERIFY(ended.done());
    QVERIFY(leftBehind);
    QVERIFY(!gate.owns(*leftBehind));
    QStringList trace;
    Completer<bool> holdLater;
    auto later = launchGated(gate, [&](GateOwner) -> QCoro::Task<> {
        trace << QStringLiteral("later holder");
        co_await holdLater;
        trace << QStringLiteral("later holder done");
    });
    // Work started by the first holding and carrying its owner must not get
    // in while the later holder reconfigures the core.
    auto stray = launchGated(
        gate,
        [&](GateOwner) -> QCoro::Task<> {
            trace << QStringLiteral("left-behind work");
            co_return;
        },
        *leftBehind);
    drainPendingWork();
    QCOMPARE(trace, (QStringList{"later holder"}));
    holdLater.complete(true);
    QTRY_VERIFY(later.done() && stray.done());
    QCOMPARE(trace, (QStringList{"later holder", "later holder done", "left-behind work"}));
}

void ControllerFrameTest::nodeSelectionHoldsGateBackUnlessBypassed() {
    CoreConfigurationGate gate;
    const std::optional<GateOwner> selection = await(gate.beginSelection());
    QVERIFY(selection);
    QVERIFY(gate.selectionActive());
    // A second selection does not get the slot.
    QVERIFY(!await(gate.beginSelection()));
    QStringList trace;
    auto outsider = launchGated(gate, [&](GateOwner) -> QCoro::Task<> {
        trace << QStringLiteral("outsider");
        co_return;
    });
    auto insider = launchGated(
        gate,
        [&](GateOwner) -> QCoro::Task<> {
            trace << QStringLiteral("selection's own work");
            co_return;
        },
        *selection);
    QTRY_VERIFY(insider.done());
    drainPendingWork();
    QVERIFY(!outsider.done());
    gate.endSelection(*selection);
    QTRY_VERIFY(outsider.done());
    QCOMPARE(trace, (QStringList{"selection's own work", "outsider"}));
    // The ended selection's owner carries no bypass any more.
    Completer<bool> holdNext;
    auto next = launchGated(gate, [&](GateOwner) -> QCoro::Task<> { co_await holdNext; });
    auto stale = launchGated(
        gate,
        [&](GateOwner) -> QCoro::Task<> {
            trace << QStringLiteral("stale selection work");
            co_return;
        },
        *selection);
    drainPendingWork();
    QVERIFY(!stale.done());
    holdNext.complete(true);
    QTRY_VERIFY(next.done() && stale.done());
}

void ControllerFrameTest::safeRunLogsAndAnswersNothing() {
    ControllerRig rig;
    AppController &c = *rig.controller;
    DiagnosticSink sink;
    const std::optional<int> failed = await(c.safeRunValue<int>([]() -> QCoro::Task<int> {
        throw StateError(QStringLiteral("core gone"));
        co_return 1;
    }));
    QVERIFY(!failed);
    QCOMPARE(sink.events.size(), std::size_t(1));
    QCOMPARE(sink.events.back().title, QStringLiteral("操作失败"));
    const std::optional<int> titled = await(c.safeRunValue<int>(
        []() -> QCoro::Task<int> {
            throw StateError(QStringLiteral("core gone again"));
            co_return 1;
        },
        true, QStringLiteral("Node check failed")));
    QVERIFY(!titled);
    QCOMPARE(sink.events.back().title, QStringLiteral("Node check failed"));
    const std::optional<int> fine = await(c.safeRunValue<int>([]() -> QCoro::Task<int> { co_return 5; }));
    QCOMPARE(fine, std::optional<int>(5));
    QCOMPARE(sink.events.size(), std::size_t(2));
}

void ControllerFrameTest::safeRunHoldsTheLoadingChipUntilItEnds() {
    ControllerRig rig;
    ManualClockScope time;
    AppController &c = *rig.controller;
    CellContainer &cells = c.cells();
    cells.notifier(viewSizeProvider)->setValue(ViewSize{500, 450}); // the narrow layout
    StatusNoticeModel notices;
    StatusManager manager(notices, cells);
    DiagnosticSink sink;
    QVERIFY(!notices.loadingChipVisible());

    for (const bool fails : {false, true}) {
        Completer<bool> release;
        auto run = launch(c.safeRun(
            [&release, fails]() -> QCoro::Task<> {
                co_await release;
                if (fails) throw StateError(QStringLiteral("core gone"));
            },
            true));
        QVERIFY(notices.loadingChipVisible());
        time.clock.advance(400ms);
        release.complete(true);
        QTRY_VERIFY(run.done());
        QCOMPARE(run.get(), !fails);
        // Kept 1 s from its start, then lowered, after a failure as after a success.
        QVERIFY(notices.loadingChipVisible());
        time.clock.advance(599ms);
        QVERIFY(notices.loadingChipVisible());
        time.clock.advance(1ms);
        QVERIFY2(!notices.loadingChipVisible(), fails ? "after a failure" : "after a success");
    }
    QCOMPARE(sink.events.size(), std::size_t(1));

    // A run that did not ask for it never raises the chip; a wide window never shows it.
    auto quiet = launch(c.safeRun([]() -> QCoro::Task<> { co_return; }));
    QVERIFY(quiet.done());
    QVERIFY(!notices.loadingChipVisible());
    cells.notifier(viewSizeProvider)->setValue(ViewSize{1000, 700});
    Completer<bool> release;
    auto wide = launch(c.safeRun([&release]() -> QCoro::Task<> { co_await release; }, true));
    QVERIFY(cells.read(loadingProvider));
    QVERIFY(!notices.loadingChipVisible());
    cells.notifier(viewSizeProvider)->setValue(ViewSize{500, 450});
    QVERIFY(notices.loadingChipVisible());
    release.complete(true);
    QTRY_VERIFY(wide.done());
    time.clock.advance(1s);
    QVERIFY(!notices.loadingChipVisible());
}

void ControllerFrameTest::savePreferencesDebounced() {
    ControllerRig rig;
    ManualClockScope time;
    AppController &c = *rig.controller;
    PreferencesStore *store = preferences().store();
    QVERIFY(store);
    QVERIFY(!store->containsKey(kConfigKey));
    for (int i = 0; i < 3; ++i) {
        c.savePreferencesDebounce();
        time.clock.advance(1s);
    }
    // 3 s after the last call, not after the first.
    time.clock.advance(1999ms);
    drainPendingWork();
    QVERIFY(!store->containsKey(kConfigKey));
    time.clock.advance(1ms);
    QTRY_VERIFY(store->containsKey(kConfigKey));
    QVERIFY(!debouncer().isPending(FunctionTag::savePreferences));
}

void ControllerFrameTest::accountCheck_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("hasPlan");
    QTest::addColumn<qint64>("expiresIn"); // seconds from now; kNoEnd: no end date
    QTest::addColumn<qint64>("allowance");
    QTest::addColumn<qint64>("totalUsed"); // -1: absent
    QTest::addColumn<qint64>("downloaded");
    QTest::addColumn<QString>("refusal"); // empty: allowed
    const qint64 kNoEnd = kNoEndDate;

    QTest::newRow("signed out") << false << true << kNoEnd << qint64(1000) << qint64(-1) << qint64(0)
                                << QStringLiteral("请登录后再操作");
    QTest::newRow("no plan") << true << false << kNoEnd << qint64(1000) << qint64(-1) << qint64(0)
                             << QStringLiteral("请购买流量包后继续使用");
    QTest::newRow("expired a second ago") << true << true << qint64(-1) << qint64(1000) << qint64(-1)
                                          << qint64(0) << QStringLiteral("套餐已过期，请续费");
    QTest::newRow("expires this second") << true << true << qint64(0) << qint64(1000) << qint64(-1)
                                         << qint64(0) << QStringLiteral("套餐已过期，请续费");
    QTest::newRow("expires in a minute")
        << true << true << qint64(60) << qint64(1000) << qint64(-1) << qint64(999) << QString();
    QTest::newRow("no allowance") << true << true << kNoEnd << qint64(0) << qint64(-1) << qint64(0)
                                  << QStringLiteral("请购买流量包后继续使用");
    QTest::newRow("downloaded one short")
        << true << true << kNoEnd << qint64(1000) << qint64(-1) << qint64(999) << QString();
    QTest::newRow("downloaded all") << true << true << kNoEnd << qint64(1000) << qint64(-1) << qint64(1000)
                                    << QStringLiteral("流量已用完，请购买流量包");
    QTest::newRow("used total counts, not downloaded")
        << true << true << kNoEnd << qint64(1000) << qint64(500) << qint64(5000) << QString();
}

void ControllerFrameTest::accountCheck() {
    QFETCH(bool, signedIn);
    QFETCH(bool, hasPlan);
    QFETCH(qint64, expiresIn);
    QFETCH(qint64, allowance);
    QFETCH(qint64, totalUsed);
    QFETCH(qint64, downloaded);
    QFETCH(QString, refusal);
    ControllerRig rig;
    ManualClockScope time;
    const qint64 nowSeconds = time.clock.nowMicros() / 1'000'000;
    GlobalUserState user = ControllerRig::validAccount();
    user.isLoggedIn = signedIn;
    UserSubscribeInfo &plan = *user.userInfo->subscribeInfo;
    plan.transferEnable = allowance;
    plan.d = downloaded;
    if (totalUsed >= 0) plan.totalUsed = totalUsed;
    if (expiresIn != kNoEndDate) plan.expiredAt = nowSeconds + expiresIn;
    if (!hasPlan) user.userInfo->subscribeInfo.reset();
    rig.user = user;
    AppController &c = *rig.controller;
    const bool allowed = c.ensureCanStart();
    QCOMPARE(allowed, refusal.isEmpty());
    if (refusal.isEmpty())
        QCOMPARE(c.lastStartRefusal(), std::optional<QString>());
    else
        QCOMPARE(c.lastStartRefusal(), std::optional<QString>(refusal));
}

void ControllerFrameTest::watchdogFiresWhileTheLoopIsBlocked() {
    QTemporaryDir dir;
    const QString socketFile = dir.filePath(QStringLiteral("core.sock"));
    QFile touch(socketFile);
    QVERIFY(touch.open(QIODevice::WriteOnly));
    touch.close();
    std::atomic<int> fired{0};
    {
        ExitWatchdog watchdog;
        watchdog.arm(
            150ms, [&] { ++fired; }, socketFile);
        // The event loop does not turn: the deadline still comes. Real time
        // on purpose: the watchdog runs on a thread of its own, off the clock.
        std::this_thread::sleep_for(500ms);
        QCOMPARE(fired.load(), 1);
        QVERIFY(watchdog.expired());
        QVERIFY(!QFile::exists(socketFile));
    }
    ExitWatchdog cancelled;
    cancelled.arm(100ms, [&] { ++fired; });
    cancelled.cancel();
    std::this_thread::sleep_for(250ms); // past its deadline, in real time as above
    QCOMPARE(fired.load(), 1);
    QVERIFY(!cancelled.expired());
}

} // namespace mv::test
