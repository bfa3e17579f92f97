/*
 * Tests the bridge over a local socket, with a started core process or an in-test Peer at the
 * other end. A call goes out as one JSON line with its method and a fresh id, and the reply is
 * matched by that id; `message` lines carry events instead. Cases launch a call, then move the
 * fixture's clock, answer as the peer or end the process, and look at the result, the count of
 * pending calls, the diagnostics and the events. The later cases deal with how a connection ends
 * and that its end is told once.
 */
#include "core_fixture.h"
#include "core_tests.h"
#include "support/diagnostic_sink.h"
#include "support/test_main.h"

#include "common/app_exception.h"
#include "common/diagnostic_facts.h"
#include "core/peer_credentials.h"
#include "support/drain.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace mv;
using namespace mv::test;
using namespace std::chrono_literals;

namespace {

/// Records every event the manager hands out.
class EventLog : public CoreEventListener {
public:
    void onLog(const Log &l) override { entries << QStringLiteral("log:") + l.payload; }
    void onDelay(const Delay &d) override { entries << QStringLiteral("delay:") + d.name; }
    void onRequest(const TrackerInfo &t) override { entries << QStringLiteral("request:") + t.id; }
    void onLoaded(const QString &name) override { entries << QStringLiteral("loaded:") + name; }
    void onCrash(const CoreCrash &crash) override {
        entries << QStringLiteral("crash:") + crash.message;
        crashes.push_back(crash);
    }
    // One `kind:detail` string for each event in order of arrival, such as `loaded:p1`, so a whole
    // sequence can be compared at once.
    QStringList entries;
    // Crashes are kept whole too, because the strings leave out the ending and the restart flag.
    std::vector<CoreCrash> crashes;
};

// Throws when the line is not JSON or has no id. An empty line from a timed-out Peer::readLine()
// therefore ends the case here.
QString idOf(const QString &line) {
    return QString::fromStdString(Json::parse(line.toStdString()).at("id").get<std::string>());
}

/// A line the bridge wrote, with its call id replaced by "<id>".
QString withoutId(QString line) {
    // An id is the method name, a `#`, sixteen digits and eight small letters. The name is kept
    // and the changing part replaced, so `getMemory#` is still compared. An id of another shape is
    // left alone and then fails the comparison.
    static const QRegularExpression id(QStringLiteral(R"("id":"(\w+)#\d{16}[a-z]{8}")"));
    return line.replace(id, QStringLiteral(R"("id":"\1#<id>")"));
}

/// An in-test peer on the bridge's socket, standing where the core would.
class Peer {
public:
    explicit Peer(const QString &path) { socket.connectToServer(path); }
    QString readLine() {
        // Waits with the event loop running, so the bridge's end of the socket, in this same
        // process, can do its work meanwhile. After five seconds without a full line the result is
        // an empty string.
        if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, 5000)) return {};
        return QString::fromUtf8(socket.readLine()).trimmed();
    }
    void write(const QByteArray &line) {
        // The line break is what ends a message on the wire. Cases that send pieces write to
        // `socket` directly instead.
        socket.write(line + '\n');
        socket.flush();
    }
    QLocalSocket socket;
};

} // namespace

// Follows one core from start to end. isInit answers false before init and true after it, which
// shows that the answers come from the core's state and not from the mere connection.
void CoreBridgeTest::startsCoreAndTalks() {
    CoreFixture f;
    QVERIFY(!f.controller->isCompleted());
    QVERIFY(f.startCore());
    QVERIFY(f.controller->isCompleted());
    QVERIFY(f.service->hasProcess());

    auto before = launch(f.controller->isInit());
    QTRY_VERIFY(before.done());
    QCOMPARE(before.get(), false);
    auto init = launch(f.controller->init(42));
    QTRY_VERIFY(init.done());
    QVERIFY2(init.get(), qPrintable(init.errorMessage()));
    auto after = launch(f.controller->isInit());
    QTRY_VERIFY(after.done());
    QCOMPARE(after.get(), true);
    // Answered calls must leave the table of pending ones, or it would grow with each request.
    QCOMPARE(f.service->pendingCallCount(), 0);

    auto destroyed = launch(f.controller->destroy());
    QTRY_VERIFY(destroyed.done());
    QVERIFY(destroyed.get().connectionDropped && destroyed.get().processTerminated);
    // destroy also ends the server, so the socket file goes with it. A plain shutdown does not
    // report this, and the same service can start a core again afterwards.
    QVERIFY(destroyed.get().socketRemoved);
    QVERIFY(!QFileInfo::exists(f.socketPath));
    QVERIFY(!f.controller->isCompleted());
}

// Creating a CoreService does more than bind its own socket: it replaces a leftover file at its
// path and removes a sibling socket that nobody listens on. A sibling that still has a listener,
// and a plain file with such a name, must stay.
void CoreBridgeTest::socketIsPrivateAndStaleFileRemoved() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TessaraSocket_7.sock"));
    {
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("left by an earlier run");
    }
    // Sockets of earlier runs: one killed (nothing listens any more), one
    // still running (its listener stays, and nobody connects to it), and a
    // file of that name that is not a socket.
    const QString killed = dir.filePath(QStringLiteral("TessaraSocket_12.sock"));
    {
        // Made with system calls because QLocalServer would delete its file on closing. Here bind
        // creates the file and closing the descriptor leaves it behind.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(killed);
        // The path has to be shorter than `sun_path`, 108 bytes on Linux; the structure was
        // zeroed, so the copied name ends with a zero byte.
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd); // the file stays, with no listener: what a kill -9 leaves
    }
    QLocalServer running;
    QVERIFY(running.listen(dir.filePath(QStringLiteral("TessaraSocket_5.sock"))));
    bool runningHeardSomeone = false;
    QObject::connect(&running, &QLocalServer::newConnection, [&] { runningHeardSomeone = true; });
    {
        QFile file(dir.filePath(QStringLiteral("TessaraSocket_8.sock")));
        QVERIFY(file.open(QIODevice::WriteOnly)); // not a socket
    }
    QVERIFY(QFileInfo::exists(killed));

    DiagnosticSink sink;
    // The socket is made in the constructor, so the file can be examined right after this line
    // without a preload.
    CoreService service({path, QStringLiteral(TESSARA_CORE_PATH), nullptr});
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    // The mask cuts off the file type bits. 0600 leaves reading and writing to the owner, which
    // keeps other ordinary users from connecting.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QVERIFY(!QFileInfo::exists(killed));
    QVERIFY(QFileInfo::exists(running.fullServerName()));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("TessaraSocket_8.sock"))));
    // The server learns of a connection through the event loop, so the flag says nothing until
    // pending work has run.
    drainPendingWork();
    QVERIFY(!runningHeardSomeone);
    // Taking over the path from the stale file must not show up as a failed attempt.
    QCOMPARE(countTitle(sink.events, QStringLiteral("Core IPC server bind failed")), 0);

    // A folder that cannot hold the socket: three failed attempts, then the crash diagnostic.
    CoreService nowhere({dir.filePath(QStringLiteral("missing/dir/s.sock")), QString(), nullptr});
    QCOMPARE(countTitle(sink.events, QStringLiteral("Core IPC server bind failed")), 3);
    const auto *unavailable = findCode(sink.events, QStringLiteral("CORE_IPC_SERVER_UNAVAILABLE"));
    QVERIFY(unavailable);
    QCOMPARE(unavailable->type, ErrorLogType::crash);
    // With no server there is nothing a core could connect to, so preload ends with that reason as
    // its error.
    auto preload = launch(nowhere.preload());
    QTRY_VERIFY(preload.done());
    QCOMPARE(preload.errorMessage(), QStringLiteral("Core IPC server unavailable"));
}

// Both ends of a socket pair belong to this process, so the peer's user id has to be our own. The
// comparison accepts an equal id and refuses a neighbouring one, a missing one, and root's 0 where
// 1000 is expected. A bad descriptor gives no id at all.
void CoreBridgeTest::peerCredentialCheck() {
    int fds[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const auto uid = peerUserId(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    QCOMPARE(uid, std::optional<uid_t>(::getuid()));
    QVERIFY(isTrustedCorePeer(uid, ::getuid()));
    QVERIFY(!isTrustedCorePeer(uid_t(::getuid() + 1), ::getuid()));
    QVERIFY(!isTrustedCorePeer(uid_t(0), uid_t(1000)));
    QVERIFY(!isTrustedCorePeer(std::nullopt, ::getuid()));
    QCOMPARE(peerUserId(-1), std::nullopt);
}

void CoreBridgeTest::concurrentCallsAnsweredInReverse() {
    CoreFixture f(Json{{"reorder", {"getIpGeoContext"}}});
    QVERIFY(f.startCore());
    auto first = launch(f.controller->getIpGeoContext(QStringLiteral("1.1.1.1")));
    auto second = launch(f.controller->getIpGeoContext(QStringLiteral("8.8.8.8")));
    QTRY_VERIFY(first.done() && second.done());
    QCOMPARE(first.get().at("country_code"), QStringLiteral("AU"));
    QCOMPARE(second.get().at("country_code"), QStringLiteral("US"));

    const QStringList lines = f.receivedLines();
    QCOMPARE(lines.size(), 2);
    static const QRegularExpression shape(QStringLiteral(R"(^getIpGeoContext#\d{16}[a-z]{8}$)"));
    QVERIFY(shape.match(idOf(lines[0])).hasMatch());
    QVERIFY(shape.match(idOf(lines[1])).hasMatch());
    // Both calls have the same method name, so the digits and letters after it have to keep them
    // apart.
    QVERIFY(idOf(lines[0]) != idOf(lines[1]));
}

// The call's limit runs on the fixture's clock and the core's 300 ms delay in real time. Moving
// the clock by 1999 ms and then 1 ms reaches the two-second limit without waiting, while the reply
// is still on its way.
void CoreBridgeTest::lateReplyAfterTimeoutIgnored() {
    CoreFixture f(Json{{"delayMs", {{"getTraffic", 300}}}});
    QVERIFY(f.startCore());
    DiagnosticSink sink;
    auto traffic = launch(f.controller->getTraffic(true));
    f.clock.clock.advance(1999ms);
    QVERIFY(!traffic.done());
    f.clock.clock.advance(1ms);
    // Checked without a turn of the event loop: the call is ended within advance() itself.
    QVERIFY(traffic.done());
    QCOMPARE(traffic.errorMessage(), QStringLiteral("traffic unavailable"));
    QCOMPARE(countCode(sink.events, QStringLiteral("CORE_IPC_TIMEOUT")), 1);
    // The content is split so that a whole line has to match, not a part of one.
    QVERIFY(findCode(sink.events, QStringLiteral("CORE_IPC_TIMEOUT"))
                ->content.split(u'\n')
                .contains(QStringLiteral("operation=") +
                          diagnosticIdentifierLower(QStringLiteral("getTraffic"))));
    QCOMPARE(f.service->pendingCallCount(), 0);

    // The reply still comes, matches nothing, and is dropped without a word.
    QTRY_COMPARE(f.service->unmatchedReplyCount(), 1);
    // Another call on the same connection shows that the dropped reply did not disturb the
    // reading.
    auto later = launch(f.controller->getMemory());
    QTRY_VERIFY(later.done());
    QVERIFY(later.get() > 0);
    // Still one event: the timeout was logged, the late reply was not.
    QCOMPARE(sink.events.size(), std::size_t(1));
}

void CoreBridgeTest::callWaitsForConnection() {
    CoreFixture f;
    auto geo = launch(f.controller->getIpGeoContext(QStringLiteral("8.8.8.8")));
    // A call without a connection waits up to ten seconds. This leaves 100 ms of them, in which
    // the core connects and the call goes out after all.
    f.clock.clock.advance(9900ms);
    QVERIFY(!geo.done());
    QCOMPARE(f.service->pendingCallCount(), 0); // not registered before the connection
    QVERIFY(f.startCore());
    QTRY_VERIFY(geo.done());
    QCOMPARE(geo.get().at("country_code"), QStringLiteral("US"));
}

// 9999 ms are not enough and 10000 are, so the limit is met exactly. isInit turns giving up into a
// plain false, which looks like a core that said no; the diagnostic is what tells the two apart.
void CoreBridgeTest::callWithoutConnectionGivesUp() {
    CoreFixture f;
    DiagnosticSink sink;
    auto init = launch(f.controller->isInit());
    f.clock.clock.advance(9999ms);
    QVERIFY(!init.done());
    f.clock.clock.advance(1ms);
    QVERIFY(init.done());
    QCOMPARE(init.get(), false);
    QCOMPARE(countTitle(sink.events, QStringLiteral("Invoke pre getIsInit timeout")), 1);
    QCOMPARE(f.service->pendingCallCount(), 0);
}

// The core would hold these calls for a minute, so shutdown has to end them itself. Each method
// has its own answer for that: 0 for the memory, a message for the proxy switch and false for
// isInit.
void CoreBridgeTest::shutdownEndsWaitingCalls() {
    CoreFixture f(Json{{"delayMs", {{"getMemory", 60000}, {"changeProxy", 60000}, {"getIsInit", 60000}}}});
    QVERIFY(f.startCore());
    // Taken while the process is alive, to look for it under /proc afterwards.
    const qint64 pid = f.service->processId();
    DiagnosticSink sink;
    auto memory = launch(f.controller->getMemory());
    auto change = launch(f.controller->changeProxy({QStringLiteral("GLOBAL"), QStringLiteral("n1")}));
    auto init = launch(f.controller->isInit());
    // Waits until the core has the three lines, so that these are sent calls and not ones still
    // waiting for a connection.
    QTRY_COMPARE(f.receivedLines().size(), 3);
    QCOMPARE(f.service->pendingCallCount(), 3);

    const CoreShutdownReport report = f.controller->shutdown();
    QCOMPARE(
        report,
        (CoreShutdownReport{
            .connectionDropped = true, .processTerminated = true, .callsEnded = 3, .endingReported = true}));
    // The event loop has not run since shutdown(), so the callers were resumed before it returned.
    QVERIFY(memory.done() && change.done() && init.done());
    QCOMPARE(memory.get(), qint64(0));
    QCOMPARE(change.get(), QStringLiteral("Core proxy switch request failed or timed out"));
    QCOMPARE(init.get(), false);
    QCOMPARE(f.service->pendingCallCount(), 0);
    QVERIFY(!f.service->hasProcess());
    QVERIFY(!f.controller->isCompleted());
    // Nothing left to stop: nothing done, nothing told.
    QCOMPARE(f.controller->shutdown(), CoreShutdownReport{});

    // The process is really gone, and its end is not reported as an exit.
    QTRY_VERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    // A queued exit notice would be delivered here, before the counts below check that there is
    // none.
    QCoreApplication::processEvents();
    QCOMPARE(countCode(sink.events, QStringLiteral("CORE_PROCESS_EXITED")), 0);
    QCOMPARE(countCode(sink.events, QStringLiteral("CORE_IPC_TIMEOUT")), 0);
}

void CoreBridgeTest::destroyEndsCallsWaitingForAConnection() {
    // Quitting while start-up still waits for the core: the waiting call must
    // end with the bridge, not on its ten-second timer, which never fires
    // once the event loop has ended (its caller would stay suspended).
    CoreFixture f;
    DiagnosticSink sink;
    auto waiting = launch(f.controller->isInit());
    // Half of the ten seconds: the call is still waiting when the bridge is destroyed.
    f.clock.clock.advance(5000ms);
    QVERIFY(!waiting.done());
    auto destroyed = launch(f.controller->destroy());
    QTRY_VERIFY(destroyed.done());
    QVERIFY(waiting.done());
    QCOMPARE(waiting.get(), false);
    // A call made after the end gives up at once, quietly.
    auto later = launch(f.controller->isInit());
    QVERIFY(later.done());
    QCOMPARE(later.get(), false);
    QCOMPARE(f.service->pendingCallCount(), 0);
    // This covers both calls: neither ran into the time limit, so its diagnostic must be missing.
    QCOMPARE(countTitle(sink.events, QStringLiteral("Invoke pre getIsInit timeout")), 0);
}

// The exit of the process has to end the waiting preload. The event is checked line by line for
// its cause and code, and the failed preload is logged once under its own title.
void CoreBridgeTest::coreExitingBeforeConnecting() {
    CoreFixture f(Json{{"exitBeforeConnect", 1}});
    DiagnosticSink sink;
    auto preload = launch(f.controller->preload());
    QTRY_VERIFY(preload.done());
    QCOMPARE(preload.errorMessage(), QStringLiteral("Core process exited before IPC connection"));
    const auto *exited = findCode(sink.events, QStringLiteral("CORE_PROCESS_EXITED"));
    QVERIFY(exited);
    const QStringList content = exited->content.split(u'\n');
    QVERIFY(content.contains(QStringLiteral("cause=nonzero_exit")));
    QVERIFY(content.contains(QStringLiteral("exit_code=1")));
    QVERIFY(content.contains(QStringLiteral("diagnostic=core_process_v1")));
    QCOMPARE(exited->type, ErrorLogType::crash);
    QCOMPARE(countTitle(sink.events, QStringLiteral("Core preload exception")), 1);
    QVERIFY(!f.service->hasProcess());
}

void CoreBridgeTest::garbageLinesReportedAndReadingGoesOn() {
    // The good line has blanks around it and gets a carriage return as well; it must still be read
    // as an event.
    const std::string loaded =
        R"(  {"method":"message","data":{"type":"loaded","data":"p1"},"id":"","code":0} )";
    // Five lines, one of them good. The four failures counted below are the plain text, the line
    // with the method `nope`, the empty line and the reply with code 1. None of them may stop the
    // reading.
    CoreFixture f(Json{{"garbage",
                        {"hello\r", R"({"method":"nope","id":"x"})", "", loaded + "\r",
                         R"({"method":"getIsInit","data":true,"id":"getIsInit#1","code":1})"}}});
    // The listener and the sink are set up before the start because the lines may arrive as soon
    // as the core connects.
    EventLog log;
    f.events.addListener(&log);
    DiagnosticSink sink;
    QVERIFY(f.startCore());
    QTRY_COMPARE(log.entries, QStringList{QStringLiteral("loaded:p1")});
    QCOMPARE(countCode(sink.events, QStringLiteral("CORE_IPC_RESULT_DECODE_FAILED")), 4);
    const auto *failure = findCode(sink.events, QStringLiteral("CORE_IPC_RESULT_DECODE_FAILED"));
    QVERIFY(failure->content.split(u'\n').contains(QStringLiteral("operation=decode_result")));
    QVERIFY(failure->content.split(u'\n').contains(QStringLiteral("cause=invalid_result")));

    // An ordinary call still works after the bad lines.
    auto geo = launch(f.controller->getIpGeoContext(QStringLiteral("9.9.9.9")));
    QTRY_VERIFY(geo.done());
    QCOMPARE(geo.get().at("country_code"), QStringLiteral("CH"));
    // The log is destroyed before the fixture, so the manager must not go on holding it as a
    // listener.
    f.events.removeListener(&log);
}

// The newest connection wins. The end of the old one is told as a crash, yet the bridge counts as
// connected throughout, and the next request goes to the peer instead of the core.
void CoreBridgeTest::secondConnectionReplacesFirst() {
    CoreFixture f;
    EventLog log;
    f.events.addListener(&log);
    QVERIFY(f.startCore());
    Peer peer(f.socketPath);
    QTRY_COMPARE(log.entries, QStringList{QStringLiteral("crash:socket done")});
    QVERIFY(f.controller->isCompleted());

    auto memory = launch(f.controller->getMemory());
    const QString line = peer.readLine();
    QCOMPARE(withoutId(line), QStringLiteral(R"({"method":"getMemory","data":null,"id":"getMemory#<id>"})"));
    peer.write(QByteArray(R"({"method":"getMemory","data":"4096","id":")") + idOf(line).toUtf8() +
               R"(","code":0})");
    QTRY_VERIFY(memory.done());
    // The peer sent the figure as a string, which is read as a number all the same.
    QCOMPARE(memory.get(), qint64(4096));
    f.events.removeListener(&log);
}

// Fixes the exact text on the wire, including the order of the fields. Structured parameters
// travel as JSON packed into a string, hence the escaped quotes, while a flag, a path or null
// stands in `data` directly. The number in `op` selects the call in the switch of the test, so the
// two must be changed together.
void CoreBridgeTest::requestLines_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("expected");
    QTest::newRow("initClash")
        << 0
        << R"({"method":"initClash","data":"{\"home-dir\":\"/h\",\"version\":14}","id":"initClash#<id>"})";
    QTest::newRow("getTraffic") << 1 << R"({"method":"getTraffic","data":true,"id":"getTraffic#<id>"})";
    // The Chinese node name goes out as it is, without escape sequences.
    QTest::newRow("setupConfig")
        << 2
        << R"({"method":"setupConfig","data":"{\"selected-map\":{\"GLOBAL\":\"香港 1\"},\"test-url\":\"https://t/204\"}","id":"setupConfig#<id>"})";
    QTest::newRow("changeProxy")
        << 3
        << R"({"method":"changeProxy","data":"{\"group-name\":\"S\",\"proxy-name\":\"b\"}","id":"changeProxy#<id>"})";
    QTest::newRow("asyncTestDelay")
        << 4
        << R"({"method":"asyncTestDelay","data":"{\"proxy-name\":\"n1\",\"timeout\":5000,\"test-url\":\"https://t/204\",\"test-mode\":\"url\"}","id":"asyncTestDelay#<id>"})";
    QTest::newRow("getConfig")
        << 5 << R"({"method":"getConfig","data":"/h/profiles/p1.yaml","id":"getConfig#<id>"})";
    QTest::newRow("updateGeoData")
        << 6
        << R"({"method":"updateGeoData","data":"{\"geo-type\":\"GEOIP\",\"geo-name\":\"GEOIP.dat\"}","id":"updateGeoData#<id>"})";
    QTest::newRow("resetTraffic") << 7 << R"({"method":"resetTraffic","data":null,"id":"resetTraffic#<id>"})";
}

// The peer reads the one line and does not answer, so the launched calls stay open and their
// results are dropped. The shutdown at the end closes them while the fixture and the peer still
// exist.
void CoreBridgeTest::requestLines() {
    QFETCH(int, op);
    QFETCH(QString, expected);
    CoreFixture f;
    Peer peer(f.socketPath);
    QTRY_VERIFY(f.service->isConnected());
    CoreService &s = *f.service;
    switch (op) {
    case 0:
        launch(s.init(InitParams{QStringLiteral("/h"), 14}));
        break;
    case 1:
        launch(s.getTraffic(true));
        break;
    case 2:
        launch(s.setupConfig(SetupParams{{{QStringLiteral("GLOBAL"), QStringLiteral("香港 1")}},
                                         QStringLiteral("https://t/204")}));
        break;
    case 3:
        launch(s.changeProxy({QStringLiteral("S"), QStringLiteral("b")}));
        break;
    case 4:
        launch(
            s.asyncTestDelay(QStringLiteral("https://t/204"), QStringLiteral("n1"), ProxyDelayTestMode::url));
        break;
    case 5:
        launch(s.getConfig(QStringLiteral("/h/profiles/p1.yaml")));
        break;
    case 6:
        launch(s.updateGeoData({QStringLiteral("GEOIP"), QStringLiteral("GEOIP.dat")}));
        break;
    case 7:
        // Not launched like the others: this is a plain call whose result is not waited for.
        s.resetTraffic();
        break;
    }
    QCOMPARE(withoutId(peer.readLine()), expected);
    s.shutdown();
}

void CoreBridgeTest::connectionEndEndsSentCalls() {
    // A core that dies with calls in flight: they end at once instead of
    // waiting out their limit, the crash is told, and later calls wait for
    // the next connection.
    CoreFixture f(Json{{"delayMs", {{"getMemory", 60000}}}});
    EventLog log;
    f.events.addListener(&log);
    QVERIFY(f.startCore());
    DiagnosticSink sink;
    auto memory = launch(f.controller->getMemory());
    // The line has to be with the core before the kill; otherwise the call might still be waiting
    // for a connection, which is a different case.
    QTRY_COMPARE(f.receivedLines().size(), 1);
    ::kill(pid_t(f.service->processId()), SIGKILL);
    QTRY_VERIFY(memory.done());
    QCOMPARE(memory.get(), qint64(0));
    QVERIFY(!f.controller->isCompleted());
    QTRY_VERIFY(log.entries.contains(QStringLiteral("crash:socket done")));
    // The end of the socket and the exit of the process arrive separately, so each is waited for
    // on its own.
    QTRY_COMPARE(countCode(sink.events, QStringLiteral("CORE_PROCESS_EXITED")), 1);
    // 137 is 128 plus 9, the usual way to give the end by SIGKILL as an exit code.
    QVERIFY(findCode(sink.events, QStringLiteral("CORE_PROCESS_EXITED"))
                ->content.split(u'\n')
                .contains(QStringLiteral("exit_code=137")));
    f.events.removeListener(&log);
}

// The fixture's second argument is the length from which a line counts as long, and 0 sends even
// short ones down that path. The data of the groups map is then left for its caller to decode, so
// a fault in it fails that call. For other replies the data is decoded with the line, and a fault
// in it is a fault of the line.
void CoreBridgeTest::longRepliesLeaveTheirDataToTheCaller() {
    // Every line counts as long here.
    CoreFixture f(nullptr, 0);
    DiagnosticSink sink;
    QVERIFY(f.startCore());
    // Created after the core has connected, so its first signal belongs to the peer. Waiting for
    // isConnected() would not do, as that is already true.
    QSignalSpy replaced(f.service.get(), &CoreService::connected);
    Peer peer(f.socketPath);
    QTRY_COMPARE(replaced.count(), 1);
    // Repeats the method and id of the request and puts `data` in unquoted, so a case can send
    // malformed JSON on purpose.
    auto answer = [&](const QString &line, const QByteArray &data) {
        const QByteArray method =
            QByteArray::fromStdString(Json::parse(line.toStdString()).at("method").get<std::string>());
        peer.write(R"({"method":")" + method + R"(","data":)" + data + R"(,"id":")" + idOf(line).toUtf8() +
                   R"(","code":0})");
    };

    auto groups = launch(f.controller->getProxiesGroups(QString(), {}, {}, ProxiesSortType::none));
    answer(peer.readLine(),
           R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["x"]},"x":{"name":"x","type":"Http"}})");
    QTRY_VERIFY(groups.done());
    QVERIFY2(!*groups.error, qPrintable(groups.errorMessage()));
    QVERIFY(groups.get());
    // The map has two entries but one group: `x` is a node and appears as a member of GLOBAL.
    QCOMPARE(groups.get()->size(), std::size_t(1));
    QCOMPARE((*groups.get())[0].all.at(0).name, QStringLiteral("x"));

    // An empty map is an answer: a core without groups.
    auto none = launch(f.controller->getProxiesGroups(QString(), {}, {}, ProxiesSortType::none));
    answer(peer.readLine(), "{}");
    QTRY_VERIFY(none.done());
    QVERIFY2(!*none.error, qPrintable(none.errorMessage()));
    // Two checks, because an empty list and no list at all mean different things to the caller.
    QVERIFY(none.get() && none.get()->empty());

    // Malformed data of a map read later ends that call with a decode failure.
    auto broken = launch(f.controller->getProxiesGroups(QString(), {}, {}, ProxiesSortType::none));
    // The comma before the closing bracket makes this invalid JSON.
    answer(peer.readLine(), R"({"GLOBAL":{"name":"GLOBAL","all":[1,]}})");
    QTRY_VERIFY(broken.done());
    QVERIFY(*broken.error);
    try {
        // Thrown again to look at its type: a DecodeError passes silently, anything else fails the
        // case.
        std::rethrow_exception(*broken.error);
    } catch (const DecodeError &) {
    } catch (...) {
        QFAIL("expected a decode failure");
    }

    // Malformed data of any other reply is a broken line, as ever.
    auto memory = launch(f.controller->getMemory());
    const QString line = peer.readLine();
    answer(line, "[1,]");
    QTRY_COMPARE(countCode(sink.events, QStringLiteral("CORE_IPC_RESULT_DECODE_FAILED")), 1);
    // The broken line was dropped without ending the call. It is still pending under its id, so
    // the second answer to the same request is accepted.
    QVERIFY(!memory.done());
    answer(line, R"("2048")");
    QTRY_VERIFY(memory.done());
    QCOMPARE(memory.get(), qint64(2048));
}

// `how` picks the branch of the test. The flag given to shutdownByUs, exitedWithCode and
// exitedWithSignal is true in the rows where the core had connected and false where it had not.
// Rows without a crash report have no notice either, since those ends were brought about by the
// bridge's own side or by a new connection.
void CoreBridgeTest::endingsToldOnce_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("faults");
    QTest::addColumn<CoreEnding>("expected");
    QTest::addColumn<int>("crashReports"); // "Core process crashed"
    QTest::addColumn<QString>("notice");   // what the user is told of an unexpected end, in English
    const QString crashed = QStringLiteral("The core process crashed");
    QTest::newRow("own shutdown") << "shutdown"
                                  << "{}" << CoreEnding::shutdownByUs(true) << 0 << QString();
    QTest::newRow("shutdown before connecting")
        << "shutdown early"
        << R"({"connectDelayMs":60000})" << CoreEnding::shutdownByUs(false) << 0 << QString();
    // The replaced core then exits too; that is not a second end.
    QTest::newRow("replaced") << "peer"
                              << "{}" << CoreEnding::replaced() << 0 << QString();
    QTest::newRow("killed") << "kill"
                            << "{}" << CoreEnding::exitedWithSignal(SIGKILL, true) << 1
                            << QStringLiteral("The core process crashed (signal 9)");
    QTest::newRow("exit code") << "request"
                               << R"({"exitAfterRequests":1,"exitCode":3})"
                               << CoreEnding::exitedWithCode(3, true) << 1
                               << QStringLiteral("The core process exited (exit code 3)");
    QTest::newRow("exit before connecting")
        << "start"
        << R"({"exitBeforeConnect":4})" << CoreEnding::exitedWithCode(4, false) << 1
        << QStringLiteral("The core process exited (exit code 4)");
    // The peer is not a process the service started, so there is no exit code or signal to name
    // and the notice stays general.
    QTest::newRow("stream ended") << "peer closes"
                                  << "{}" << CoreEnding::streamEnded() << 1 << crashed;
}

// Each branch brings about one ending, then the common part checks what was told. An ending can
// show itself twice, through the socket and through the process, but the listener must hear of it
// once.
void CoreBridgeTest::endingsToldOnce() {
    QFETCH(QString, how);
    QFETCH(QString, faults);
    QFETCH(CoreEnding, expected);
    QFETCH(int, crashReports);
    CoreFixture f(Json::parse(faults.toStdString()));
    EventLog log;
    f.events.addListener(&log);
    DiagnosticSink sink;
    // Held outside the branches, because leaving a branch would otherwise destroy the peer and end
    // its connection before the checks.
    std::unique_ptr<Peer> peer;
    if (how == QLatin1String("shutdown")) {
        QVERIFY(f.startCore());
        QVERIFY(f.controller->shutdown().endingReported);
    } else if (how == QLatin1String("shutdown early")) {
        auto preload = launch(f.controller->preload());
        QTRY_VERIFY(f.service->hasProcess());
        const CoreShutdownReport report = f.controller->shutdown();
        // The core was started but is still in its connect delay, so there is a process to end and
        // no connection to drop.
        QVERIFY(report.processTerminated && report.endingReported && !report.connectionDropped);
        QTRY_VERIFY(preload.done());
        QVERIFY(*preload.error);
    } else if (how == QLatin1String("peer")) {
        QVERIFY(f.startCore());
        peer = std::make_unique<Peer>(f.socketPath);
        QTRY_VERIFY(!log.crashes.empty());
        // The replaced core exits as well. Waiting for that puts the second sign of the same
        // ending before the count of crashes.
        QTRY_COMPARE(countCode(sink.events, QStringLiteral("CORE_PROCESS_EXITED")), 1);
        QVERIFY(f.controller->isCompleted()); // the peer's connection goes on
    } else if (how == QLatin1String("kill")) {
        QVERIFY(f.startCore());
        ::kill(pid_t(f.service->processId()), SIGKILL);
    } else if (how == QLatin1String("request")) {
        QVERIFY(f.startCore());
        auto memory = launch(f.controller->getMemory());
        QTRY_VERIFY(memory.done());
    } else if (how == QLatin1String("start")) {
        auto preload = launch(f.controller->preload());
        QTRY_VERIFY(preload.done());
    } else if (how == QLatin1String("peer closes")) {
        peer = std::make_unique<Peer>(f.socketPath);
        QTRY_VERIFY(f.service->isConnected());
        peer->socket.disconnectFromServer();
    }
    QTRY_VERIFY(!log.crashes.empty());
    // Whatever else comes in a while (the process's exit, the socket's
    // end), the end is told once. Real time: the outside process's exit
    // has no event of ours to wait for.
    QTest::qWait(300);
    QCOMPARE(log.crashes.size(), std::size_t(1));
    const CoreCrash &crash = log.crashes[0];
    QCOMPARE(crash.message, QStringLiteral("socket done"));
    QVERIFY(crash.ending);
    // Compared as JSON text, which a failed comparison can print in full.
    QCOMPARE(QString::fromStdString(toJson(*crash.ending).dump()),
             QString::fromStdString(toJson(expected).dump()));
    // An ending counts as unexpected exactly in the rows that also log a crash report.
    QCOMPARE(crash.isUnexpected(), crashReports > 0);
    QCOMPARE(countTitle(sink.events, QStringLiteral("Core process crashed")), crashReports);
    // The user reads what ended, never the event's internal text.
    QFETCH(QString, notice);
    if (!notice.isEmpty()) QCOMPARE(appText(crash.noticeText(), QStringLiteral("en")), notice);
    f.events.removeListener(&log);
}

void CoreBridgeTest::restartExpectationEndsWithTheRestart() {
    // The first core is slow to connect; the controller restarts it twice
    // before it ever connects (the first restart fails, the second works),
    // and then the core really crashes.
    CoreFixture f(Json{{"connectDelayMs", 60000}});
    EventLog log;
    f.events.addListener(&log);
    DiagnosticSink sink;
    auto first = launch(f.controller->preload());
    QTRY_VERIFY(f.service->hasProcess());
    // The expectation is a local of the coroutine, so it lasts until the coroutine ends, whether
    // preload succeeds or throws. It must be taken before shutdown(), which already ends the old
    // core.
    auto restart = [](CoreEventManager &events, CoreController &c) -> QCoro::Task<bool> {
        RestartExpectation expected = events.expectRestart();
        c.shutdown();
        co_await c.preload();
        co_return true;
    };

    // A process gets its environment when it starts, so this changes the next core and not the one
    // already running.
    qputenv("TESSARA_CORE_FAULTS", R"({"exitBeforeConnect":1})");
    auto failed = launch(restart(f.events, *f.controller));
    QTRY_VERIFY(failed.done());
    QCOMPARE(failed.errorMessage(), QStringLiteral("Core process exited before IPC connection"));
    // The failed restart must have given up its expectation too, or a later real crash would pass
    // as expected.
    QVERIFY(!f.events.restartExpected());

    qunsetenv("TESSARA_CORE_FAULTS");
    auto worked = launch(restart(f.events, *f.controller));
    QTRY_VERIFY(worked.done());
    QVERIFY2(!*worked.error, qPrintable(worked.errorMessage()));
    QVERIFY(!f.events.restartExpected());
    QVERIFY(f.controller->isCompleted());
    // The ends during the restarts (the first core shut down, the second
    // exiting early) were expected: no crash report.
    QTRY_COMPARE(log.crashes.size(), std::size_t(2));
    QVERIFY(log.crashes[0].restartExpected && log.crashes[1].restartExpected);
    QCOMPARE(countTitle(sink.events, QStringLiteral("Core process crashed")), 0);

    ::kill(pid_t(f.service->processId()), SIGKILL);
    QTRY_COMPARE(log.crashes.size(), std::size_t(3));
    // The kill comes after both restarts, so this third ending is a real crash and is reported as
    // one.
    QVERIFY(!log.crashes[2].restartExpected);
    QVERIFY(log.crashes[2].isUnexpected());
    QTRY_COMPARE(countTitle(sink.events, QStringLiteral("Core process crashed")), 1);
    // The very first preload was waiting for a core that the first restart shut down; it must have
    // ended and not stay suspended.
    QVERIFY(first.done());
    f.events.removeListener(&log);
}

void CoreBridgeTest::repliesCutAnyWayOnTheWire() {
    // The bridge puts lines together from whatever pieces the connection
    // hands it: a reply in two writes, two replies and an event in one, and
    // a reply longer than one read of the connection.
    CoreFixture f;
    EventLog log;
    f.events.addListener(&log);
    Peer peer(f.socketPath);
    QTRY_VERIFY(f.service->isConnected());
    CoreService &s = *f.service;
    // Builds the full reply including its line break but does not send it, so the case can cut the
    // bytes where it likes. The text is put between quotes and must not need escaping.
    auto reply = [](const QString &request, const QByteArray &text) {
        const QByteArray method =
            QByteArray::fromStdString(Json::parse(request.toStdString()).at("method").get<std::string>());
        return R"({"method":")" + method + R"(","data":")" + text + R"(","id":")" + idOf(request).toUtf8() +
               R"(","code":0})" + '\n';
    };
    auto first = launch(s.getExternalProviders());
    const QByteArray a = reply(peer.readLine(), "first");
    auto second = launch(s.getExternalProvider(QStringLiteral("p1")));
    const QByteArray b = reply(peer.readLine(), "second");
    auto third = launch(s.getExternalProviders());
    // 614400 bytes, more than one read of the connection brings.
    const QByteArray big(600 * 1024, 'x');
    const QByteArray c = reply(peer.readLine(), big);
    const QByteArray event = R"({"method":"message","data":{"type":"loaded","data":"p1"},"id":"","code":0})"
                             "\n";

    // The first ten bytes end right after `{"method":`, so there is no whole line yet.
    peer.socket.write(a.left(10));
    peer.socket.flush();
    // A short real wait lets this piece arrive alone; the bridge has to keep it and put the rest
    // behind it.
    QTest::qWait(20);
    QVERIFY(!first.done());
    // One write with the rest of the first reply, the whole second one, an event and the start of
    // the third: three lines end here and a fourth stays open.
    peer.socket.write(a.mid(10) + b + event + c.left(1000));
    peer.socket.flush();
    QTRY_VERIFY(second.done());
    QCOMPARE(first.get(), QStringLiteral("first"));
    QCOMPARE(second.get(), QStringLiteral("second"));
    QTRY_COMPARE(log.entries, QStringList{QStringLiteral("loaded:p1")});
    // A thousand bytes of the third reply are there, but without its line break it must not be
    // handled.
    QVERIFY(!third.done());
    peer.socket.write(c.mid(1000));
    peer.socket.flush();
    QTRY_VERIFY(third.done());
    QCOMPARE(third.get(), QString::fromLatin1(big));
    // Together the two zeros show that each reply found its call, even though the first and third
    // used the same method.
    QCOMPARE(s.pendingCallCount(), 0);
    QCOMPARE(s.unmatchedReplyCount(), 0);
    f.events.removeListener(&log);
    s.shutdown();
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_core_tests.cpp"
