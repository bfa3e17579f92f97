/*
 * Runs application startup against stored preferences and real files, then checks what it left
 * behind. A test builds a TestContext, seeds the preference store or the profiles folder, runs
 * initApp or the whole startApplication, and reads back the global state, the stored document, the
 * files and the reported events. Where a time limit matters, a ManualClockScope is in place before
 * the start is launched as a pending coroutine, so the test can move the clock while startup
 * waits. The DiagnosticSink has to exist before the run whose reports it collects.
 */
#include "state_tests.h"

#include "common/app_exception.h"
#include "common/app_path.h"
#include "common/json.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/atomic_file.h"
#include "platform/coro.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "state/global_state.h"
#include "state/startup.h"
#include "support/await.h"
#include "support/diagnostic_sink.h"
#include "support/launch.h"
#include "support/manual_clock.h"
#include "support/test_context.h"
#include "views/root/app_start.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <sys/stat.h>

namespace mv::test {

using namespace std::chrono_literals;

namespace {

// Keeps the order of the events, so a test can compare the whole list; on a mismatch the
// comparison also shows which titles differ, which a bare count would not.
QStringList titles(const DiagnosticSink &sink) {
    QStringList out;
    for (const ErrorLogEvent &e : sink.events)
        out << e.title;
    return out;
}

// Creates the parent folders first, so a nested path such as providers/p2/proxies/abc needs no
// preparation. An existing file is truncated, and the bytes are flushed when f goes out of scope,
// before the caller starts the application. QVERIFY returns from this helper only: the test is
// marked as failed but its body goes on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The marker text tells a file that is gone from one that is there but empty, which a plain empty
// result could not.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The selection is not checked against the ids, so a test can store one that names no profile;
// nullopt stores no selection.
Config configWith(const QStringList &ids, std::optional<QString> current) {
    Config c;
    for (const QString &id : ids) {
        Profile p = Profile::normal();
        p.id = id;
        c.profiles.push_back(p);
    }
    c.currentProfileId = current;
    return c;
}

// Waits for the save to finish, so the start that follows reads this configuration and not an
// earlier state of the store.
void store(const Config &config) {
    QVERIFY(await(preferences().saveConfig(config)));
}

// Returns the raw text, not a parsed Config, so a test can tell whether the document changed at
// all. A missing key reads as an empty string.
QString storedDocument() {
    return preferences().store()->getString(kConfigKey).value_or(QString());
}

// The options are taken by value because a coroutine keeps its parameters in its own frame: the
// hooks stay alive while the start is suspended, whatever the caller does with its copy.
QCoro::Task<bool> startWhole(AppStartOptions options) {
    co_await startApplication(std::move(options));
    co_return true;
}

// Runs only the global state's part of the start, with version 0 and the given hooks, which are
// held by value for the same reason as in startWhole.
QCoro::Task<bool> startApp(StartupHooks hooks) {
    co_await globalState().initApp(0, std::move(hooks));
    co_return true;
}

} // namespace

void StartupTest::nothingStoredGivesDefaultsAndSavesNothing() {
    TestContext app;
    // A stray file must survive: without a stored configuration every file
    // would look orphaned.
    const QString stray = appPath().profilesPath() + QStringLiteral("/old.yaml");
    writeFile(stray, "proxies: []\n");
    DiagnosticSink sink;
    // 12 is an arbitrary version that differs from 0, so finding it in the app state below shows
    // it was passed on.
    await(globalState().initApp(12));
    QCOMPARE(titles(sink), QStringList());
    QVERIFY(globalState().config().profiles.empty());
    QCOMPARE(globalState().appState().version, 12);
    QCOMPARE(globalState().isPreRelease, false);
    QCOMPARE(globalState().packageInfo.packageName, QStringLiteral("com.tarvel.marovane"));
    // Running on defaults must not write them back: the store still has no document after the
    // start.
    QVERIFY(storedDocument().isEmpty());
    QVERIFY(QFile::exists(stray));
    // The language comes from the system when none is set.
    QVERIFY(!l10n().locale().isEmpty());
}

// "gone" matches neither p1 nor p2, so the selection falls back to the first profile, p1. The
// result is checked in memory and in the stored document, since a correction made only in memory
// would be repeated at each start.
void StartupTest::storedSelectionNormalisedAndSavedOnce() {
    TestContext app;
    store(configWith({QStringLiteral("p1"), QStringLiteral("p2")}, QStringLiteral("gone")));
    await(globalState().initApp(0));
    QCOMPARE(globalState().config().currentProfileId, std::optional<QString>(QStringLiteral("p1")));
    const Json saved = Json::parse(storedDocument().toStdString());
    QCOMPARE(QString::fromStdString(saved.at("currentProfileId").get<std::string>()), QStringLiteral("p1"));

    // A valid selection is not saved again.
    const QString before = storedDocument();
    // p1 is now a valid selection, so this start has nothing to correct. Comparing the whole text
    // would show a change in any field.
    await(globalState().initApp(0));
    QCOMPARE(storedDocument(), before);
}

// A port stored under the old key must end up in the configuration, both in memory and in the
// saved document, and the old key must go.
void StartupTest::legacyCoreConfigMovedOnce() {
    TestContext app;
    store(configWith({}, std::nullopt));
    preferences().store()->setString(kLegacyClashConfigKey, QStringLiteral(R"({"mixed-port": 7777})"));
    await(globalState().initApp(0));
    QCOMPARE(globalState().config().patchClashConfig.mixedPort, 7777);
    // If the old key stayed, the next start would find it again and could overwrite a port changed
    // since.
    QVERIFY(!preferences().store()->getString(kLegacyClashConfigKey));
    const Json saved = Json::parse(storedDocument().toStdString());
    QCOMPARE(saved.at("patchClashConfig").at("mixed-port").get<int>(), 7777);
    // Next start: nothing left to move, the moved value stays.
    await(globalState().initApp(0));
    QCOMPARE(globalState().config().patchClashConfig.mixedPort, 7777);
}

// The files here are those of an interrupted update plus an orphan. After a successful load,
// p1.yaml would go back to "old" and orphan.yaml would be deleted; both must wait until the list
// of profiles is known, as a failed load leaves it empty and every file would seem to belong to no
// one.
void StartupTest::unreadableConfigKeepsDefaultsAndTouchesNoFile() {
    TestContext app;
    const QString profiles = appPath().profilesPath();
    writeFile(profiles + QStringLiteral("/p1.yaml"), "new\n");
    writeFile(profiles + QStringLiteral("/p1.yaml.previous"), "old\n");
    writeFile(profiles + QStringLiteral("/p1.yaml.updating"), "");
    writeFile(profiles + QStringLiteral("/orphan.yaml"), "x\n");
    // Written straight to the store, because saveConfig takes a Config and could not produce
    // broken JSON.
    preferences().store()->setString(kConfigKey, QStringLiteral("{not json"));
    DiagnosticSink sink;
    await(globalState().initApp(0));
    QVERIFY(titles(sink).contains(QStringLiteral("Startup step \"global state\" failed")));
    QVERIFY(globalState().config().profiles.empty());
    // Neither repaired nor cleaned: the steps after a failed load do not run.
    QCOMPARE(readFile(profiles + QStringLiteral("/p1.yaml")), QByteArray("new\n"));
    QVERIFY(QFile::exists(profiles + QStringLiteral("/p1.yaml.updating")));
    QVERIFY(QFile::exists(profiles + QStringLiteral("/orphan.yaml")));
}

// Three cases in one start: p1 has its set-aside file put back, p2 keeps all it owns, including a
// staged update, and whatever belongs to neither profile is removed.
void StartupTest::interruptedUpdateRepairedAndOrphansRemoved() {
    TestContext app;
    store(configWith({QStringLiteral("p1"), QStringLiteral("p2")}, QStringLiteral("p1")));
    const QString profiles = appPath().profilesPath();
    const QString providers = profiles + QStringLiteral("/providers");
    // p1's update was interrupted after the old file was set aside.
    writeFile(profiles + QStringLiteral("/p1.yaml"), "half-written");
    writeFile(profiles + QStringLiteral("/p1.yaml.previous"), "last good\n");
    writeFile(profiles + QStringLiteral("/p1.yaml.updating"), "");
    writeFile(profiles + QStringLiteral("/p2.yaml"), "p2\n");
    // A staged file without an .updating marker is not an interrupted update. It belongs to a
    // configured profile, so the cleaning has to leave it.
    writeFile(profiles + QStringLiteral("/p2.yaml.pending"), "staged\n");
    writeFile(providers + QStringLiteral("/p2/proxies/abc"), "provider\n");
    // Not anyone's.
    writeFile(profiles + QStringLiteral("/gone.yaml"), "x\n");
    writeFile(profiles + QStringLiteral("/gone.yaml.previous"), "x\n");
    writeFile(providers + QStringLiteral("/gone/rules/r"), "x\n");
    // A name that merely contains the word is judged by its own name.
    writeFile(profiles + QStringLiteral("/providers-notes.txt"), "x\n");
    // A link to a folder outside the store: the link goes, the folder stays.
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("keep.txt")), "mine\n");
    QVERIFY(QFile::link(outside.path(), providers + QStringLiteral("/elsewhere")));

    DiagnosticSink sink;
    await(globalState().initApp(0));
    // Repair and cleaning are ordinary work of a start and report nothing.
    QCOMPARE(titles(sink), QStringList());
    QCOMPARE(readFile(profiles + QStringLiteral("/p1.yaml")), QByteArray("last good\n"));
    QVERIFY(!QFile::exists(profiles + QStringLiteral("/p1.yaml.updating")));
    QCOMPARE(readFile(profiles + QStringLiteral("/p2.yaml.pending")), QByteArray("staged\n"));
    QVERIFY(QFile::exists(providers + QStringLiteral("/p2/proxies/abc")));
    // Both checks are needed: exists() follows links, so a link whose target is missing would
    // count as gone although the link itself is still there.
    for (const char *gone : {"/gone.yaml", "/gone.yaml.previous", "/providers/gone", "/providers-notes.txt",
                             "/providers/elsewhere"})
        QVERIFY2(!QFileInfo::exists(profiles + QLatin1String(gone)) &&
                     !QFileInfo(profiles + QLatin1String(gone)).isSymLink(),
                 gone);
    // Shows that the removal took the link without descending into the folder behind it.
    QCOMPARE(readFile(outside.filePath(QStringLiteral("keep.txt"))), QByteArray("mine\n"));
}

// Startup has to tighten what already exists: folders from 0755 to 0700, files from 0644 to 0600.
// The modes are set with chmod because those of newly made files and folders depend on the umask
// of the test run.
void StartupTest::appFilesMadePrivate() {
    TestContext app;
    const QString home = appPath().homeDirPath();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QVERIFY(!cache.isEmpty());
    // As an earlier version left them: open to the group and to others.
    const QStringList folders = {home, appPath().profilesPath(), home + QStringLiteral("/cache"),
                                 home + QStringLiteral("/cache/ad_images"), cache};
    for (const QString &folder : folders) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    }
    const QString geo = QDir(home).filePath(QStringLiteral("GEOIP.dat"));
    writeFile(geo, "geo");
    QVERIFY(::chmod(QFile::encodeName(geo).constData(), 0644) == 0);
    await(globalState().initApp(0));
    // The mask drops the file type bits, so a regular file with mode 0100600 gives 0600. A failed
    // stat gives -1, which equals no expected mode.
    auto mode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    for (const QString &folder : folders)
        QVERIFY2(mode(folder) == 0700, qPrintable(folder));
    QCOMPARE(mode(geo), 0600);
    // Only the mode may change, not the content.
    QCOMPARE(readFile(geo), QByteArray("geo"));

    // Made anew, they are private from the start, parents included.
    const QString fresh = home + QStringLiteral("/cache/a/b");
    // Neither a nor a/b exists yet, so one call makes two levels. The parent is checked too, as it
    // could otherwise be left with the default mode.
    QVERIFY(ensurePrivateFolder(fresh));
    QCOMPARE(mode(home + QStringLiteral("/cache/a")), 0700);
    QCOMPARE(mode(fresh), 0700);
}

// The limit is 2000 ms: an answer at 1900 ms is used, one at 2100 ms or after an hour leaves the
// version at 0. Running out of time does not count as a failed read, so only the row that throws
// expects a report.
void StartupTest::applicationStartLimitsTheVersionRead_data() {
    QTest::addColumn<int>("answerAfterMs"); // when the system's version read answers
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("failureReports"); // "Read system version failed"
    QTest::newRow("in time") << 1900 << false << 23 << 0;
    QTest::newRow("too slow") << 2100 << false << 0 << 0;
    QTest::newRow("never") << 3600 * 1000 << false << 0 << 0;
    QTest::newRow("fails") << 10 << true << 0 << 1;
}

void StartupTest::applicationStartLimitsTheVersionRead() {
    QFETCH(int, answerAfterMs);
    QFETCH(bool, fails);
    QFETCH(int, version);
    QFETCH(int, failureReports);
    TestContext app;
    // A node chosen automatically by an earlier run.
    QVERIFY(preferences().store()->setString(kIsConnectKey, QStringLiteral("香港 01")));
    // Set up before the launch, so that both the sleep in readVersion and the limit on it run on
    // the manual clock.
    ManualClockScope time;
    AppStartOptions options;
    options.readVersion = [answerAfterMs, fails]() -> QCoro::Task<int> {
        co_await sleepFor(std::chrono::milliseconds(answerAfterMs));
        if (fails) throw StateError(QStringLiteral("no version"));
        co_return 23;
    };
    bool attached = false;
    options.attachRoot = [&] { attached = true; };
    options.afterFirstFrame = [](const std::function<void()> &) {}; // no ad warm-up here
    DiagnosticSink sink;
    // Launched, not awaited: awaiting here would block the test before it could advance the clock
    // the start is waiting for.
    auto starting = launch(startWhole(options));
    time.clock.advance(1999ms);
    // Lets continuations that are already queued run, so a root attached too early would be seen
    // by the next check.
    QCoreApplication::processEvents();
    if (answerAfterMs >= 2000) QVERIFY(!attached); // still waiting for the version, at most 2 s
    // 1999 + 1 = 2000 ms reaches the limit exactly, while the "too slow" read still has 100 ms to
    // go.
    time.clock.advance(1ms);
    QTRY_VERIFY(starting.done());
    QVERIFY(attached);
    QCOMPARE(globalState().appState().version, version);
    QCOMPARE(std::count_if(sink.events.begin(), sink.events.end(),
                           [](const ErrorLogEvent &e) { return e.title == u"Read system version failed"; }),
             qsizetype(failureReports));
    // The stored node choice is cleared in each row, whether the version read answered, failed or
    // ran out of time.
    QVERIFY(!preferences().store()->containsKey(kIsConnectKey));
    // A late answer changes nothing; the read still ends (however late) before
    // the test does, so nothing of it is left waiting.
    time.clock.advance(std::chrono::milliseconds(answerAfterMs));
    // In the "too slow" row the clock now stands at 2000 + 2100 = 4100 ms, so the read has
    // returned 23, yet the version must stay 0.
    QCOMPARE(globalState().appState().version, version);
}

// One step hangs and another throws. Each must end in a report of its own, and the steps that do
// not depend on them must still do their work.
void StartupTest::failedAndOverrunStepsAreLoggedAndStartupGoesOn() {
    TestContext app;
    store(configWith({QStringLiteral("p1")}, QStringLiteral("p1")));
    ManualClockScope clock;
    StartupHooks hooks;
    bool windowAsked = false;
    // The accent never answers; the window set-up fails.
    hooks.readAccent = []() -> QCoro::Task<SystemAccent> {
        co_await sleepFor(1h);
        co_return SystemAccent{QColor(Qt::red), {}};
    };
    hooks.initWindow = [&](int) -> QCoro::Task<> {
        windowAsked = true;
        throw StateError(QStringLiteral("no window system"));
        // Never reached, but it makes the lambda a coroutine: the exception is then stored in the
        // task and surfaces where the task is awaited, not out of the call itself.
        co_return;
    };
    DiagnosticSink sink;
    auto starting = launch(startApp(hooks));
    // Nothing has moved the clock yet, so the start is still held up by the accent read.
    QVERIFY(!starting.done());
    clock.clock.advance(2s);
    QTRY_VERIFY(starting.done());
    // A step that runs out of time is reported with the same wording as one that throws, and the
    // reports come in this order.
    QCOMPARE(titles(sink), (QStringList{QStringLiteral("Startup step \"dynamic color\" failed"),
                                        QStringLiteral("Startup step \"window\" failed")}));
    QVERIFY(windowAsked);
    // The red that the hook would return after an hour must not be in use; the fallback stands in
    // for it.
    QCOMPARE(stateRecords().accentColor, StateRecords::kFallbackAccent);
    // The configuration still loaded.
    QCOMPARE(globalState().config().currentProfileId, std::optional<QString>(QStringLiteral("p1")));
    // The read the step stopped waiting for still ends later, without harm
    // (left asleep past the test, its coroutine would never be freed).
    clock.clock.advance(1h);
}

} // namespace mv::test
