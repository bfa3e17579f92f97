#include "shell_tests.h"

#include <QDir>
#include <QFile>
#include <QProcess>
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

void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

void ProcessTest::initTestCase() {
    QVERIFY2(QFile::exists(QStringLiteral(MAROVANE_PROGRAM)), MAROVANE_PROGRAM);
}

void ProcessTest::sigtermDoesNotEndTheProgram() {
    ProgramHome home;
    QProcess program;
    home.start(program);
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.linkSocket()) || program.state() == QProcess::NotRunning,
                             30000);
    QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::kill(pid_t(program.processId()), signal);
        // Nothing in this build answers the quit request, so it stays.
        QVERIFY2(!program.waitForFinished(1500),
                 qPrintable(QStringLiteral("signal %1 ended it").arg(signal)));
    }
    stop(program);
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
