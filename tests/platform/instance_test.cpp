/*
 * Tests how the app starts once, takes links from outside and registers itself for login. A link
 * passes from a source, or a socket server acting as one, to the link manager, which extracts the
 * install address and calls the current listener. Links that come before a listener are held and
 * handed over later from the event loop, so several checks must let that loop run first. The
 * two-process case starts copies of this same test program, whose helper mode at the end plays the
 * client's start-up.
 */
#include "platform_tests.h"

#include "support/diagnostic_sink.h"
#include "support/fake_login_items.h"

#include "platform/auto_launch.h"
#include "platform/link_manager.h"
#include "support/drain.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <fcntl.h>

using namespace mv;

// Declared outside the unnamed namespace so that it links to the definition in the preferences
// tests.
int prefsWriterMode(const QString &path); // preferences_test.cpp

namespace {

using test::FakeLoginItems;

// Blocks until the task has finished while events keep flowing. The inner lambda captures nothing
// and takes its inputs as parameters, because parameters are kept in the coroutine frame while
// captures would die with the temporary lambda at the first suspension.
void drain(QCoro::Task<> task) {
    bool done = false;
    [](QCoro::Task<> t, bool &d) -> QCoro::Task<> {
        co_await t;
        d = true;
    }(std::move(task), done);
    // A task that completes without suspending has set the flag already, so the loop is never
    // entered and cannot wait for an event that will not come.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

void InstanceTest::installConfigLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected"); // "-" = ignored
    // The inner & is written %26, so it stays part of the address. Left bare, it would end the url
    // parameter after b=1.
    QTest::newRow("encoded url")
        << "marovane://install-config?url=https%3A%2F%2Fsub.example.com%2Fa%3Fb%3D1%26c%3D2"
        << "https://sub.example.com/a?b=1&c=2";
    QTest::newRow("plain url") << "marovane://install-config?url=https://x.example/p"
                               << "https://x.example/p";
    QTest::newRow("other host") << "marovane://open?url=https%3A%2F%2Fx"
                                << "-";
    QTest::newRow("no url") << "marovane://install-config?name=x"
                            << "-";
    QTest::newRow("other scheme") << "https://install-config?url=https%3A%2F%2Fx"
                                  << "-";
}

void InstanceTest::installConfigLinks() {
    QFETCH(QString, link);
    QFETCH(QString, expected);
    const auto url = installConfigUrl(QUrl(link));
    // No address becomes "-", which lets one string column express both outcomes.
    QCOMPARE(url.value_or(QStringLiteral("-")), expected);
}

// A new listener replaces the old one instead of joining it, and destroy() ends the subscription.
// No event loop runs in between, so a link that comes while someone listens is delivered within
// the emit itself.
void InstanceTest::oneSubscriptionAtATime() {
    AppLinkSource source;
    LinkManager manager(&source);
    QStringList first, second;
    manager.initAppLinksListen([&](const QString &u) { first << u; });
    manager.initAppLinksListen([&](const QString &u) { second << u; });
    Q_EMIT source.linkReceived(QUrl(QStringLiteral("marovane://install-config?url=https%3A%2F%2Fa")));
    QVERIFY(first.isEmpty());
    QCOMPARE(second, QStringList{QStringLiteral("https://a")});
    manager.destroy();
    Q_EMIT source.linkReceived(QUrl(QStringLiteral("marovane://install-config?url=https%3A%2F%2Fb")));
    QCOMPARE(second.size(), 1);
}

void InstanceTest::lockIsExclusiveAndCloseOnExec() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tessara.lock"));
    // Both objects live in one process, so the lock has to exclude a second handle, not just a
    // second process.
    SingleInstanceLock a(path), b(path);
    QVERIFY(a.acquire());
    QVERIFY(!b.acquire());
    // The handle is never inherited by a started program (the proxy core).
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    ::close(fd);
    QProcess child;
    // Where /proc exists, $$ names the shell, so the listing shows the descriptors it got from
    // this process while `a` still holds the lock.
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ls -l /proc/$$/fd")});
    QVERIFY(child.waitForFinished());
    QVERIFY(!child.readAllStandardOutput().contains("Tessara.lock"));
}

void InstanceTest::secondLaunchHandsOverItsLink() {
    QTemporaryDir dir;
    const QString lock = dir.filePath(QStringLiteral("Tessara.lock"));
    const QString sock = dir.filePath(QStringLiteral("links.sock"));
    const QString link = QStringLiteral("marovane://install-config?url=https%3A%2F%2Fsub.example%2Fx");
    QProcess first;
    first.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--helper-instance"), lock, sock, QString()});
    // "running" is printed only once the lock is held and the socket listens. Starting the second
    // copy earlier could let it win the lock.
    QVERIFY(first.waitForReadyRead(10000));
    QCOMPARE(first.readLine().trimmed(), QByteArray("running"));
    QProcess second;
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--helper-instance"), lock, sock, link});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 3); // it did not run, it handed over
    // The first copy quits by itself after printing the link, so its end also proves that the link
    // arrived.
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(first.readAllStandardOutput()).trimmed(),
             QStringLiteral("https://sub.example/x"));
    // After the first copy ended (here: normally; a crash frees it the same way), a new one runs.
    SingleInstanceLock again(lock);
    QVERIFY(again.acquire());
}

// Follows the queue for early links: what is kept, when it is handed over and when it is dropped.
// Links are numbered so that the checks can tell which ones survived.
void InstanceTest::linksWaitForAListener() {
    AppLinkSource source;
    QList<QUrl> arrived;
    QObject::connect(&source, &AppLinkSource::arrived, &source, [&](const QUrl &l) { arrived << l; });
    const auto linkTo = [](int n) {
        return QUrl(QStringLiteral("marovane://install-config?url=https%3A%2F%2Fs%2F") + QString::number(n));
    };
    // Before anybody listens: kept, the first few only.
    for (int n = 0; n < AppLinkSource::kMaxPendingLinks + 2; ++n)
        source.deliver(linkTo(n));
    // The arrived signal fires for each link, including the two that the full queue turns away.
    // Only the hand-over is limited.
    QCOMPARE(arrived.size(), AppLinkSource::kMaxPendingLinks + 2);
    LinkManager manager(&source);
    QStringList heard;
    manager.initAppLinksListen([&](const QString &u) { heard << u; });
    QVERIFY(heard.isEmpty()); // not inside the caller's own start-up step
    QTRY_COMPARE(heard.size(), AppLinkSource::kMaxPendingLinks);
    QCOMPARE(heard.first(), QStringLiteral("https://s/0"));
    QCOMPARE(heard.last(), QStringLiteral("https://s/%1").arg(AppLinkSource::kMaxPendingLinks - 1));
    // Handed on once: a new listener gets nothing of them again.
    manager.initAppLinksListen([&](const QString &u) { heard << u; });
    // Gives a wrong second delivery the chance to happen before the count is checked.
    test::drainPendingWork();
    QCOMPARE(heard.size(), AppLinkSource::kMaxPendingLinks);
    // Kept links scheduled for a listener that stopped are dropped with it.
    manager.destroy();
    // This link is queued with nobody listening, then scheduled for a listener that goes away
    // before the event loop runs.
    source.deliver(linkTo(99));
    manager.initAppLinksListen([&](const QString &u) { heard << u; });
    manager.destroy();
    test::drainPendingWork();
    QCOMPARE(heard.size(), AppLinkSource::kMaxPendingLinks);
}

void InstanceTest::serverTakesOnlyItsOwnLinks() {
    QTemporaryDir dir;
    const QString sock = dir.filePath(QStringLiteral("links.sock"));
    AppLinkServer server;
    QVERIFY(server.listen(sock));
    QCOMPARE(QFile::permissions(sock) & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
    LinkManager manager(&server);
    QList<QUrl> arrived;
    QObject::connect(&server, &AppLinkSource::arrived, &server, [&](const QUrl &l) { arrived << l; });
    QLocalSocket peer;
    peer.connectToServer(sock);
    QVERIFY(peer.waitForConnected(3000));
    // One write holds three lines, so the server must split at newlines and judge each line by
    // itself. The accepted link is no install link: the scheme decides here, not the host.
    peer.write("https://install-config?url=x\n" // not our scheme
               "javascript:alert(1)\n"          // neither
               "marovane://reopen\n");          // ours
    QTRY_COMPARE(arrived.size(), 1);
    QCOMPARE(arrived.first(), QUrl(QStringLiteral("marovane://reopen")));
    // A peer that sends more than a line's worth without ending it is cut off.
    peer.write(QByteArray(AppLinkServer::kMaxLineBytes + 10, 'a'));
    QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(arrived.size(), 1);
}

void InstanceTest::autoLaunchOnlyWhenDifferent() {
    FakeLoginItems items;
    AutoLaunch launch(&items);
    items.enabled = true;
    drain(launch.updateStatus(true));
    // The status already matches, so the system must not be asked to set it again.
    QVERIFY(items.sets.isEmpty());
    drain(launch.updateStatus(false));
    QCOMPARE(items.sets, QList<bool>{false});

    // A change the system refuses is neither waited for nor reported: the
    // request goes out, and no error event follows.
    test::DiagnosticSink sink;
    items.refuse = true;
    drain(launch.updateStatus(true));
    // Exactly one more request shows that a refusal is not retried.
    QCOMPARE(items.sets, (QList<bool>{false, true}));
    test::drainPendingWork();
    QVERIFY(sink.events.empty());
}

void InstanceTest::xdgAutostartEntry() {
    QTemporaryDir dir;
    // The path has a space, quotes and a dollar sign. In the Exec line of a desktop entry it must
    // stand in double quotes, with the inner quotes and the $ escaped by a backslash.
    XdgAutostartService service(QStringLiteral("/opt/My \"Apps\"/$HOME/Marovane"), dir.path());
    bool on = false;
    drain([](XdgAutostartService &s, bool &o) -> QCoro::Task<> { o = co_await s.setEnabled(true); }(service,
                                                                                                    on));
    QVERIFY(on);
    QFile f(service.entryPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("Exec=\"/opt/My \\\"Apps\\\"/\\$HOME/Marovane\""));
    f.close();
    drain([](XdgAutostartService &s, bool &o) -> QCoro::Task<> { o = co_await s.setEnabled(false); }(service,
                                                                                                     on));
    // The returned flag tells that the change worked, not that autostart is on, so it is true
    // after disabling as well.
    QVERIFY(on && !QFile::exists(service.entryPath()));
}

// Expects argv[1] to exist and a QCoreApplication to be alive, since one mode enters its event
// loop. The result is the exit code: 3 for a link handed over, 4 when that failed, 5 when the
// socket could not be opened, 64 for an unknown mode or too few arguments.
int runHelperMode(int argc, char **argv) {
    const QByteArray mode = argv[1];
    if (mode == "--helper-prefs-writer" && argc > 2) return prefsWriterMode(QString::fromLocal8Bit(argv[2]));
    if (mode == "--helper-instance" && argc > 4) {
        // A copy of the client's start: hold the lock and take links, or hand
        // our link to the copy that holds it and leave.
        SingleInstanceLock lock(QString::fromLocal8Bit(argv[2]));
        const QString sock = QString::fromLocal8Bit(argv[3]);
        if (!lock.acquire()) return forwardAppLink(QUrl(QString::fromLocal8Bit(argv[4])), sock) ? 3 : 4;
        AppLinkServer server;
        if (!server.listen(sock)) return 5;
        LinkManager manager(&server);
        manager.initAppLinksListen([](const QString &url) {
            std::printf("%s\n", qPrintable(url));
            // Standard output is a pipe here and thus buffered. Without the flush the waiting
            // parent would not see the line in time.
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
        std::printf("running\n");
        std::fflush(stdout);
        return QCoreApplication::exec();
    }
    return 64;
}
