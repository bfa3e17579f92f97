#pragma once
// Starts the built TessaraCore against a Unix socket of the test's own and
// talks to it with literal JSON lines, exactly as the app does.
#include <nlohmann/json.hpp>

#include <QLocalServer>
#include <QLocalSocket>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

/// Compares two JSON values by their text (key order included).
#define CORE_COMPARE_JSON(actual, expected)                                                                  \
    QCOMPARE(QString::fromStdString(::mv::test::Json(actual).dump()),                                        \
             QString::fromStdString(::mv::test::Json(expected).dump()))

namespace mv::test {

using Json = nlohmann::ordered_json;

class CoreHarness : public QObject {
    Q_OBJECT
public:
    CoreHarness();
    ~CoreHarness() override;

    /// Starts the core with extra environment variables; true once it connected.
    bool start(const QMap<QString, QString> &env = {});
    /// Starts the core through `program` (given the core's path and the socket path as
    /// its arguments), so that the core's parent is that program; true once it connected.
    bool startVia(const QString &program, const QStringList &arguments);
    /// Whether the core's connection is still open.
    bool isConnected() const { return m_socket && m_socket->state() == QLocalSocket::ConnectedState; }
    /// Starts the core and waits for it to exit without connecting; its exit code.
    int startExpectingExit(const QMap<QString, QString> &env);

    /// Sends a request line built from its parts and waits for the reply with its id.
    /// A null Json when no reply came.
    Json call(const std::string &method, const Json &data = nullptr);
    /// Sends a request whose data is the JSON text of `record`.
    Json callRecord(const std::string &method, const Json &record) { return call(method, record.dump()); }
    /// Sends one raw line (a line end is added).
    void sendRaw(const QByteArray &line);
    /// Waits for the reply carrying `id`.
    Json waitReply(const std::string &id, int timeoutMs = 10000);

    /// Every event received so far of one type ("log", "delay", "request", "loaded").
    std::vector<Json> events(const std::string &type) const;
    /// Every line received, as written by the core.
    const QList<QByteArray> &rawLines() const { return m_raw; }
    /// Reply ids in the order their lines arrived.
    const std::vector<std::string> &replyOrder() const { return m_replyOrder; }

    /// initClash with the harness's home, then config.yaml written and setupConfig.
    bool initialise();
    Json setup(const QString &yaml, const Json &selectedMap = Json::object());

    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString dirPath(const QString &name) const { return m_dir.filePath(name); }
    void writeFile(const QString &path, const QByteArray &content);

    QProcess &process() { return m_process; }
    /// Closes the app side of the connection, as the app does when it quits.
    void closeConnection();
    bool waitForExit(int timeoutMs);

private:
    void onReadyRead();

    QTemporaryDir m_dir;
    QLocalServer m_server;
    QPointer<QLocalSocket> m_socket;
    QProcess m_process;
    QByteArray m_buffer;
    QList<QByteArray> m_raw;
    std::vector<Json> m_lines;
    std::vector<std::string> m_replyOrder;
    int m_nextId = 0;
};

} // namespace mv::test
