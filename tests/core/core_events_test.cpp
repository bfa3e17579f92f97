/*
 * Checks when events reach listeners and which of them also become diagnostic reports. The tests
 * queue events on a CoreEventManager of their own, and nothing arrives until the Qt event loop
 * runs, which the QTRY_COMPARE waits make happen. A Recorder flattens callbacks of different kinds
 * into one string list, so a single comparison covers both content and order. DiagnosticSink
 * collects the reports and is read without waiting, so those checks have to follow a wait on the
 * Recorder.
 */
#include "core_tests.h"
#include "support/diagnostic_sink.h"

#include "core/core_event_manager.h"

#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {

class Recorder : public CoreEventListener {
public:
    void onLog(const Log &l) override { seen << QStringLiteral("log:") + l.payload; }
    void onDelay(const Delay &d) override {
        // A delay without a value is written as 0, so the text cannot tell it from a measured 0.
        seen << QStringLiteral("delay:%1=%2").arg(d.name).arg(d.value.value_or(0));
    }
    void onRequest(const TrackerInfo &t) override { seen << QStringLiteral("request:") + t.id; }
    void onLoaded(const QString &name) override { seen << QStringLiteral("loaded:") + name; }
    void onCrash(const CoreCrash &crash) override {
        QString entry = QStringLiteral("crash:") + crash.message;
        // The slash part appears only when the crash carries an ending: a plain crash event gives
        // "crash:socket done", a process exit "crash:socket done/exited".
        if (crash.ending) entry += u'/' + enumWireText(crash.ending->reason);
        if (crash.restartExpected) entry += QStringLiteral(" (expected)");
        seen << entry;
        // Runs after the entry is stored, so a hook that changes the listener list cannot lose
        // this listener's own record.
        if (onCrashHook) onCrashHook();
    }
    QStringList seen;
    std::function<void()> onCrashHook;
};

CoreEvent coreEvent(CoreEventType type, Json data) {
    return CoreEvent{type, std::move(data)};
}

Json logLine(const char *level, const char *payload) {
    return Json{{"LogLevel", level}, {"Payload", payload}};
}

} // namespace

void CoreEventsTest::deliveredLaterInOrder() {
    CoreEventManager events;
    Recorder r;
    events.addListener(&r);
    events.sendEvent(coreEvent(CoreEventType::loaded, "first"));
    events.sendEvent(coreEvent(CoreEventType::delay, Json{{"name", "n1"}, {"url", "u"}, {"value", 42}}));
    QVERIFY(r.seen.isEmpty()); // never inside sendEvent
    QTRY_COMPARE(r.seen, (QStringList{"loaded:first", "delay:n1=42"}));
    // A listener added twice hears twice; removing it once leaves one.
    events.addListener(&r);
    events.sendEvent(coreEvent(CoreEventType::loaded, "p"));
    // Two entries are there already and the doubled listener adds two, giving 4; after one removal
    // the next event adds one, giving 5.
    QTRY_COMPARE(r.seen.size(), 4);
    events.removeListener(&r);
    events.sendEvent(coreEvent(CoreEventType::loaded, "q"));
    QTRY_COMPARE(r.seen.size(), 5);
    QCOMPARE(r.seen.last(), QStringLiteral("loaded:q"));
}

void CoreEventsTest::logLinesReportedByLevel() {
    CoreEventManager events;
    Recorder r;
    events.addListener(&r);
    DiagnosticSink sink;
    events.sendEvent(coreEvent(CoreEventType::log, logLine("info", "hello")));
    events.sendEvent(coreEvent(CoreEventType::log, logLine("warning", "just saying")));
    Json error = logLine("error", "dial tcp 1.2.3.4:443: connection refused");
    // The number 7 sits between two text items to show that it is skipped without cutting the list
    // short.
    error["Origin"] = Json::array({"core/dialer.Dial(dialer.go:10)", 7, "core/tunnel.handle(tunnel.go:7)"});
    events.sendEvent(coreEvent(CoreEventType::log, error));
    // Listeners hear all three lines whatever their level, while only the error becomes a report.
    QTRY_COMPARE(r.seen.size(), 3);
    QCOMPARE(sink.events.size(), std::size_t(1));
    // Refers to an element inside the sink, so it is valid only until the sink is cleared below.
    const ErrorLogEvent &e = sink.events[0];
    QCOMPARE(e.title, QStringLiteral("Core error"));
    QCOMPARE(e.level, LogLevel::error);
    const QStringList lines = e.content.split(u'\n');
    QVERIFY(lines.contains(QStringLiteral("diagnostic=core_diag_v1")));
    QVERIFY(lines.contains(QStringLiteral("core_level=error")));
    // Only the text items of "Origin" become the native frames, in order.
    const qsizetype native = lines.indexOf(QStringLiteral("native_stack:"));
    // indexOf gives -1 when the heading is absent, and mid() would then start at the first line.
    QVERIFY(native > 0);
    QCOMPARE(lines.mid(native + 1, 2),
             (QStringList{"core/dialer.Dial(dialer.go:10)", "core/tunnel.handle(tunnel.go:7)"}));
    QVERIFY(lines.contains(QStringLiteral("stack_origin=native_log_callsite")));

    // A warning that reads as a core failure is reported at its own level.
    sink.events.clear();
    // A failed dial is the user's traffic; a failed configuration parse is the core's failure.
    events.sendEvent(
        coreEvent(CoreEventType::log, logLine("warning", "dial tcp 1.2.3.4:443: connection refused")));
    events.sendEvent(coreEvent(CoreEventType::log, logLine("warning", "parse config failed: yaml: line 3")));
    // The Recorder was not cleared, so the two new warnings bring 3 to 5; just the parse failure
    // adds a report.
    QTRY_COMPARE(r.seen.size(), 5);
    QCOMPARE(sink.events.size(), std::size_t(1));
    QCOMPARE(sink.events[0].title, QStringLiteral("Core warning"));
    QVERIFY(
        sink.events[0].content.split(u'\n').contains(QStringLiteral("error_code=CORE_CONFIG_PARSE_FAILED")));
    QCOMPARE(sink.events[0].level, LogLevel::warning);
    QVERIFY(sink.events[0].content.split(u'\n').contains(QStringLiteral("core_level=warning")));
}

void CoreEventsTest::expectedRestartSilencesCrashesUntilItEnds() {
    CoreEventManager events;
    Recorder r;
    events.addListener(&r);
    DiagnosticSink sink;
    {
        RestartExpectation restart = events.expectRestart();
        QVERIFY(events.restartExpected());
        events.sendEvent(coreEvent(CoreEventType::crash, "socket done"));
        // An ending has no message of its own here; the entry expected below repeats the text of
        // the preceding crash event.
        events.sendEnding(CoreEnding::exitedWithCode(1, false));
        // Moving the token keeps the one restart.
        RestartExpectation moved = std::move(restart);
        // The moved-from token no longer holds the restart, so the destruction of both tokens at
        // the end of the block ends it once.
        QVERIFY(!restart.isHeld() && moved.isHeld());
        QVERIFY(events.restartExpected());
    } // the restart ends here, whatever its outcome
    // The event loop has not run since the two sends, so both are still queued at this point.
    // Whether a crash was expected must therefore be fixed when it is sent, not when it is
    // delivered.
    QVERIFY(!events.restartExpected());
    // Sent while the restart ran, handed out after it ended: still expected.
    QTRY_COMPARE(r.seen,
                 (QStringList{"crash:socket done (expected)", "crash:socket done/exited (expected)"}));
    QCOMPARE(countTitle(sink.events, QStringLiteral("Core process crashed")), 0);

    // After it, every real end is reported, however many come.
    events.sendEnding(CoreEnding::exitedWithSignal(9, true));
    events.sendEnding(CoreEnding::streamEnded());
    QTRY_COMPARE(r.seen.size(), 4);
    QCOMPARE(countTitle(sink.events, QStringLiteral("Core process crashed")), 2);
    // Nothing was reported during the restart, so index 0 is the exit by signal 9, the first of
    // the two later endings.
    QCOMPARE(sink.events[0].type, ErrorLogType::crash);
    const QStringList facts = sink.events[0].content.split(u'\n');
    QVERIFY(facts.contains(QStringLiteral("ending=exited")));
    QVERIFY(facts.contains(QStringLiteral("signal=9")));
    QVERIFY(facts.contains(QStringLiteral("error_code=CORE_IPC_DISCONNECTED")));

    // Ends we caused are never crashes, restart or not.
    events.sendEnding(CoreEnding::shutdownByUs(false));
    events.sendEnding(CoreEnding::replaced());
    QTRY_COMPARE(r.seen.size(), 6);
    // Listeners still hear these endings, and skipping the four earlier entries leaves just the
    // new pair; the report count stays at 2.
    QCOMPARE(r.seen.mid(4), (QStringList{"crash:socket done/shutdownByUs", "crash:socket done/replaced"}));
    QCOMPARE(countTitle(sink.events, QStringLiteral("Core process crashed")), 2);

    // Two restarts at once: expected until both ended.
    auto one = events.expectRestart();
    auto two = events.expectRestart();
    one.release();
    // Releasing a token again must not count: if it did, two restarts minus two releases would
    // leave none while the second token is still held.
    one.release();
    QVERIFY(events.restartExpected());
    // Assigning an empty token over a held one ends the held restart, just as release() does.
    two = RestartExpectation();
    QVERIFY(!events.restartExpected());
}

void CoreEventsTest::malformedEventsDoNotStopTheQueue() {
    CoreEventManager events;
    Recorder r;
    events.addListener(&r);
    DiagnosticSink sink;
    auto restart = events.expectRestart();
    // Three payloads of the wrong shape follow: an object where crash wants text, text where log
    // wants an object, and a request with nothing but an id.
    events.sendEvent(coreEvent(CoreEventType::crash, Json{{"not", "text"}}));
    events.sendEvent(coreEvent(CoreEventType::log, "not an object"));
    events.sendEvent(coreEvent(CoreEventType::request, Json{{"id", "c1"}}));
    events.sendEvent(coreEvent(CoreEventType::loaded, "after"));
    // The valid event was queued last, so its arrival shows that the three before it were already
    // dealt with, each leaving one failure report and no callback.
    QTRY_COMPARE(r.seen, QStringList{QStringLiteral("loaded:after")});
    QCOMPARE(countTitle(sink.events, QStringLiteral("Core event handling failed")), 3);
    // A malformed crash leaves nothing behind: the restart ends on its own.
    QVERIFY(events.restartExpected());
    restart.release();
    QVERIFY(!events.restartExpected());
}

void CoreEventsTest::listenerRemovedMeanwhileHearsNothing() {
    CoreEventManager events;
    Recorder first, second;
    // Removes the second listener from within the first one's callback, while the same crash is
    // still being handed out.
    first.onCrashHook = [&] { events.removeListener(&second); };
    // Order matters: were the second listener added first, it would hear the crash before the hook
    // could remove it.
    events.addListener(&first);
    events.addListener(&second);
    DiagnosticSink sink;
    // Keeps the crash from being reported, so the empty sink at the end also shows that the
    // removal during delivery raised no handling failure.
    auto restart = events.expectRestart();
    events.sendEvent(coreEvent(CoreEventType::crash, "socket done"));
    QTRY_COMPARE(first.seen.size(), 1);
    QVERIFY(second.seen.isEmpty());
    QVERIFY(sink.events.empty());
}
