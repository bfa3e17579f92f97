#include "shell_tests.h"

#include "manager/tray_manager.h"
#include "support/processes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

/// A private home and runtime folder for started programs.
struct ProgramHome {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    ProgramHome() {
        const QString runtime = dir.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.remove(QStringLiteral("MAROVANE_BASE_URL"));
    }
    /// The running copy's hand-over socket; it exists once start-up has
    /// reached the main window (termination signals are watched before).
    QString linkSocket() const { return dir.filePath(QStringLiteral("run/marovane/marovane-links.sock")); }

    void start(QProcess &process, const QStringList &args = {}) const {
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(MAROVANE_PROGRAM));
        process.setArguments(args);
        process.start();
    }
};

using mv::test::childProcesses;
using mv::test::processAlive;

/// The program's running cores once it has started one, waiting up to
/// `limitMs`; none when it ended first or never started one.
QList<int> waitForCores(const QProcess &program, int limitMs) {
    QList<int> cores;
    QTest::qWaitFor(
        [&] {
            return program.state() == QProcess::NotRunning ||
                   !(cores = childProcesses(int(program.processId()), QStringLiteral("TessaraCore")))
                        .isEmpty();
        },
        limitMs);
    return cores;
}

void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

void ProcessTest::initTestCase() {
    QVERIFY2(QFile::exists(QStringLiteral(MAROVANE_PROGRAM)), MAROVANE_PROGRAM);
}

void ProcessTest::terminationSignalRunsTheExitSequence_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void ProcessTest::terminationSignalRunsTheExitSequence() {
    QFETCH(int, signal);
    ProgramHome home;
    QProcess program;
    home.start(program);
    QVERIFY(program.waitForStarted());
    // Once the core is up, its socket is in the private runtime folder.
    const QDir runtime(home.dir.filePath(QStringLiteral("run/marovane")));
    const QStringList socketPattern{QStringLiteral("TessaraSocket_*.sock")};
    QTRY_VERIFY_WITH_TIMEOUT(!runtime.entryList(socketPattern, QDir::System).isEmpty() ||
                                 program.state() == QProcess::NotRunning,
                             30000);
    QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
    const QList<int> cores = waitForCores(program, 20000);
    QVERIFY(!cores.isEmpty());

    ::kill(pid_t(program.processId()), signal);
    QVERIFY2(program.waitForFinished(20000), "the quit request did not end the program");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // The program's own status; a report at its end (under the sanitizer
    // build, a leak) shows here.
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().right(6000).constData());
    QVERIFY2(runtime.entryList(socketPattern, QDir::System).isEmpty(),
             "the exit sequence left the core's socket");
    for (int core : cores)
        QTRY_VERIFY2_WITH_TIMEOUT(!processAlive(core), "the core outlived the program", 10000);
}

void ProcessTest::killedRunsLeaveNoSockets() {
    ProgramHome home;
    const QDir runtime(home.dir.filePath(QStringLiteral("run/marovane")));
    const QStringList socketPattern{QStringLiteral("TessaraSocket_*.sock")};
    auto sockets = [&] { return runtime.entryList(socketPattern, QDir::System); };
    for (int run = 0; run <= 10; ++run) {
        QProcess program;
        home.start(program);
        QVERIFY(program.waitForStarted());
        // Its core connected: its own socket is there, beside nothing else.
        const QList<int> cores = waitForCores(program, 40000);
        QVERIFY2(!cores.isEmpty(), program.readAllStandardError().constData());
        QVERIFY2(sockets().size() == 1, qPrintable(sockets().join(u' ')));
        if (run == 10) {
            ::kill(pid_t(program.processId()), SIGTERM);
            QVERIFY(program.waitForFinished(20000));
        } else {
            ::kill(pid_t(program.processId()), SIGKILL);
            QVERIFY(program.waitForFinished(10000));
        }
        for (int core : cores)
            QTRY_VERIFY2_WITH_TIMEOUT(!processAlive(core), "the core outlived the program", 10000);
    }
    QVERIFY2(sockets().isEmpty(), qPrintable(sockets().join(u' ')));
}

void ProcessTest::secondLaunchHandsOverAndEnds() {
    ProgramHome home;
    QProcess first;
    home.start(first);
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.linkSocket()) || first.state() == QProcess::NotRunning,
                             30000);
    QVERIFY2(first.state() == QProcess::Running, first.readAllStandardError().constData());
    QProcess second;
    home.start(second);
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    stop(first);
}

void ProcessTest::secondLaunchStartsNoCore() {
    ProgramHome home;
    QProcess first;
    home.start(first);
    QVERIFY(first.waitForStarted());
    const QDir runtime(home.dir.filePath(QStringLiteral("run/marovane")));
    const QStringList socketPattern{QStringLiteral("TessaraSocket_*.sock")};
    const QList<int> cores = waitForCores(first, 30000);
    QVERIFY2(first.state() == QProcess::Running, first.readAllStandardError().constData());
    QVERIFY(!cores.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(runtime.entryList(socketPattern, QDir::System).size(), 1, 20000);

    // Two more launches while the first runs: each hands over and ends
    // without a core of its own; the first keeps its one core and socket.
    for (int i = 0; i < 2; ++i) {
        QProcess again;
        home.start(again);
        QVERIFY(again.waitForStarted());
        const int pid = int(again.processId());
        bool sawCore = false;
        QElapsedTimer waited;
        waited.start();
        while (!again.waitForFinished(20) && waited.elapsed() < 20000)
            sawCore = sawCore || !childProcesses(pid, "TessaraCore").isEmpty();
        QCOMPARE(again.state(), QProcess::NotRunning);
        QCOMPARE(again.exitCode(), 0);
        QVERIFY(!sawCore);
    }
    QCOMPARE(childProcesses(int(first.processId()), "TessaraCore"), cores);
    QCOMPARE(runtime.entryList(socketPattern, QDir::System).size(), 1);
    stop(first);
}

void ProcessTest::appLinksReachTheRunningCopyOnce() {
    ProgramHome home;
    // The link manager says when a link reached the application's listener.
    home.env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("marovane.links.debug=true"));
    const QString own = QStringLiteral("marovane://install-config?url=https%3A%2F%2Fsub.example%2Fown");
    const QString later = QStringLiteral("marovane://install-config?url=https%3A%2F%2Fsub.example%2Flater");
    QProcess first;
    home.start(first, {own});
    QVERIFY(first.waitForStarted());
    QByteArray said;
    const auto heard = [&] {
        said += first.readAllStandardError();
        return int(said.count(QByteArrayView("收到应用链接")));
    };
    // The launch's own link waits for the application to listen, then arrives once.
    QTRY_VERIFY_WITH_TIMEOUT(heard() == 1 || first.state() == QProcess::NotRunning, 40000);
    QVERIFY2(first.state() == QProcess::Running, said.constData());
    QVERIFY(QFile::exists(home.linkSocket()));
    QCOMPARE(QFile::permissions(home.linkSocket()) &
                 (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
             QFile::Permissions());

    // A second launch hands its link over and ends; the link arrives once.
    QProcess second;
    home.start(second, {later});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(heard(), 2, 10000);
    QTest::qWait(500); // real time: a duplicate from the other process would come late
    QCOMPARE(heard(), 2);
    QCOMPARE(first.state(), QProcess::Running);
    stop(first);
}

void ProcessTest::badBaseUrlIsRefused() {
    ProgramHome home;
    for (const QString &url : {QStringLiteral("ftp://example.com"), QStringLiteral("javascript:alert(1)"),
                               QStringLiteral("https://user:pw@example.com")}) {
        QProcess program;
        home.start(program, {QStringLiteral("--base-url"), url});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 2);
        QVERIFY(QString::fromUtf8(program.readAllStandardError())
                    .contains(QStringLiteral("not an http or https")));
    }
    QProcess fromEnv;
    home.env.insert(QStringLiteral("MAROVANE_BASE_URL"), QStringLiteral("file:///etc/passwd"));
    home.start(fromEnv);
    QVERIFY(fromEnv.waitForFinished(20000));
    QCOMPARE(fromEnv.exitCode(), 2);
}

namespace {

/// Whether `image` shows something: more than a handful of colours.
int distinctColours(const QImage &image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 64) return int(colours.size());
        }
    return int(colours.size());
}

} // namespace

void ProcessTest::demoRunShowsTheFirstWindow() {
    if (QGuiApplication::platformName() != u"xcb") QSKIP("needs an X display (run under Xvfb)");
    ProgramHome home;
    home.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    home.env.insert(QStringLiteral("MAROVANE_BUILD_DIR"), QStringLiteral(MAROVANE_BUILD_DIR));
    QProcess run;
    run.setProcessEnvironment(home.env);
    run.setProgram(QStringLiteral("bash"));
    run.setArguments({QStringLiteral(MAROVANE_SOURCE_DIR "/scripts/run"), QStringLiteral("--no-build")});
    run.start();
    QVERIFY(run.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += run.readAllStandardOutput()).contains("sign in with") ||
                                 run.state() == QProcess::NotRunning,
                             30000);
    QVERIFY2(run.state() == QProcess::Running, run.readAllStandardError().constData());
    QVERIFY2(said.contains("https://127.0.0.1:"), said.constData());

    // The client's window: the first one that shows more than a plain fill.
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(distinctColours(shot = screen->grabWindow(0).toImage()) > 16, 30000);
    const QString out = qEnvironmentVariable("MAROVANE_SCREENSHOT_DIR", QDir::tempPath());
    // The window opens at the top left corner of the bare screen, at its default size.
    const QRect window(0, 0, std::min(shot.width(), 680), std::min(shot.height(), 580));
    const QRgb splashCorner = shot.pixel(2, 2);
    QTest::qWait(2500); // the splash's entrance settles
    QVERIFY(screen->grabWindow(0).toImage().copy(window).save(out + QStringLiteral("/first-window.png")));
    // The tab navigation replaces the splash once start-up is done (at the
    // latest at the start-up deadline).
    QTRY_VERIFY_WITH_TIMEOUT((shot = screen->grabWindow(0).toImage()).pixel(2, 2) != splashCorner, 20000);
    QTest::qWait(500); // the page's own entrance settles
    shot = screen->grabWindow(0).toImage();
    QVERIFY(distinctColours(shot.copy(window)) > 4);
    QVERIFY(shot.copy(window).save(out + QStringLiteral("/tab-navigation.png")));

    // Stopping the run stops the client (through its exit sequence) and
    // everything the run started.
    const int runPid = int(run.processId());
    const QList<int> started = childProcesses(runPid, "fake-backend") + childProcesses(runPid, "Marovane");
    QCOMPARE(started.size(), 2);
    ::kill(pid_t(runPid), SIGTERM);
    QVERIFY2(run.waitForFinished(30000), "the run did not stop");
    for (int pid : started)
        QTRY_VERIFY2_WITH_TIMEOUT(!processAlive(pid), "the run left a process running", 10000);
}

void ProcessTest::runsBesideATrayHost() {
    // On a desktop with a tray the program puts its icon and menu there (the
    // menu is a widget, which needs a widgets application).
    if (QGuiApplication::platformName() != u"xcb") QSKIP("needs an X display (run under Xvfb)");
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty()) QSKIP("no tray host: install trayer");
    QProcess host;
    if (!mv::SystemTrayIcon::isAvailable()) {
        host.start(trayer, {QStringLiteral("--edge"), QStringLiteral("bottom")});
        QVERIFY(host.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(mv::SystemTrayIcon::isAvailable(), 10000);
    }

    ProgramHome home;
    home.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    home.start(program);
    QVERIFY(program.waitForStarted());
    // The root, with its tray icon and menu, is built before the core starts.
    const QList<int> cores = waitForCores(program, 30000);
    QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
    QVERIFY(!cores.isEmpty());
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY2(program.waitForFinished(20000), "the quit request did not end the program");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // The program's own status; a report at its end (under the sanitizer
    // build, a leak) shows here.
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().right(6000).constData());
    stop(host);
}
