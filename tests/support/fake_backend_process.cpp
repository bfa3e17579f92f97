/*
 * Runs the fake-backend program from the test binary's directory, learns its ports and CA file
 * from one JSON line on its standard output, and talks HTTPS to it. start() must succeed first, as
 * the ports are 0 until then. Each blocking call goes through request(), which pairs send() with
 * wait(); api() adds the account headers, and control() carries the calls for scenarios, the
 * request log and held requests. Waiting turns the event loop, so other work of the test can run
 * meanwhile.
 */
#include "support/fake_backend_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QSslCertificate>

namespace mv::test {

QByteArray HttpResult::header(QByteArrayView name) const {
    // HTTP header names ignore case. With duplicates the first one wins, and an absent header
    // looks the same as an empty one.
    for (const auto &[n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

Json HttpResult::json() const {
    // The last argument turns parse exceptions off, so callers can test is_object() on a bad body
    // instead of catching.
    return Json::parse(body.toStdString(), nullptr, false);
}

FakeBackendProcess::FakeBackendProcess(QStringList extraArgs) : m_args(std::move(extraArgs)) {
    // Keeps the loopback requests off a proxy set for the application or the system.
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

FakeBackendProcess::~FakeBackendProcess() {
    stop();
}

// Kills rather than asks, and waits so that the process is gone on return. A second call does
// nothing. The ports keep their values, so url() still names the ended program's address.
void FakeBackendProcess::stop() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool FakeBackendProcess::start(QString *error) {
    const QString program =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("fake-backend"));
    QStringList args{QStringLiteral("--lifetime"), QStringLiteral("600")};
    args += m_args;
    m_process.start(program, args);
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    QSignalSpy output(&m_process, &QProcess::readyReadStandardOutput);
    QSignalSpy finished(&m_process, &QProcess::finished);
    // Output may come in pieces, so this waits for a whole line, at most 60 times 500 ms, or 30 s.
    // A program that exits early ends the wait through the finished spy.
    for (int i = 0; i < 60 && !m_process.canReadLine() && finished.isEmpty(); ++i)
        output.wait(500);
    if (!m_process.canReadLine()) {
        *error = QStringLiteral("fake-backend printed no ports: %1")
                     .arg(QString::fromUtf8(m_process.readAllStandardError()));
        return false;
    }
    const Json ready = Json::parse(m_process.readLine().toStdString(), nullptr, false);
    if (!ready.is_object() || !ready.contains("primary") || !ready.contains("ca")) {
        *error = QStringLiteral("fake-backend printed an unreadable ready line");
        return false;
    }
    // The indexes must follow the order of Origin, because port() casts the enum value to an
    // index.
    m_ports[0] = ready["primary"].get<quint16>();
    m_ports[1] = ready["backup"].get<quint16>();
    m_ports[2] = ready["telemetry"].get<quint16>();
    m_caPath = QString::fromStdString(ready["ca"].get<std::string>());
    return true;
}

quint16 FakeBackendProcess::port(Origin origin) const {
    return m_ports[static_cast<int>(origin)];
}

QString FakeBackendProcess::baseUrl(Origin origin) const {
    return QStringLiteral("https://127.0.0.1:%1").arg(port(origin));
}

QUrl FakeBackendProcess::url(const QString &pathAndQuery, Origin origin) const {
    // StrictMode keeps a percent-encoded path exactly as written.
    return QUrl(baseUrl(origin) + pathAndQuery, QUrl::StrictMode);
}

QList<QSslCertificate> FakeBackendProcess::caCertificates() const {
    return QSslCertificate::fromPath(m_caPath, QSsl::Pem);
}

QSslConfiguration FakeBackendProcess::trustingConfiguration() const {
    // Works on a copy, so the process-wide default stays as it was and the code under test gains
    // no trust in the test CA from here.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(caCertificates());
    return tls;
}

QNetworkReply *FakeBackendProcess::send(const QByteArray &method, const QUrl &url, const QByteArray &body,
                                        const Headers &headers, bool trustTestCa) {
    QNetworkRequest req(url);
    if (trustTestCa) req.setSslConfiguration(trustingConfiguration());
    // A redirect answer comes back to the test as it is, with its 3xx status and Location header,
    // instead of being followed.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[n, v] : headers)
        req.setRawHeader(n, v);
    return m_network.sendCustomRequest(req, method, body);
}

HttpResult FakeBackendProcess::wait(QNetworkReply *reply, int timeoutMs) {
    HttpResult r;
    // A reply that has already finished will not signal again, so waiting for it would use up the
    // whole timeout.
    if (!reply->isFinished()) {
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(timeoutMs);
    }
    // Everything is copied before abort(), which would put its own error into the reply. After a
    // timeout the error can therefore still be NoError, and only the finished flag tells that the
    // wait ran out.
    r.finished = reply->isFinished();
    r.error = reply->error();
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.headers = reply->rawHeaderPairs();
    if (!r.finished) reply->abort();
    reply->deleteLater();
    return r;
}

HttpResult FakeBackendProcess::request(const QByteArray &method, const QUrl &url, const QByteArray &body,
                                       const Headers &headers) {
    return wait(send(method, url, body, headers));
}

HttpResult FakeBackendProcess::api(const QByteArray &method, const QString &path, const Json &body,
                                   const QString &token, Origin origin) {
    Headers headers{{"Platform", "4"},
                    {"ChannelCode", "vuziv"},
                    {"ClientCode", "MAROVANE"},
                    {"Version", "1.0.0"},
                    {"Content-Type", "application/json"}};
    // The token is sent bare, with no scheme word such as Bearer before it.
    if (!token.isEmpty()) headers.append({"Authorization", token.toUtf8()});
    // A null body sends no bytes at all, whereas an empty object sends the two characters {}.
    return request(method, url(path, origin),
                   body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()), headers);
}

Json FakeBackendProcess::control(const QByteArray &method, const QString &path, const Json &body) {
    const HttpResult r = request(method, url(QStringLiteral("/__control/") + path),
                                 body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()),
                                 {{"Content-Type", "application/json"}});
    // Qt reports 4xx and 5xx statuses as errors too, so a control call the fake rejects also gives
    // null.
    if (!r.finished || r.error != QNetworkReply::NoError) return nullptr;
    const Json j = r.json();
    // Turns unparsable text into null, which leaves callers one failure value to check.
    return j.is_discarded() ? Json(nullptr) : j;
}

int FakeBackendProcess::addScenario(const Json &scenario) {
    const Json r = control("POST", QStringLiteral("scenario"), scenario);
    // Only the first id is returned, so pass one scenario per call to be able to refer to each.
    return r.is_object() && r.value("ok", false) ? r["ids"][0].get<int>() : -1;
}

void FakeBackendProcess::clearScenarios() {
    control("POST", QStringLiteral("scenarios/clear"), Json::object());
}

Json FakeBackendProcess::requests(const QString &path) {
    // The path is encoded once more to travel as a query value: /a%20b becomes %2Fa%2520b, and the
    // fake's decoding restores the form that was sent. An empty path asks for the whole log.
    const QString query = path.isEmpty()
                              ? QString()
                              : QStringLiteral("?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path));
    const Json r = control("GET", QStringLiteral("requests") + query);
    // A failed call gives an empty array, just like a log without entries.
    return r.is_object() ? r["requests"] : Json::array();
}

QStringList FakeBackendProcess::held() {
    QStringList out;
    const Json r = control("GET", QStringLiteral("held"));
    if (r.is_object())
        for (const Json &p : r["held"])
            out << QString::fromStdString(p.get<std::string>());
    return out;
}

int FakeBackendProcess::release(const QString &path) {
    Json body = Json::object();
    if (!path.isEmpty()) body["path"] = path.toStdString();
    const Json r = control("POST", QStringLiteral("release"), body);
    // -1 means the call itself failed; 0 means it was answered but no released count above zero
    // came back.
    return r.is_object() ? r.value("released", 0) : -1;
}

Json FakeBackendProcess::loginDemo(const QString &machCode) {
    const HttpResult r = api("POST", QStringLiteral("/api/v1/auth/login"),
                             Json{{"account", demoAccount().toStdString()},
                                  {"password", demoPassword().toStdString()},
                                  {"mach_code", machCode.toStdString()}});
    const Json j = r.json();
    // Success is judged by the code inside the JSON body, not by the HTTP status. A body that is
    // not JSON fails is_object() and gives null as well.
    return j.is_object() && j.value("code", 0) == 20000 ? j["data"] : Json(nullptr);
}

} // namespace mv::test
