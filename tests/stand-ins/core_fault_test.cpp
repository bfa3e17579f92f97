/*
 * Runs the core with faults planned in advance and checks that each one shows up at the socket, on
 * standard error or in the exit code. A plan is JSON handed over in the environment, or in a
 * control file that can be rewritten while the core runs. Tests start a CoreHarness, send request
 * lines, then look at matched replies, raw lines, reply order or the process. The environment is
 * fixed when the process starts, so a plan must be complete before start() is called.
 */
#include "core_harness.h"
#include "local_servers.h"
#include "stand_in_tests.h"

#include <QDateTime>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

using mv::test::CoreHarness;
using mv::test::Json;

namespace {

// Wraps a fault plan in the one-entry environment map that start() and startExpectingExit() take.
QMap<QString, QString> plan(const char *json) {
    return {{u"TESSARA_CORE_FAULTS"_qs, QString::fromUtf8(json)}};
}

// Ends with a line break at top level, so a test can append another top-level key such as
// mixed-port. "a" comes first in the group, which makes it the selection before any change.
const char *const kTwoNodes = R"(proxies:
  - name: "a"
    type: "socks5"
    server: "127.0.0.1"
    port: 1080
  - name: "b"
    type: "socks5"
    server: "127.0.0.1"
    port: 1081
proxy-groups:
  - name: "Sel"
    type: "select"
    proxies: ["a", "b"]
)";

} // namespace

void CoreFaultTest::exitBeforeConnecting() {
    CoreHarness core;
    // startExpectingExit() gives -1 for a crash, so 3 also proves a normal exit.
    QCOMPARE(core.startExpectingExit(plan(R"({"exitBeforeConnect":3})")), 3);
}

void CoreFaultTest::stderrLineAndLateConnection() {
    CoreHarness core;
    // The 300 ms delay lies well inside the 10 seconds start() waits for the connection.
    QVERIFY(core.start(plan(R"({"stderrLine":"core says boom","connectDelayMs":300})")));
    QByteArray errors;
    // Each read drains the channel, so the pieces are added up; the text may arrive split over
    // several reads.
    QTRY_VERIFY((errors += core.process().readAllStandardError()).contains("core says boom"));
    CORE_COMPARE_JSON(core.call("getIsInit")["data"], Json(false));
}

void CoreFaultTest::answerOverrides_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("answer");
    // The only row that sets a code; the others expect the default of 0.
    QTest::newRow("error text") << "setupConfig"
                                << R"({"code":-1,"data":"core exploded"})";
    QTest::newRow("false") << "initClash"
                           << R"({"data":false})";
    QTest::newRow("wrong type") << "getProxies"
                                << R"({"data":"not an object"})";
    QTest::newRow("null") << "validateConfig"
                          << R"({"data":null})";
}

void CoreFaultTest::answerOverrides() {
    QFETCH(QString, method);
    QFETCH(QString, answer);
    CoreHarness core;
    // Both places are filled in one arg() call, giving for example
    // {"answer":{"initClash":{"data":false}}}. The answer goes in as bare JSON, not as a quoted
    // string.
    QVERIFY(core.start({{u"TESSARA_CORE_FAULTS"_qs, u"{\"answer\":{\"%1\":%2}}"_qs.arg(method, answer)}}));
    const Json expected = Json::parse(answer.toStdString());
    const Json reply = core.call(method.toStdString(), "{}");
    CORE_COMPARE_JSON(reply["data"], expected.value("data", Json()));
    // A row without a code expects 0, so even an answer of the wrong type arrives as a success.
    QCOMPARE(reply["code"].get<int>(), expected.value("code", 0));
    // Other methods keep working.
    QCOMPARE(core.call("getMemory")["code"].get<int>(), 0);
}

void CoreFaultTest::refusedListenerAndPretendedSwitch() {
    CoreHarness core;
    QVERIFY(core.start(plan(R"({"refuseListener":true,"lieChangeProxy":true})")));
    QVERIFY(core.initialise());
    // The port must have no other listener, because a refused connection is taken below as proof
    // that the core did not open it.
    const quint16 port = mv::test::freeLoopbackPort();
    CORE_COMPARE_JSON(core.setup(QString::fromUtf8(kTwoNodes) + u"mixed-port: %1\n"_qs.arg(port))["data"],
                      Json(""));
    CORE_COMPARE_JSON(core.call("startListener")["data"], Json(false));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    // The connection attempt finishes in the event loop, so the error has to be polled for.
    QTRY_COMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);

    // The reply is the same as for a real switch: empty text and code 0. Only getProxies shows
    // that "Sel" still stands on "a".
    const Json reply = core.callRecord("changeProxy", Json{{"group-name", "Sel"}, {"proxy-name", "b"}});
    CORE_COMPARE_JSON(reply["data"], Json(""));
    QCOMPARE(reply["code"].get<int>(), 0);
    CORE_COMPARE_JSON(core.call("getProxies")["data"]["Sel"]["now"], Json("a"));
}

void CoreFaultTest::garbageLines() {
    CoreHarness core;
    // Inside the raw string, \r is a JSON escape, so the core sends a real carriage return. The
    // second line is valid JSON with an id nobody asked for.
    QVERIFY(core.start(plan(R"({"garbage":["hello\r","{\"method\":\"nope\",\"id\":\"x\"}"]})")));
    CORE_COMPARE_JSON(core.call("getIsInit")["data"], Json(false));
    // Two garbage lines and the getIsInit reply make three. call() returns once its reply is in,
    // so lines sent before it have been stored too.
    QVERIFY(core.rawLines().size() >= 3);
    // The harness cuts at the line feed only, which leaves the carriage return in place.
    QCOMPARE(core.rawLines()[0], QByteArray("hello\r"));
    QCOMPARE(core.rawLines()[1], QByteArray(R"({"method":"nope","id":"x"})"));
}

void CoreFaultTest::delayedAndReorderedReplies() {
    CoreHarness core;
    // getIsInit is held for 400 ms, while getProxies replies are swapped in order.
    QVERIFY(core.start(plan(R"({"delayMs":{"getIsInit":400},"reorder":["getProxies"]})")));
    // A held reply does not hold the others back.
    core.sendRaw(R"({"method":"getIsInit","data":null,"id":"slow"})");
    core.sendRaw(R"({"method":"getMemory","data":null,"id":"fast"})");
    QVERIFY(core.waitReply("slow").is_object());
    // Two calls of the same method: the later one is answered first.
    core.sendRaw(R"({"method":"getProxies","data":null,"id":"p1"})");
    core.sendRaw(R"({"method":"getProxies","data":null,"id":"p2"})");
    // "p1" is expected last, so once it is here all four ids are in the recorded order.
    QVERIFY(core.waitReply("p1").is_object());
    QCOMPARE(core.replyOrder(), (std::vector<std::string>{"fast", "slow", "p2", "p1"}));
}

void CoreFaultTest::exitAfterRequestsAndOnCommand() {
    {
        // The inner block destroys the first harness, with its socket and folder, before the
        // second is built.
        CoreHarness core;
        QVERIFY(core.start(plan(R"({"exitAfterRequests":2,"exitCode":7})")));
        CORE_COMPARE_JSON(core.call("getIsInit")["data"], Json(false));
        // This is the second request, the one that triggers the exit. call() would wait its full
        // 10 seconds for a reply that never comes.
        core.sendRaw(R"({"method":"getIsInit","data":null,"id":"last"})");
        QVERIFY(core.waitForExit(5000));
        QCOMPARE(core.process().exitCode(), 7);
        // With a timeout of 0 only lines already received are searched, and a null Json means none
        // matched.
        QVERIFY(core.waitReply("last", 0).is_null());
    }
    CoreHarness core;
    const QString control = core.dirPath(u"faults.json"_qs);
    // The control file starts as an empty plan, so the core comes up and answers normally.
    core.writeFile(control, "{}");
    QVERIFY(core.start({{u"TESSARA_CORE_FAULT_FILE"_qs, control}}));
    CORE_COMPARE_JSON(core.call("getIsInit")["data"], Json(false));
    core.writeFile(control, R"({"exitNow":true,"exitCode":5})");
    // A request follows the rewrite, so the new plan is in place before the core handles this
    // line.
    core.sendRaw(R"({"method":"getIsInit","data":null,"id":"after"})");
    QVERIFY(core.waitForExit(5000));
    QCOMPARE(core.process().exitCode(), 5);
}

void CoreFaultTest::errorLogsWithOrigin() {
    // "Origin" mixes strings with a number on purpose: the event must carry the record through
    // unchanged, key order included.
    const char *log =
        R"({"LogLevel":"error","Payload":"dial tcp 1.2.3.4:443: connection refused","Origin":["a.go:1",7,"b.go:2"]})";
    CoreHarness core;
    QVERIFY(core.start({{u"TESSARA_CORE_FAULTS"_qs, u"{\"logs\":[%1]}"_qs.arg(QString::fromUtf8(log))}}));
    // Planned logs are held back until startLog asks for them.
    QVERIFY(core.events("log").empty());
    CORE_COMPARE_JSON(core.call("startLog")["data"], Json(true));
    QTRY_COMPARE(core.events("log").size(), size_t(1));
    CORE_COMPARE_JSON(core.events("log")[0], Json::parse(log));
    // Event lines carry the method "message" and an empty id.
    const auto line = std::find_if(core.rawLines().begin(), core.rawLines().end(),
                                   [](const QByteArray &l) { return l.contains("\"type\":\"log\""); });
    QVERIFY(line != core.rawLines().end());
    QVERIFY(line->startsWith(R"({"method":"message","data":{"type":"log","data":)"));
    QVERIFY(line->endsWith(R"(,"id":"","code":0})"));
}

void CoreFaultTest::transcriptOfReceivedLines() {
    CoreHarness core;
    // The transcript lies beside the home folder, not in it.
    const QString transcript = core.dirPath(u"transcript.log"_qs);
    QVERIFY(core.start({{u"TESSARA_CORE_TRANSCRIPT"_qs, transcript}}));
    QVERIFY(core.initialise());
    core.sendRaw("this is not json");
    // The file is read right after this reply, so the core must have written the line to the
    // transcript before answering it.
    QCOMPARE(core.call("getMemory")["code"].get<int>(), 0);
    QFile file(transcript);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // One line for the arguments and three for the requests. The final line break adds an empty
    // piece, which the loop skips.
    QVERIFY(lines.size() >= 4);
    QVERIFY(lines[0].contains(core.dirPath(u"TessaraSocket_1.sock"_qs).toUtf8())); // its argv
    QByteArrayList received;
    for (const QByteArray &line : lines.mid(1)) {
        if (line.isEmpty()) continue;
        // Only the first tab separates time from request; later tabs would belong to the request
        // itself.
        const qsizetype tab = line.indexOf('\t');
        // Rejects both a missing tab (-1) and an empty time (0).
        QVERIFY(tab > 0);
        QVERIFY2(QDateTime::fromString(QString::fromLatin1(line.left(tab)), Qt::ISODateWithMs).isValid(),
                 line);
        received << line.mid(tab + 1);
    }
    // The line that is not JSON counts as well: the transcript records what was received, not what
    // was understood.
    QCOMPARE(received.size(), 3);
    QVERIFY(received[0].startsWith(R"({"method":"initClash")"));
    QCOMPARE(received[1], QByteArray("this is not json"));
    QVERIFY(received[2].startsWith(R"({"method":"getMemory")"));
}
