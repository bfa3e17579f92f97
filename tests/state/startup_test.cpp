#include "state_tests.h"

#include "common/app_path.h"
#include "common/json.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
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

#include <QDir>
#include <QFile>
#include <QTest>

namespace mv::test {

using namespace std::chrono_literals;

namespace {

QStringList titles(const DiagnosticSink &sink) {
    QStringList out;
    for (const ErrorLogEvent &e : sink.events)
        out << e.title;
    return out;
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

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

void store(const Config &config) {
    QVERIFY(await(preferences().saveConfig(config)));
}

QString storedDocument() {
    return preferences().store()->getString(kConfigKey).value_or(QString());
}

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
    await(globalState().initApp(12));
    QCOMPARE(titles(sink), QStringList());
    QVERIFY(globalState().config().profiles.empty());
    QCOMPARE(globalState().appState().version, 12);
    QCOMPARE(globalState().isPreRelease, false);
    QCOMPARE(globalState().packageInfo.packageName, QStringLiteral("com.tarvel.marovane"));
    QVERIFY(storedDocument().isEmpty());
    QVERIFY(QFile::exists(stray));
    // The language comes from the system when none is set.
    QVERIFY(!L10n::instance().locale().isEmpty());
}

void StartupTest::storedSelectionNormalisedAndSavedOnce() {
    TestContext app;
    store(configWith({QStringLiteral("p1"), QStringLiteral("p2")}, QStringLiteral("gone")));
    await(globalState().initApp(0));
    QCOMPARE(globalState().config().currentProfileId, std::optional<QString>(QStringLiteral("p1")));
    const Json saved = Json::parse(storedDocument().toStdString());
    QCOMPARE(QString::fromStdString(saved.at("currentProfileId").get<std::string>()), QStringLiteral("p1"));

    // A valid selection is not saved again.
    const QString before = storedDocument();
    await(globalState().initApp(0));
    QCOMPARE(storedDocument(), before);
}

void StartupTest::legacyCoreConfigMovedOnce() {
    TestContext app;
    store(configWith({}, std::nullopt));
    preferences().store()->setString(kLegacyClashConfigKey, QStringLiteral(R"({"mixed-port": 7777})"));
    await(globalState().initApp(0));
    QCOMPARE(globalState().config().patchClashConfig.mixedPort, 7777);
    QVERIFY(!preferences().store()->getString(kLegacyClashConfigKey));
    const Json saved = Json::parse(storedDocument().toStdString());
    QCOMPARE(saved.at("patchClashConfig").at("mixed-port").get<int>(), 7777);
    // Next start: nothing left to move, the moved value stays.
    await(globalState().initApp(0));
    QCOMPARE(globalState().config().patchClashConfig.mixedPort, 7777);
}

void StartupTest::unreadableConfigKeepsDefaultsAndTouchesNoFile() {
    TestContext app;
    const QString profiles = appPath().profilesPath();
    writeFile(profiles + QStringLiteral("/p1.yaml"), "new\n");
    writeFile(profiles + QStringLiteral("/p1.yaml.previous"), "old\n");
    writeFile(profiles + QStringLiteral("/p1.yaml.updating"), "");
    writeFile(profiles + QStringLiteral("/orphan.yaml"), "x\n");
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
    QCOMPARE(titles(sink), QStringList());
    QCOMPARE(readFile(profiles + QStringLiteral("/p1.yaml")), QByteArray("last good\n"));
    QVERIFY(!QFile::exists(profiles + QStringLiteral("/p1.yaml.updating")));
    QCOMPARE(readFile(profiles + QStringLiteral("/p2.yaml.pending")), QByteArray("staged\n"));
    QVERIFY(QFile::exists(providers + QStringLiteral("/p2/proxies/abc")));
    for (const char *gone : {"/gone.yaml", "/gone.yaml.previous", "/providers/gone", "/providers-notes.txt",
                             "/providers/elsewhere"})
        QVERIFY2(!QFileInfo::exists(profiles + QLatin1String(gone)) &&
                     !QFileInfo(profiles + QLatin1String(gone)).isSymLink(),
                 gone);
    QCOMPARE(readFile(outside.filePath(QStringLiteral("keep.txt"))), QByteArray("mine\n"));
}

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
        co_return;
    };
    DiagnosticSink sink;
    auto starting = launch(startApp(hooks));
    QVERIFY(!starting.done());
    clock.clock.advance(2s);
    QTRY_VERIFY(starting.done());
    QCOMPARE(titles(sink), (QStringList{QStringLiteral("Startup step \"dynamic color\" failed"),
                                        QStringLiteral("Startup step \"window\" failed")}));
    QVERIFY(windowAsked);
    QCOMPARE(stateRecords().accentColor, StateRecords::kFallbackAccent);
    // The configuration still loaded.
    QCOMPARE(globalState().config().currentProfileId, std::optional<QString>(QStringLiteral("p1")));
}

} // namespace mv::test
