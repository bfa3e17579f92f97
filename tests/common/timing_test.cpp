#include "foundation_tests.h"

#include "support/await.h"
#include "support/diagnostic_sink.h"

#include "common/app_exception.h"
#include "platform/completer.h"
#include "platform/coro.h"
#include "platform/detached.h"
#include "support/manual_clock.h"
#include "utils/debouncer.h"
#include "utils/fixed_list.h"
#include "utils/retry.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace mv;
using namespace std::chrono_literals;

namespace {
/// Starts a coroutine and hands its outcome to `out` when it ends.
template<class T> void start(QCoro::Task<T> task, std::optional<T> &out, QString *error = nullptr) {
    [](QCoro::Task<T> t, std::optional<T> &o, QString *err) -> QCoro::Task<> {
        try {
            o = co_await t;
        } catch (const std::exception &e) {
            if (err) *err = QString::fromUtf8(e.what());
        }
    }(std::move(task), out, error);
}
} // namespace

void TimingTest::debounceRunsLastCallOnce() {
    test::ManualClockScope scope;
    Debouncer d;
    QList<int> runs;
    QList<qint64> at;
    for (int i = 0; i < 10; ++i) {
        d.call(FunctionTag::updateGroups, [&, i] {
            runs << i;
            at << scope.clock.elapsedMs();
        });
        scope.clock.advance(100ms);
    }
    scope.clock.advance(499ms);
    QVERIFY(runs.isEmpty());
    scope.clock.advance(1ms);
    QCOMPARE(runs, QList<int>{9});
    QCOMPARE(at, QList<qint64>{900 + 600});
    QVERIFY(!d.isPending(FunctionTag::updateGroups));
    scope.clock.advance(10s);
    QCOMPARE(runs.size(), 1);
}

void TimingTest::debounceTagsAreIndependent() {
    test::ManualClockScope scope;
    Debouncer d;
    QStringList runs;
    d.call(
        FunctionTag::savePreferences, [&] { runs << QStringLiteral("save"); }, 3s);
    d.call(
        FunctionTag::checkIp, [&] { runs << QStringLiteral("ip"); }, 1200ms);
    d.call(FunctionTag::applyProfile, [&] {
        runs << QStringLiteral("apply");
        // A debounced function may debounce its own tag again.
        d.call(FunctionTag::applyProfile, [&] { runs << QStringLiteral("apply2"); });
    });
    scope.clock.advance(5s);
    QCOMPARE(runs, (QStringList{QStringLiteral("apply"), QStringLiteral("ip"), QStringLiteral("apply2"),
                                QStringLiteral("save")}));
    d.call(FunctionTag::updateDelay, [&] { runs << QStringLiteral("never"); });
    d.cancel(FunctionTag::updateDelay);
    scope.clock.advance(5s);
    QCOMPARE(runs.size(), 4);
}

void TimingTest::throttleWindows() {
    test::ManualClockScope scope;
    Throttler t;
    int runs = 0;
    // Without fire: runs at the end of the window; calls inside are dropped.
    QCOMPARE(t.call(
                 FunctionTag::renderPause, [&] { ++runs; }, 5s),
             false);
    QCOMPARE(t.call(
                 FunctionTag::renderPause, [&] { runs += 100; }, 5s),
             true);
    scope.clock.advance(4999ms);
    QCOMPARE(runs, 0);
    scope.clock.advance(1ms);
    QCOMPARE(runs, 1);
    // After cancel the pending call never runs and a new window opens at once.
    QCOMPARE(t.call(
                 FunctionTag::renderPause, [&] { runs += 10; }, 5s),
             false);
    t.cancel();
    QCOMPARE(t.call(
                 FunctionTag::renderPause, [&] { runs += 1000; }, 5s),
             false);
    scope.clock.advance(5s);
    QCOMPARE(runs, 1001);
    // With fire: runs now, the window only blocks.
    QCOMPARE(t.call(
                 FunctionTag::updateDelay, [&] { runs = -1; }, 1s, true),
             false);
    QCOMPARE(runs, -1);
    QCOMPARE(t.call(
                 FunctionTag::updateDelay, [&] { runs = -2; }, 1s, true),
             true);
    scope.clock.advance(1s);
    QCOMPARE(runs, -1);
    QVERIFY(!t.isOpen(FunctionTag::updateDelay));
}

void TimingTest::retryBounds() {
    int runs = 0;
    std::optional<int> out;
    QString error;
    start(retry<int>([&]() -> QCoro::Task<int> { co_return ++runs; }, [](const int &) { return true; }), out,
          &error);
    QCOMPARE(runs, 3);
    QVERIFY(!out);
    QCOMPARE(error, QStringLiteral("retry error"));

    runs = 0;
    start(retry<int>([&]() -> QCoro::Task<int> { co_return ++runs; }, [](const int &r) { return r < 2; }),
          out);
    QCOMPARE(out, std::optional<int>(2));
    QCOMPARE(runs, 2);

    runs = 0;
    error.clear();
    out.reset();
    start(retry<int>(
              [&]() -> QCoro::Task<int> {
                  ++runs;
                  throw std::runtime_error("boom");
                  co_return 0;
              },
              [](const int &) { return true; }),
          out, &error);
    QCOMPARE(runs, 1);
    QCOMPARE(error, QStringLiteral("boom"));
}

void TimingTest::sleepAndTimeout() {
    test::ManualClockScope scope;
    auto slow = [](std::chrono::milliseconds d, int v) -> QCoro::Task<int> {
        co_await sleepFor(d);
        co_return v;
    };
    std::optional<std::optional<int>> fast, late;
    start(withTimeout(slow(1s, 1), 2s), fast);
    start(withTimeout(slow(3s, 2), 2s), late);
    scope.clock.advance(1s);
    QCOMPARE(fast, std::optional<std::optional<int>>(std::optional<int>(1)));
    QVERIFY(!late);
    scope.clock.advance(1s);
    QVERIFY(late);
    QVERIFY(!late->has_value());
    scope.clock.advance(5s); // the late answer is dropped without harm
    QCOMPARE(scope.clock.pending(), 0);

    // A task that is already done never waits.
    std::optional<std::optional<int>> ready;
    start(withTimeout([]() -> QCoro::Task<int> { co_return 5; }(), 1s), ready);
    QCOMPARE(ready, std::optional<std::optional<int>>(std::optional<int>(5)));

    // A void task gives whether it finished in time.
    std::optional<bool> voidDone;
    start(withTimeout([]() -> QCoro::Task<> { co_await sleepFor(10ms); }(), 20ms), voidDone);
    scope.clock.advance(10ms);
    QCOMPARE(voidDone, std::optional<bool>(true));
}

void TimingTest::cancelledSleepEndsEarly() {
    test::ManualClockScope scope;
    auto napping = [](CancelToken wake, int v) -> QCoro::Task<int> {
        co_await sleepFor(10s, std::move(wake));
        co_return v;
    };
    // Cancelling resumes the sleeper at once, inside the call, and drops its timer.
    CancelToken wake;
    std::optional<int> woken;
    start(napping(wake, 1), woken);
    scope.clock.advance(1s);
    QVERIFY(!woken);
    wake.cancel();
    QCOMPARE(woken, std::optional<int>(1));
    QCOMPARE(scope.clock.pending(), 0);

    // Without a cancellation it is the plain sleep; a later cancel is harmless.
    CancelToken unused;
    std::optional<int> slept;
    start(napping(unused, 2), slept);
    scope.clock.advance(9s);
    QVERIFY(!slept);
    scope.clock.advance(1s);
    QCOMPARE(slept, std::optional<int>(2));
    unused.cancel();

    // Already cancelled: no wait at all.
    std::optional<int> never;
    start(napping(wake, 3), never);
    QCOMPARE(never, std::optional<int>(3));
    QCOMPARE(scope.clock.pending(), 0);

    // A sleep of an owner's coroutine ends with the owner's life: left
    // waiting, the coroutine (and all that awaits it) would stay allocated
    // after the owner's end. It resumes inside the end, seeing the owner gone.
    auto owned = [](Lifetime::Watch life) -> QCoro::Task<int> {
        co_await sleepFor(1h, life);
        co_return life.gone() ? -1 : 1;
    };
    std::optional<int> ownerEnded, ownerStayed;
    {
        auto owner = std::make_unique<Lifetime>();
        start(owned(owner->watch()), ownerEnded);
        QCOMPARE(scope.clock.pending(), 1);
        owner->end();
        QCOMPARE(ownerEnded, std::optional<int>(-1));
        QCOMPARE(scope.clock.pending(), 0);
        // The destructor ends a life that was not ended before.
        Lifetime other;
        start(owned(other.watch()), ownerStayed);
        scope.clock.advance(1h);
        QCOMPARE(ownerStayed, std::optional<int>(1));
        std::optional<int> destroyed;
        {
            Lifetime shortLived;
            start(owned(shortLived.watch()), destroyed);
        }
        QCOMPARE(destroyed, std::optional<int>(-1));
    }
    QCOMPARE(scope.clock.pending(), 0);
}

void TimingTest::timeoutPassesErrorsAndLateAnswers() {
    test::ManualClockScope scope;
    std::optional<std::optional<int>> out;
    QString error;
    start(withTimeout(
              []() -> QCoro::Task<int> {
                  co_await sleepFor(10ms);
                  throw std::runtime_error("core gone");
              }(),
              1s),
          out, &error);
    scope.clock.advance(10ms);
    QCOMPARE(error, QStringLiteral("core gone"));
    // A failure after the deadline is as ignored as a late answer.
    error.clear();
    out.reset();
    start(withTimeout(
              []() -> QCoro::Task<int> {
                  co_await sleepFor(2s);
                  throw std::runtime_error("too late");
              }(),
              1s),
          out, &error);
    scope.clock.advance(3s);
    QVERIFY(out && !out->has_value());
    QVERIFY(error.isEmpty());
}

void TimingTest::realClockFires() {
    // One real-time check that the production clock drives the event loop.
    std::optional<std::optional<int>> out;
    start(withTimeout(
              []() -> QCoro::Task<int> {
                  co_await sleepFor(20ms);
                  co_return 3;
              }(),
              5s),
          out);
    QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 5000);
    QCOMPARE(*out, std::optional<int>(3));
    bool cancelledRan = false;
    {
        TimerHandle h = appClock().schedule(10ms, [&] { cancelledRan = true; });
    }
    // A later timer on the same clock proves the cancelled one's time has passed.
    bool laterRan = false;
    TimerHandle later = appClock().schedule(20ms, [&] { laterRan = true; });
    QTRY_VERIFY_WITH_TIMEOUT(laterRan, 5000);
    QVERIFY(!cancelledRan);
}

void TimingTest::fixedList() {
    FixedList<int> list(3);
    for (int i = 1; i <= 4; ++i)
        list.add(i);
    QCOMPARE(list.list(), (std::vector<int>{2, 3, 4}));
    FixedList<int> built(3, {1, 2, 3, 4, 5});
    QCOMPARE(built.list(), (std::vector<int>{3, 4, 5}));
    QCOMPARE(built[0], 3);
    // copyWith shares storage; list() is an independent copy.
    auto shared = built.copyWith();
    const auto snapshot = built.list();
    shared.add(6);
    QCOMPARE(built.list(), (std::vector<int>{4, 5, 6}));
    QCOMPARE(snapshot, (std::vector<int>{3, 4, 5}));
    QVERIFY(shared == built);
    FixedList<int> unbounded(0);
    for (int i = 0; i < 2000; ++i)
        unbounded.add(i);
    QCOMPARE(unbounded.size(), std::size_t(2000));
}

void TimingTest::completer() {
    Completer<int> c;
    std::optional<int> a, b;
    auto wait = [](Completer<int> c) -> QCoro::Task<int> { co_return co_await c; };
    start(wait(c), a);
    start(wait(c), b);
    QVERIFY(!a && !b);
    QVERIFY(c.complete(7));
    QVERIFY(!c.complete(8)); // a late or repeated answer is harmless
    QCOMPARE(a, std::optional<int>(7));
    QCOMPARE(b, std::optional<int>(7));

    // Completed at once, but the waiters resume on a later turn of the event
    // loop, not inside the call that completed it.
    Completer<int> later;
    std::optional<int> c1, c2;
    start(wait(later), c1);
    QVERIFY(later.completeLater(5));
    QVERIFY(later.isCompleted());
    QVERIFY(!later.completeLater(6));
    QVERIFY(!c1);
    start(wait(later), c2); // a new waiter does not wait
    QCOMPARE(c2, std::optional<int>(5));
    QTRY_COMPARE(c1, std::optional<int>(5));
}

void TimingTest::detachedAndAwaited() {
    test::DiagnosticSink sink;
    Completer<bool> gate;
    auto failing = [](Completer<bool> g) -> QCoro::Task<> {
        co_await g;
        throw StateError(QStringLiteral("refused"));
    };
    auto fine = [](Completer<bool> g) -> QCoro::Task<int> {
        co_await g;
        co_return 1;
    };
    detach(failing(gate), QStringLiteral("Background step failed"));
    detach(fine(gate), QStringLiteral("Never told"));
    QVERIFY(sink.events.empty());
    gate.complete(true);
    // An exception that escapes detached work escaped every handler: it is
    // reported as a crash, like any other uncaught error, with the stack it
    // was thrown with.
    QCOMPARE(sink.events.size(), std::size_t(1));
    const ErrorLogEvent &crash = sink.events[0];
    QCOMPARE(crash.title, QStringLiteral("Unhandled application error"));
    QCOMPARE(crash.type, ErrorLogType::crash);
    QCOMPARE(crash.level, LogLevel::error);
    const QStringList lines = crash.content.split(u'\n');
    QVERIFY(lines.contains(QStringLiteral("exception_type=StateError")));
    QVERIFY(lines.contains(QStringLiteral("stack_origin=throw_stack")));
    QVERIFY2(crash.metadata.value(QStringLiteral("error_source")).contains(QLatin1String("timing_test.cpp")),
             qPrintable(crash.content));

    // A detached task with a value reports the same way; one that is not
    // an AppException carries the stack of the report, marked as such.
    auto failingValue = [](Completer<bool> g) -> QCoro::Task<int> {
        co_await g;
        throw std::runtime_error("no value");
    };
    Completer<bool> second;
    detach(failingValue(second), QStringLiteral("Value step failed"));
    second.complete(true);
    QCOMPARE(sink.events.size(), std::size_t(2));
    QCOMPARE(sink.events[1].title, QStringLiteral("Unhandled application error"));
    QCOMPARE(sink.events[1].type, ErrorLogType::crash);
    QVERIFY(sink.events[1].content.split(u'\n').contains(QStringLiteral("stack_origin=log_callsite")));

    // A coroutine that never ends fails `await` after the watchdog's real
    // time, with its own error; ending it later is harmless.
    Completer<int> never;
    auto wait = [](Completer<int> c) -> QCoro::Task<int> { co_return co_await c; };
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY_THROWS_EXCEPTION(test::AwaitTimeout, test::await(wait(never), std::chrono::milliseconds(200)));
    QVERIFY(elapsed.elapsed() >= 200);
    never.complete(1);
    QCOMPARE(test::await(wait(never)), 1);
}
