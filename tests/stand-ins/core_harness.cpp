/*
 * Plays the app's side of the connection for one core process. The constructor listens on a socket
 * in a temporary folder, and the start methods launch the core with that socket's name and wait
 * for it to connect. Incoming bytes are cut into lines by onReadyRead(), which fills the lists
 * that waitReply(), events() and the accessors read. All waiting runs the Qt event loop, since
 * lines are only stored while it turns.
 */
#include "core_harness.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace mv::test {

CoreHarness::CoreHarness() {
    // A folder needs the execute bit for its owner to reach the files in it.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(m_dir.path()).mkdir(QStringLiteral("home"));
    // Must come before listen(), which applies the option when it creates the socket.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(m_dir.filePath(QStringLiteral("TessaraSocket_1.sock")));
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several pending connections, so the queue is emptied. The
        // latest connection becomes the one in use.
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            m_socket = socket;
            connect(socket, &QLocalSocket::readyRead, this, &CoreHarness::onReadyRead);
        }
    });
    m_process.setProgram(QStringLiteral(TESSARA_CORE_PATH));
}

CoreHarness::~CoreHarness() {
    // Runs before the members are destroyed, so the core is stopped while its socket and folder
    // still exist.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool CoreHarness::start(const QMap<QString, QString> &env) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Faults inherited from the test's own environment are removed first, so only those in `env`
    // take effect.
    environment.remove(QStringLiteral("TESSARA_CORE_FAULTS"));
    environment.remove(QStringLiteral("TESSARA_CORE_FAULT_FILE"));
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        environment.insert(it.key(), it.value());
    m_process.setProcessEnvironment(environment);
    m_process.setArguments({m_server.fullServerName()});
    m_process.start();
    // A core that exits early ends the wait at once; the check after it tells that case from a
    // connection.
    return QTest::qWaitFor([this] { return !m_socket.isNull() || m_process.state() == QProcess::NotRunning; },
                           10000) &&
           !m_socket.isNull();
}

bool CoreHarness::startVia(const QString &program, const QStringList &arguments) {
    m_process.setProgram(program);
    // The core's path and socket name come last, so with `sh -c script` they become $0 and $1.
    m_process.setArguments(arguments +
                           QStringList{QStringLiteral(TESSARA_CORE_PATH), m_server.fullServerName()});
    m_process.start();
    return QTest::qWaitFor([this] { return !m_socket.isNull(); }, 10000);
}

int CoreHarness::startExpectingExit(const QMap<QString, QString> &env) {
    // The result is ignored, because false is what a core that exits before connecting gives.
    start(env);
    waitForExit(10000);
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void CoreHarness::onReadyRead() {
    // A read may end in the middle of a line; the rest stays in the buffer until its line feed
    // arrives.
    m_buffer += m_socket->readAll();
    qsizetype nl;
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(nl);
        m_buffer.remove(0, nl + 1);
        m_raw << line;
        // With exceptions off, bad JSON gives a discarded value, and the line is then kept in
        // m_raw only.
        Json value = Json::parse(line.toStdString(), nullptr, false);
        if (value.is_discarded() || !value.is_object()) continue;
        // Events have an empty id and so stay out of the reply order.
        if (value.contains("id") && value["id"].is_string() && !value["id"].get<std::string>().empty())
            m_replyOrder.push_back(value["id"].get<std::string>());
        m_lines.push_back(std::move(value));
    }
}

void CoreHarness::sendRaw(const QByteArray &line) {
    if (!m_socket) return;
    m_socket->write(line + '\n');
    // Hands the bytes over now instead of at the next turn of the event loop.
    m_socket->flush();
}

Json CoreHarness::call(const std::string &method, const Json &data) {
    // The counter is shared by all methods, giving ids such as "initClash#1" and "setupConfig#2".
    const std::string id = method + "#" + std::to_string(++m_nextId);
    const QByteArray line = QByteArray("{\"method\":\"") + method.c_str() +
                            "\",\"data\":" + data.dump().c_str() + ",\"id\":\"" + id.c_str() + "\"}";
    sendRaw(line);
    return waitReply(id);
}

Json CoreHarness::waitReply(const std::string &id, int timeoutMs) {
    Json found;
    QTest::qWaitFor(
        [&] {
            // Lines are never removed, so a reply that came before this call is found too.
            for (const auto &line : m_lines)
                if (line.value("id", std::string()) == id) {
                    found = line;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

std::vector<Json> CoreHarness::events(const std::string &type) const {
    std::vector<Json> out;
    for (const auto &line : m_lines) {
        // The default "x" keeps a line without an id from passing as an event.
        if (line.value("id", std::string("x")) != "" || !line.contains("data") || !line["data"].is_object())
            continue;
        if (line["data"].value("type", std::string()) == type) out.push_back(line["data"]["data"]);
    }
    return out;
}

bool CoreHarness::initialise() {
    Json init = {{"home-dir", home().toStdString()}, {"version", 1}};
    const Json reply = callRecord("initClash", init);
    return reply.is_object() && reply["data"] == true;
}

Json CoreHarness::setup(const QString &yaml, const Json &selectedMap) {
    // The request carries no YAML and no path, so the file must be in the home before it is sent.
    writeFile(QDir(home()).filePath(QStringLiteral("config.yaml")), yaml.toUtf8());
    return callRecord("setupConfig",
                      Json{{"selected-map", selectedMap}, {"test-url", "http://127.0.0.1:9/"}});
}

void CoreHarness::writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

void CoreHarness::closeConnection() {
    // Drops the connection at once, without sending pending data.
    if (m_socket) m_socket->abort();
}

bool CoreHarness::waitForExit(int timeoutMs) {
    return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
}

} // namespace mv::test
