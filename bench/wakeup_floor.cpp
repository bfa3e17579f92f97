// The floor of bench/idle-program-cpu's fetching case: what a Qt program on
// the same display pays, doing nothing of the client's, to be woken by the
// proxy core's socket as often as a fetch through the mixed port wakes the
// client. It listens on a Unix-domain socket; a child process of its own
// connects and writes what the stand-in core sends for one connection (its
// request event and its log line, each with a write of its own) twice a
// second; each line is split off and parsed as JSON, as the bridge reads it,
// and dropped.
//
//   wakeup-floor            prints "ready" once the peer is connected
//   wakeup-floor --peer P   (internal) the writing peer, connected to P
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

// One connection's events as the stand-in core writes them.
const QByteArray kEvents = QByteArrayLiteral(
    R"({"method":"message","data":{"type":"request","data":{"id":"3f6c2b0e-8d1a-4c7e-9b52-1a2b3c4d5e6f",)"
    R"("metadata":{"network":"tcp","type":"HTTP","sourceIP":"127.0.0.1","destinationIP":"127.0.0.1",)"
    R"("sourcePort":"51324","destinationPort":"40123","host":"127.0.0.1","process":"","processPath":""},)"
    R"("upload":0,"download":0,"start":"2026-12-18T11:20:00.000Z","chains":["DIRECT"],"rule":"Match",)"
    R"("rulePayload":""}}})"
    "\n"
    R"({"method":"message","data":{"type":"log","data":{"LogLevel":"info",)"
    R"("Payload":"[TCP] 127.0.0.1:51324 --> 127.0.0.1:40123 match Match using DIRECT"}}})"
    "\n");

int runPeer(const QString &path) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000)) return 1;
    QTimer tick;
    // Line by line, each its own write, as the core sends its events.
    const QList<QByteArray> lines = kEvents.split('\n');
    QObject::connect(&tick, &QTimer::timeout, &socket, [&socket, &lines] {
        for (const QByteArray &line : lines) {
            if (line.isEmpty()) continue;
            socket.write(line + '\n');
            socket.flush();
        }
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, qApp, &QCoreApplication::quit);
    tick.start(500);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && qstrcmp(argv[1], "--peer") == 0) {
        QCoreApplication app(argc, argv);
        return runPeer(QString::fromLocal8Bit(argv[2]));
    }
    // The script asks the client for its frame count with SIGUSR1; there is none here.
    std::signal(SIGUSR1, SIG_IGN);
    // The client's kind of application, connected to the display.
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QLocalServer server;
    const QString path = dir.filePath(QStringLiteral("core.sock"));
    if (!dir.isValid() || !server.listen(path)) return 1;
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer"), path});
    if (!server.waitForNewConnection(5000)) return 1;
    QLocalSocket *socket = server.nextPendingConnection();
    std::size_t lines = 0;
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &lines] {
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine();
            const auto value =
                nlohmann::json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
            if (!value.is_discarded()) ++lines;
        }
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &peer, [&peer] {
        peer.kill();
        peer.waitForFinished(1000);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}
