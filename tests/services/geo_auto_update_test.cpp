#include "service_facilities_tests.h"

#include "core/core_controller.h"
#include "services/geo_auto_update_service.h"
#include "support/diagnostic_sink.h"
#include "support/drain.h"
#include "support/launch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace mv;
using namespace mv::test;
using namespace std::chrono_literals;

namespace {

// Type names in the order a full run must ask for them; an interrupted run leaves only the first
// part of this list.
const QStringList kOrder = {QStringLiteral("MMDB"), QStringLiteral("ASN"), QStringLiteral("GEOIP"),
                            QStringLiteral("GEOSITE")};

/// The service over recorded operations: calls are kept, may fail per type,
/// and may be held until released.
struct GeoRig {
    // The operations capture `this` and use the other fields, so `service` is declared last: it is
    // built after them and destroyed before them.
    GeoRig() : service(operations()) {}

    GeoAutoUpdateService::Operations operations() {
        GeoAutoUpdateService::Operations ops;
        ops.updateGeoData = [this](UpdateGeoDataParams p) { return call(this, std::move(p)); };
        ops.readLastAttempt = [this]() -> std::optional<qint64> {
            if (readFails) throw StateError(QStringLiteral("unreadable"));
            return stored;
        };
        ops.writeLastAttempt = [this](qint64 ms) { stored = ms; };
        return ops;
    }
    // A static coroutine taking the rig as a parameter keeps the pointer in its own frame across
    // the wait. The call and the service's file lists are recorded before the gate, so a test can
    // inspect them while the call is held. A type without an entry in `failures` returns an empty
    // string, which stands for success.
    static QCoro::Task<QString> call(GeoRig *rig, UpdateGeoDataParams params) {
        rig->calls << params.geoType;
        rig->files << params.geoName;
        rig->pendingSeen = rig->service.pendingFiles();
        rig->updatingSeen = rig->service.updatingFiles();
        if (rig->hold) {
            auto gate = std::make_shared<Completer<bool>>();
            rig->gates.push_back(gate);
            co_await *gate;
        }
        co_return rig->failures.value(params.geoType);
    }
    // Clearing `hold` first lets the remaining calls of the resumed run pass straight through. The
    // gates are moved out before completion, so a resumed call cannot change the list being
    // walked.
    void releaseAll() {
        hold = false;
        auto open = std::move(gates);
        gates.clear();
        for (auto &g : open)
            g->complete(true);
    }
    qint64 nowMs() const { return appClock().nowMicros() / 1000; }

    ManualClockScope clock;
    QStringList calls;
    QStringList files;
    QStringList pendingSeen;
    QStringList updatingSeen;
    QMap<QString, QString> failures;
    // Empty means that no run has been recorded yet.
    std::optional<qint64> stored;
    bool readFails = false;
    bool hold = false;
    std::vector<std::shared_ptr<Completer<bool>>> gates;
    GeoAutoUpdateService service;
};

} // namespace

void GeoAutoUpdateTest::drivesTheStandInCoreInOrder() {
    ManualClockScope clock;
    QTemporaryDir dir;
    const QString run = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString transcript = dir.filePath(QStringLiteral("transcript.log"));
    // Set before the service exists, because a process receives its copy of the environment when
    // it is launched.
    qputenv("TESSARA_CORE_TRANSCRIPT", QFile::encodeName(transcript));
    qunsetenv("TESSARA_CORE_FAULTS");
    CoreEventManager events;
    AppPath paths(dir.filePath(QStringLiteral("home")));
    auto service = std::make_unique<CoreService>(CoreService::Options{
        run + QStringLiteral("/TessaraSocket_1.sock"), QStringLiteral(TESSARA_CORE_PATH), &events});
    auto controller = std::make_unique<CoreController>(*service, paths);
    auto started = launch(controller->preload());
    QVERIFY(QTest::qWaitFor([&] { return started.done(); }, 10000));
    auto init = launch(controller->init(1));
    QVERIFY(QTest::qWaitFor([&] { return init.done(); }, 10000));
    QVERIFY2(init.get(), qPrintable(init.errorMessage()));

    Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
    {
        // The inner block ends the service's life before the controller it works through is reset.
        GeoAutoUpdateService geo(geoAutoUpdateOperations(*controller, prefs));
        QSignalSpy changes(&geo, &GeoAutoUpdateService::filesChanged);
        // The manual clock is never advanced in this test, so the stored time must equal this
        // value exactly, however long the real waits take.
        const qint64 startMs = clock.clock.nowMicros() / 1000;
        awaitVoid(geo.configure(true, true, false));

        // One request at a time, in the fixed order, each naming its file.
        QStringList asked;
        QFile file(transcript);
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const QByteArray &entry : file.readAll().split('\n')) {
            if (!entry.contains("updateGeoData")) continue;
            // Both names must match, since the type name GEOIP also occurs in the file name
            // GEOIP.metadb, which belongs to MMDB.
            for (const GeoResource &r : GeoAutoUpdateService::kResources)
                if (entry.contains(r.fileName.toUtf8()) && entry.contains(r.typeName.toUtf8()))
                    asked << r.typeName;
        }
        QCOMPARE(asked, kOrder);
        // Each database was marked fresh by the core; the run's start is stored.
        for (const GeoResource &r : GeoAutoUpdateService::kResources)
            QVERIFY(QFile::exists(paths.homeDirPath() + u'/' + r.fileName));
        QCOMPARE(prefs.store()->getInt(GeoAutoUpdateService::kLastAttemptKey),
                 std::optional<qint64>(startMs));
        QVERIFY(geo.pendingFiles().isEmpty() && geo.updatingFiles().isEmpty());
        QCOMPARE(changes.count(), 2 + 2 * 4); // pending on and off, each file on and off
        QVERIFY(geo.hasScheduledCheck());
    }
    // The controller was built on a reference to the service, so it goes first.
    controller.reset();
    service.reset();
    qunsetenv("TESSARA_CORE_TRANSCRIPT");
}

void GeoAutoUpdateTest::dueness_data() {
    // `storedOffsetMs` is relative to the rig's clock, and `waitMs` is the expected delay before
    // the first run, with 0 meaning at once.
    QTest::addColumn<bool>("hasStored");
    QTest::addColumn<qint64>("storedOffsetMs");
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<qint64>("waitMs");
    const qint64 hour = 3600 * 1000;
    QTest::newRow("never ran") << false << qint64(0) << false << qint64(0);
    QTest::newRow("23 hours ago: in an hour") << true << -23 * hour << false << hour;
    QTest::newRow("a day ago") << true << -24 * hour << false << qint64(0);
    // One second of the day has passed, leaving 86,400,000 - 1,000 = 86,399,000 ms.
    QTest::newRow("a second ago: in a day") << true << qint64(-1000) << false << 24 * hour - 1000;
    QTest::newRow("a year ahead counts as due") << true << 365 * 24 * hour << false << qint64(0);
    QTest::newRow("unreadable time counts as none") << true << -hour << true << qint64(0);
}

void GeoAutoUpdateTest::dueness() {
    QFETCH(bool, hasStored);
    QFETCH(qint64, storedOffsetMs);
    QFETCH(bool, readFails);
    QFETCH(qint64, waitMs);
    GeoRig rig;
    if (hasStored) rig.stored = rig.nowMs() + storedOffsetMs;
    rig.readFails = readFails;
    // In place before configure(), so that a failed read of the stored time is caught.
    DiagnosticSink sink;
    const qint64 firstCheck = rig.nowMs();
    awaitVoid(rig.service.configure(true, true));
    if (waitMs > 0) {
        QVERIFY(rig.calls.isEmpty());
        QVERIFY(rig.service.hasScheduledCheck());
        // Stops one millisecond short of the due time to show that the run does not come early.
        rig.clock.clock.advance(std::chrono::milliseconds(waitMs - 1));
        QVERIFY(rig.calls.isEmpty());
        rig.clock.clock.advance(1ms);
        // Advancing the clock only triggers the run. The time is stored once the databases have
        // been asked for, so waiting for it also waits for the calls compared below.
        QVERIFY(QTest::qWaitFor([&] { return rig.stored == rig.nowMs(); }, 5000));
    }
    QCOMPARE(rig.calls, kOrder);
    QCOMPARE(rig.files, (QStringList{QStringLiteral("GEOIP.metadb"), QStringLiteral("ASN.mmdb"),
                                     QStringLiteral("GEOIP.dat"), QStringLiteral("GEOSITE.dat")}));
    // The stored value is the time of the run itself: for the 23-hour row, the first check plus
    // 3,600,000 ms.
    QCOMPARE(rig.stored, std::optional<qint64>(firstCheck + waitMs));
    bool readLogged = false;
    for (const auto &e : sink.events)
        readLogged = readLogged || e.title.contains(QStringLiteral("Read Geo update timestamp failed"));
    QCOMPARE(readLogged, readFails);

    // The next run is a day later, not before.
    rig.clock.clock.advance(24h - 1ms);
    QCOMPARE(rig.calls.size(), 4);
    rig.clock.clock.advance(1ms);
    // Eight calls are two full runs of four.
    QVERIFY(QTest::qWaitFor([&] { return rig.calls.size() == 8; }, 5000));
}

void GeoAutoUpdateTest::failedDatabaseIsReportedAndTheRunGoesOn() {
    GeoRig rig;
    rig.failures[QStringLiteral("ASN")] = QStringLiteral("context deadline exceeded");
    DiagnosticSink sink;
    awaitVoid(rig.service.configure(true, true));
    QCOMPARE(rig.calls, kOrder);
    // A run with a failed database still counts as an attempt and stores its time.
    QCOMPARE(rig.stored, std::optional<qint64>(rig.nowMs()));
    int reports = 0;
    for (const auto &e : sink.events) {
        // Other diagnostics may reach the sink, so only the update failures are counted.
        if (!e.title.contains(QStringLiteral("Automatic Geo update failed"))) continue;
        ++reports;
        QVERIFY2(e.title.contains(QStringLiteral("[ASN]")), qPrintable(e.title));
        QCOMPARE(e.metadata.value(QStringLiteral("error_code")), QStringLiteral("APP_GEO_ASN_UPDATE_FAILED"));
        QVERIFY2(e.content.contains(QStringLiteral("geo_resource=ASN")), qPrintable(e.content));
    }
    QCOMPARE(reports, 1);
}

void GeoAutoUpdateTest::switchingOffInterruptsBetweenDatabases() {
    GeoRig rig;
    rig.hold = true;
    // Started without waiting for its end, because the first database call stays held at its gate.
    auto first = start(ended(rig.service.configure(true, true)));
    QVERIFY(QTest::qWaitFor([&] { return rig.gates.size() == 1; }, 5000));
    QCOMPARE(rig.service.pendingFiles().size(), 4);
    QCOMPARE(rig.service.updatingFiles(), QStringList{QStringLiteral("GEOIP.metadb")});
    // This returns while the first call is still held, so switching off does not wait for the
    // update in progress.
    awaitVoid(rig.service.configure(true, false));
    rig.releaseAll();
    QVERIFY(finish(5000, first));
    // The held call is allowed to finish, but the run then stops before ASN and stores no time.
    QCOMPARE(rig.calls, QStringList{QStringLiteral("MMDB")});
    QVERIFY(!rig.stored);
    QVERIFY(!rig.service.hasScheduledCheck());
    QVERIFY(rig.service.pendingFiles().isEmpty() && rig.service.updatingFiles().isEmpty());

    awaitVoid(rig.service.configure(true, true)); // starts again from the first database
    // One call from the interrupted run plus four from the new one. With nothing stored, the new
    // run was due at once.
    QCOMPARE(rig.calls, QStringList{QStringLiteral("MMDB")} + kOrder);
    QVERIFY(rig.stored);
}

void GeoAutoUpdateTest::concurrentConfigureJoinsOneRun() {
    GeoRig rig;
    rig.hold = true;
    auto a = start(ended(rig.service.configure(true, true)));
    auto b = start(ended(rig.service.configure(true, true)));
    auto c = start(ended(rig.service.checkIfDue()));
    // Three callers but a single gate: the later two wait for the run already in progress instead
    // of starting their own.
    QVERIFY(QTest::qWaitFor([&] { return rig.gates.size() == 1; }, 5000));
    QVERIFY(!a->done && !b->done && !c->done);
    rig.releaseAll();
    QVERIFY(finish(5000, a, b, c));
    // Four calls in all, not twelve.
    QCOMPARE(rig.calls, kOrder);
}

void GeoAutoUpdateTest::pauseThenConfigureReevaluates() {
    GeoRig rig;
    awaitVoid(rig.service.configure(true, true));
    QCOMPARE(rig.calls.size(), 4);
    rig.clock.clock.advance(23h);
    rig.service.pause();
    QVERIFY(!rig.service.coreReady());
    QVERIFY(!rig.service.hasScheduledCheck());
    // Now 25 hours have passed since the run, so the check planned for hour 24 would have fired
    // had pausing not cancelled it.
    rig.clock.clock.advance(2h);
    // Lets queued work run first, so that a run started by mistake would show in the count.
    drainPendingWork();
    QCOMPARE(rig.calls.size(), 4); // nothing ran while paused
    // The stored time is 25 hours old, so configuring again runs all four databases immediately.
    awaitVoid(rig.service.configure(true, true));
    QCOMPARE(rig.calls.size(), 8);
    // Not ready or switched off: nothing runs and nothing is scheduled.
    GeoRig idle;
    // This rig has no stored time and would be due at once, so only the two flags hold it back.
    awaitVoid(idle.service.configure(false, true));
    awaitVoid(idle.service.configure(true, false));
    QVERIFY(idle.calls.isEmpty() && !idle.service.hasScheduledCheck());
}
