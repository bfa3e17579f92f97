#pragma once
// Runs the fake-backend program for a test: starts it on OS-chosen ports,
// reads the ports and the test CA it prints, and offers HTTPS calls that trust
// that CA (only for requests made through this harness) plus the fake's
// control interface.
//
// Note for scripted drops: Qt's HTTP stack re-sends a request once when a
// connection closes before any answer (the backend client allows that only
// for a GET; this harness's own requests always get it), so a drop meant to
// reach the client must stay in place for both attempts (omit "times", then
// clearScenarios()). The request log shows every attempt.
#include "common/json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>

#include <utility>

namespace mv::test {

/// The outcome of one HTTP exchange.
struct HttpResult {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    bool finished = false; ///< false when the wait ran out

    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    /// The body as JSON (discarded when it is not JSON).
    [[nodiscard]] Json json() const;
};

class FakeBackendProcess {
public:
    enum class Origin { Primary, Backup, Telemetry };
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    /// `extraArgs` are passed to the program (e.g. "--socks-port", "19080").
    explicit FakeBackendProcess(QStringList extraArgs = {});
    ~FakeBackendProcess();
    FakeBackendProcess(const FakeBackendProcess &) = delete;
    FakeBackendProcess &operator=(const FakeBackendProcess &) = delete;

    /// Starts the program and waits for its ports; false with `error` set on failure.
    bool start(QString *error);
    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running; }
    /// Ends the program (the backend is then unreachable: connections are refused).
    void stop();

    [[nodiscard]] quint16 port(Origin origin) const;
    /// "https://127.0.0.1:<port>" of an origin.
    [[nodiscard]] QString baseUrl(Origin origin = Origin::Primary) const;
    [[nodiscard]] QUrl url(const QString &pathAndQuery, Origin origin = Origin::Primary) const;
    [[nodiscard]] const QString &caPath() const { return m_caPath; }
    [[nodiscard]] QList<QSslCertificate> caCertificates() const;
    /// The default TLS settings plus the test CA.
    [[nodiscard]] QSslConfiguration trustingConfiguration() const;

    /// Sends a request that trusts the test CA; the caller owns the reply.
    QNetworkReply *send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                        const Headers &headers = {}, bool trustTestCa = true);
    /// Waits for a reply to finish (at most `timeoutMs`) and deletes it.
    static HttpResult wait(QNetworkReply *reply, int timeoutMs = 15000);
    HttpResult request(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                       const Headers &headers = {});
    /// Convenience for JSON endpoints of the account API on the primary origin.
    HttpResult api(const QByteArray &method, const QString &path, const Json &body = nullptr,
                   const QString &token = {}, Origin origin = Origin::Primary);

    /// Calls the control interface; returns its JSON answer (null when the call failed).
    Json control(const QByteArray &method, const QString &path, const Json &body = nullptr);
    /// Adds one scripted answer (see the fake's scenario keys); returns its id or -1.
    int addScenario(const Json &scenario);
    void clearScenarios();
    /// Logged requests, optionally of one path (percent-encoded as sent).
    Json requests(const QString &path = {});
    /// Paths of requests the fake holds back.
    QStringList held();
    int release(const QString &path = {});

    /// Password login of the demo account; returns the reply's "data" (null on failure).
    Json loginDemo(const QString &machCode = QStringLiteral("TESTMACHINE01"));

    static QString demoAccount() { return QStringLiteral("demo@marovane.test"); }
    static QString demoPassword() { return QStringLiteral("demo-password"); }

private:
    QStringList m_args;
    QProcess m_process;
    QNetworkAccessManager m_network;
    quint16 m_ports[3] = {0, 0, 0};
    QString m_caPath;
};

} // namespace mv::test
