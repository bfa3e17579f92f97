#include "controller_rig.h"
#include "controller_tests.h"
#include "support/drain.h"

#include "core/core_controller.h"
#include "support/diagnostic_sink.h"
#include "support/launch.h"

#include <QTest>

namespace mv::test {

void ControllerTeardownTest::teardownWithTrafficReadsInFlight() {
    // The context in force after the rig's: whatever the orphaned reads did
    // once their world was gone would be logged here.
    DiagnosticSink outer;
    auto rig = std::make_unique<ControllerRig>(
        Json::parse(R"({"delayMs": {"getTraffic": 4000, "getTotalTraffic": 4000}})"));
    rig->useProfile();
    QVERIFY(rig->startCore());
    // The update loop's read (through the controller and the global state's
    // pass) and a bare read of the bridge, both held by the core.
    auto pass = launch([](AppController *c) -> QCoro::Task<bool> {
        co_await c->updateTraffic();
        co_return true;
    }(rig->controller.get()));
    rig->state->startTime = QDateTime::currentDateTime();
    auto loop = launch([](GlobalState *s, AppController *c) -> QCoro::Task<bool> {
        std::vector<GlobalState::UpdateTask> tasks{[c]() -> QCoro::Task<> { co_await c->updateTraffic(); }};
        auto starting = s->startUpdateTasks(std::move(tasks));
        co_await std::move(starting);
        co_return true;
    }(rig->state, rig->controller.get()));
    auto bare = launch(coreController().getTraffic(false));
    QTRY_COMPARE_WITH_TIMEOUT(rig->count(QStringLiteral("getTraffic")), 3, 10000);
    QVERIFY(!pass.done() && !loop.done() && !bare.done());

    // Controller first, then the whole context with the core bridge, as the
    // program and the tests end.
    rig.reset();
    QTRY_VERIFY_WITH_TIMEOUT(pass.done() && loop.done() && bare.done(), 5000);
    QVERIFY2(!*pass.error, qPrintable(pass.errorMessage()));
    QVERIFY2(!*loop.error, qPrintable(loop.errorMessage()));
    QCOMPARE(bare.errorMessage(), QStringLiteral("traffic unavailable"));
    drainPendingWork();
    QVERIFY(outer.events.empty());
}

} // namespace mv::test
