/*
 * Sends the fake backend malformed, slow, idle and oversized traffic and checks that it answers,
 * closes or logs within its bounds and keeps serving afterwards. Two processes started once are
 * shared by the tests: one with tight limits and a log file, one with default settings. Tests of
 * broken input write raw bytes through openRaw, because an ordinary HTTP client would not produce
 * such requests; the large bodies go through the process helper. The request log builds up across
 * tests, so checks look at the last entry or at a path that no other test requests on that
 * process.
 */
#include "fake_backend_tests.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

#include <vector>

using mv::Json;
using mv::test::FakeBackendProcess;
using mv::test::HttpResult;
using Origin = FakeBackendProcess::Origin;

namespace {

/// A TLS connection to the fake that writes raw bytes, as a hostile peer would.
std::unique_ptr<QSslSocket> openRaw(FakeBackendProcess &fake, Origin origin = Origin::Primary) {
    auto socket = std::make_unique<QSslSocket>();
    socket->setSslConfiguration(fake.trustingConfiguration());
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), fake.port(origin));
    if (!socket->waitForEncrypted(10000)) return nullptr;
    return socket;
}

/// Everything the fake sends until it closes the connection (at most `ms`).
/// `drip` is written one byte at a time meanwhile, as a slow client does.
QByteArray readUntilClosed(QSslSocket &socket, int ms, QByteArray drip = {}) {
    QDeadlineTimer deadline(ms);
    QByteArray answer;
    // The loop ends on a close or on the deadline, and the returned bytes do not tell which; a
    // caller that needs the close has to check the socket's state, as readDeadlines does.
    while (socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        if (!drip.isEmpty()) {
            socket.write(drip.left(1));
            drip.remove(0, 1);
            socket.flush();
        }
        // This wait sets the pace of the drip: with no data coming back, about one byte goes out
        // per 100 ms. It also lets the socket process its traffic without an event loop.
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    return answer + socket.readAll();
}

QByteArray statusLine(const QByteArray &answer) {
    // Without a CRLF indexOf gives -1 and left(-1) is empty, so a missing or cut answer fails the
    // callers' startsWith checks.
    return answer.left(answer.indexOf("\r\n"));
}

} // namespace

void FakeBackendHardeningTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_logPath = m_dir.filePath(QStringLiteral("requests.jsonl"));
    // Short read deadlines and a small connection cap, so that the bounds show quickly.
    m_bounded = std::make_unique<FakeBackendProcess>(
        QStringList{"--log-file", m_logPath, "--read-timeout-ms", "500", "--max-connections", "8"});
    m_plain = std::make_unique<FakeBackendProcess>();
    QString error;
    QVERIFY2(m_bounded->start(&error), qPrintable(error));
    QVERIFY2(m_plain->start(&error), qPrintable(error));
}

void FakeBackendHardeningTest::rawBytesAreLoggedSafely_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("path");
    // The literal is split after the 0xFF because a hex escape takes in as many hex digits as
    // follow, and the b would become part of it.
    QTest::newRow("0xFF in a header value")
        << QByteArray("GET /api/v1/config/app HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Note: a\xff"
                      "b\r\n\r\n")
        << QByteArray("/api/v1/config/app");
    QTest::newRow("0xFF in the target")
        << QByteArray("GET /api/v1/plan/list?x=\xff HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        << QByteArray("/api/v1/plan/list");
    // 0xFF cannot occur in UTF-8, so the log holds U+FFFD, the bytes EF BF BD, and the entry has
    // to be looked up under that path.
    QTest::newRow("0xFF in the path") << QByteArray("GET /api/v1/\xff HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                                      << QByteArray("/api/v1/\xef\xbf\xbd");
}

// Bytes that are not UTF-8 are logged with replacement characters: the fake
// keeps running with a log file, and its control log keeps answering.
void FakeBackendHardeningTest::rawBytesAreLoggedSafely() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, path);
    for (FakeBackendProcess *fake : {m_bounded.get(), m_plain.get()}) {
        auto socket = openRaw(*fake);
        QVERIFY(socket);
        socket->write(request);
        QVERIFY(socket->waitForReadyRead(10000));
        QVERIFY(statusLine(socket->readAll()).startsWith("HTTP/1.1 "));
        QVERIFY2(fake->running(), "the fake died on the request");
        const Json log = fake->requests(QString::fromUtf8(path));
        QVERIFY2(!log.empty(), "the control log does not answer");
        const Json &entry = log.back();
        if (entry["headers"].contains("x-note"))
            QCOMPARE(entry["headers"]["x-note"].get<std::string>(), "a\xef\xbf\xbd"
                                                                    "b");
    }
    QFile file(m_logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    // With exceptions switched off, a line that is not JSON gives a discarded value, so it fails
    // the check instead of throwing out of the test.
    QVERIFY(!Json::parse(lines.last().toStdString(), nullptr, false).is_discarded());
}

void FakeBackendHardeningTest::readDeadlines_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("drip");
    QTest::addColumn<int>("status");
    // The head is 462 bytes, some 46 seconds at 100 ms a byte. Each byte arrives well inside the
    // 500 ms limit, so a 408 shows that the deadline covers the head as a whole and does not
    // restart with each byte.
    QTest::newRow("slow client") << QByteArray()
                                 << QByteArray(
                                        "GET /api/v1/config/app HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " +
                                        QByteArray(400, 'a') + "\r\n\r\n")
                                 << 408;
    QTest::newRow("head without its end")
        << QByteArray("GET /api/v1/config/app HTTP/1.1\r\nHost: 127.0.0.1\r\n") << QByteArray() << 408;
    // The body has 7 of the 100 announced bytes, so the fake waits for 93 that do not come.
    QTest::newRow("short body") << QByteArray("POST /api/v1/feedback/submit HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                              "Content-Length: 100\r\n\r\n{\"a\":1}")
                                << QByteArray() << 408;
    QTest::newRow("bare LF request") << QByteArray("GET /api/v1/config/app HTTP/1.1\nHost: 127.0.0.1\n\n")
                                     << QByteArray() << 400;
    QTest::newRow("bare LF after a header")
        << QByteArray("GET /api/v1/config/app HTTP/1.1\r\nHost: 127.0.0.1\n\r\n") << QByteArray() << 400;
}

// A request that does not arrive in time, or never can, is answered with an
// error and its connection closed; the fake goes on serving.
void FakeBackendHardeningTest::readDeadlines() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, drip);
    QFETCH(int, status);
    auto socket = openRaw(*m_bounded);
    QVERIFY(socket);
    socket->write(request);
    const QByteArray answer = readUntilClosed(*socket, 20000, drip);
    QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(statusLine(answer).startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '),
             answer.left(80).constData());
    QCOMPARE(m_bounded->api("GET", "/api/v1/config/app").status, 200);
}

// Idle connections beyond the cap are closed, oldest first; new ones are served.
void FakeBackendHardeningTest::idleConnectionsAreCapped() {
    std::vector<std::unique_ptr<QSslSocket>> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(openRaw(*m_bounded, Origin::Backup));
        QVERIFY(idle.back());
    }
    const auto open = [&] {
        int n = 0;
        for (const auto &s : idle)
            n += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    };
    // Twenty connections against a cap of 8 leave at least 12 to close. qWaitFor runs the event
    // loop, which the sockets need to notice that the peer has closed them.
    QVERIFY2(QTest::qWaitFor([&] { return open() <= 8; }, 10000), qPrintable(QString::number(open())));
    // The newest survive.
    QCOMPARE(idle.back()->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(m_bounded->api("GET", "/api/v1/config/app", nullptr, {}, Origin::Backup).status, 200);
}

// The request log keeps a bounded prefix of each body and its length.
void FakeBackendHardeningTest::bodiesAreLoggedAsPrefixes() {
    const qsizetype size = 15 * 1024 * 1024;
    const QByteArray body(size, 'x');
    for (int i = 0; i < 8; ++i) {
        const HttpResult r = m_plain->request("POST", m_plain->url(QStringLiteral("/api/v1/feedback/submit")),
                                              body, {{"Content-Type", "application/json"}});
        QVERIFY(r.finished);
    }
    QVERIFY(m_plain->running());
    const Json log = m_plain->requests(QStringLiteral("/api/v1/feedback/submit"));
    // The exact count holds because no other test posts to this path on m_plain; the short-body
    // row goes to m_bounded.
    QCOMPARE(log.size(), std::size_t(8));
    for (const Json &entry : log) {
        QCOMPARE(entry["body_bytes"].get<qsizetype>(), size);
        // Each body is 15,728,640 bytes, of which 65,536 are kept, so eight requests leave 512 KiB
        // of body text in the log instead of 120 MiB.
        QCOMPARE(entry["body"].get<std::string>().size(), std::size_t(64 * 1024));
        QVERIFY(entry["body_truncated"] == true);
    }
}
