// fake-backend: serves the account API on two origins (primary and backup) and
// the telemetry endpoints on a third, all HTTPS on 127.0.0.1, then prints the
// chosen ports as one JSON line on stdout. It exits after --lifetime seconds
// or when the process that started it goes away.
#include "fake_backend.h"
#include "tls_setup.h"
#include "upstream_proxies.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <memory>

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif
#include <unistd.h>

namespace {

// Writes to stderr because stdout carries the JSON line. Returns the exit status 2, so main can
// end with it in one statement.
int fatal(const QString &message) {
    std::fprintf(stderr, "fake-backend: %s\n", qPrintable(message));
    return 2;
}

// An option left out gives 0, the same as asking for any free port; std::nullopt comes only with
// *error filled in. The range check matters because 70000 fits a uint but would become port 4464
// in a quint16.
std::optional<quint16> portOption(const QCommandLineParser &p, const QString &name, QString *error) {
    if (!p.isSet(name)) return quint16(0);
    bool ok = false;
    const uint v = p.value(name).toUInt(&ok);
    if (!ok || v > 65535) {
        *error = QStringLiteral("--%1 needs a port number (0 = any free port)").arg(name);
        return std::nullopt;
    }
    return quint16(v);
}

} // namespace

int main(int argc, char **argv) {
#ifdef __linux__
    // Die with the parent (a test run or the demo script).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    const pid_t parent = getppid();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake-backend"));

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Local HTTPS stand-in for the service backend (tests and demo only)."));
    p.addHelpOption();
    p.addOptions({
        {QStringLiteral("port"), QStringLiteral("Primary account API port (0 = any)."),
         QStringLiteral("port")},
        {QStringLiteral("backup-port"), QStringLiteral("Backup account API port (0 = any)."),
         QStringLiteral("port")},
        {QStringLiteral("telemetry-port"), QStringLiteral("Telemetry port (0 = any)."),
         QStringLiteral("port")},
        {QStringLiteral("fixtures"), QStringLiteral("Fixture folder."), QStringLiteral("dir"),
         QStringLiteral(MAROVANE_FAKE_FIXTURE_DIR)},
        {QStringLiteral("cert-dir"), QStringLiteral("Folder with ca.pem, server.pem and server.key."),
         QStringLiteral("dir"), QStringLiteral(MAROVANE_FAKE_CERT_DIR)},
        {QStringLiteral("lifetime"), QStringLiteral("Seconds before the fake exits by itself."),
         QStringLiteral("seconds"), QStringLiteral("900")},
        {QStringLiteral("demo-password"),
         QStringLiteral(
             "Password of demo@marovane.test (default: $MAROVANE_FAKE_DEMO_PASSWORD or \"demo-password\")."),
         QStringLiteral("text")},
        {QStringLiteral("socks-port"), QStringLiteral("Port of the upstream SOCKS5 proxy the nodes name."),
         QStringLiteral("port"), QStringLiteral("1080")},
        {QStringLiteral("http-port"), QStringLiteral("Port of the upstream HTTP proxy the nodes name."),
         QStringLiteral("port"), QStringLiteral("3128")},
        {QStringLiteral("upstreams"),
         QStringLiteral("Also run the SOCKS5 and HTTP upstream proxies the nodes name, on --socks-port and "
                        "--http-port (0 = any free port).")},
        {QStringLiteral("drawn-pictures"),
         QStringLiteral(
             "Serve the fixtures' drawn ad pictures (pictures/ad-<id>.png) instead of a 1x1 one.")},
        {QStringLiteral("log-file"), QStringLiteral("Also append every request as a JSON line to this file."),
         QStringLiteral("file")},
        {QStringLiteral("read-timeout-ms"),
         QStringLiteral("Milliseconds a request may take to arrive, head and body (else 408)."),
         QStringLiteral("ms"), QStringLiteral("10000")},
        {QStringLiteral("idle-timeout-ms"),
         QStringLiteral("Milliseconds a kept-alive connection may stay idle before it is closed."),
         QStringLiteral("ms"), QStringLiteral("30000")},
        {QStringLiteral("max-connections"),
         QStringLiteral("Open connections per origin; beyond, the oldest idle one is closed."),
         QStringLiteral("count"), QStringLiteral("64")},
    });
    // Ends the process by itself on --help or on an option it doesn't know.
    p.process(app);

    QString error;
    const auto primaryPort = portOption(p, QStringLiteral("port"), &error);
    // Each port is read only if the one before it was valid, so error keeps the first complaint
    // and a look at telemetryPort covers all three.
    const auto backupPort = primaryPort ? portOption(p, QStringLiteral("backup-port"), &error) : std::nullopt;
    const auto telemetryPort =
        backupPort ? portOption(p, QStringLiteral("telemetry-port"), &error) : std::nullopt;
    if (!telemetryPort) return fatal(error);
    bool ok = false;
    const int lifetime = p.value(QStringLiteral("lifetime")).toInt(&ok);
    if (!ok || lifetime <= 0) return fatal(QStringLiteral("--lifetime needs a positive number of seconds"));

    mv::fake::ServerLimits limits;
    // Stores the number only when it is valid and above 0; "0" and "12x" are both refused. Since
    // value() falls back to the defaults declared with the options, those replace the ones in
    // ServerLimits, so a new default belongs in the option list above.
    const auto positive = [&p](const QString &name, int *out) {
        bool valid = false;
        const int v = p.value(name).toInt(&valid);
        if (!valid || v <= 0) return false;
        *out = v;
        return true;
    };
    if (!positive(QStringLiteral("read-timeout-ms"), &limits.readTimeoutMs) ||
        !positive(QStringLiteral("idle-timeout-ms"), &limits.idleTimeoutMs) ||
        !positive(QStringLiteral("max-connections"), &limits.maxConnections))
        return fatal(QStringLiteral(
            "--read-timeout-ms, --idle-timeout-ms and --max-connections need positive numbers"));

    mv::fake::FakeOptions options;
    options.fixtureDir = p.value(QStringLiteral("fixtures"));
    // The option wins over the environment variable, and that over the fixed text. A variable that
    // is set but empty still counts as set, so it is refused below instead of falling through to
    // the default.
    options.demoPassword = p.isSet(QStringLiteral("demo-password")) ? p.value(QStringLiteral("demo-password"))
                           : qEnvironmentVariableIsSet("MAROVANE_FAKE_DEMO_PASSWORD")
                               ? qEnvironmentVariable("MAROVANE_FAKE_DEMO_PASSWORD")
                               : QStringLiteral("demo-password");
    options.socksPort = quint16(p.value(QStringLiteral("socks-port")).toUInt());
    options.drawnPictures = p.isSet(QStringLiteral("drawn-pictures"));
    options.httpPort = quint16(p.value(QStringLiteral("http-port")).toUInt());
    if (options.demoPassword.isEmpty()) return fatal(QStringLiteral("the demo password must not be empty"));

    // The upstream proxies the subscription's nodes name, when asked for.
    mv::fake::UpstreamProxyServer socksUpstream(mv::fake::UpstreamProxyServer::Kind::Socks5);
    // Both proxies are built even when they aren't asked for, and listen only with --upstreams.
    // They are declared before the backend so that they outlive it: its report callback refers to
    // them.
    mv::fake::UpstreamProxyServer httpUpstream(mv::fake::UpstreamProxyServer::Kind::Http);
    const bool upstreams = p.isSet(QStringLiteral("upstreams"));
    if (upstreams) {
        if (!socksUpstream.listen(options.socksPort, &error) ||
            !httpUpstream.listen(options.httpPort, &error))
            return fatal(QStringLiteral("cannot start the upstream proxies: %1").arg(error));
        // A requested port of 0 is replaced by the one really taken. This has to happen before the
        // backend is built, since it gets its own copy of the options.
        options.socksPort = socksUpstream.port();
        options.httpPort = httpUpstream.port();
    }

    const auto tls = mv::fake::loadServerTls(p.value(QStringLiteral("cert-dir")), &error);
    if (!tls) return fatal(error);

    // Declared outside the try block so that it lives until main returns; a broken fixture file
    // ends the start with its message and status 2.
    std::unique_ptr<mv::fake::FakeBackend> backend;
    try {
        backend = std::make_unique<mv::fake::FakeBackend>(options);
    } catch (const std::exception &e) {
        return fatal(QString::fromUtf8(e.what()));
    }
    // Opened before the origins listen, so a log that can't be opened stops the start before any
    // client can connect.
    if (p.isSet(QStringLiteral("log-file")) &&
        !backend->requestLog().openFile(p.value(QStringLiteral("log-file")), &error))
        return fatal(error);

    // The lambda holds a plain pointer and owns nothing. It stays valid because the listeners are
    // declared after the backend and so are destroyed before it.
    auto handler = [b = backend.get()](const mv::fake::HttpRequest &req,
                                       std::shared_ptr<mv::fake::Exchange> ex) {
        b->handle(req, std::move(ex));
    };
    // All three listeners share one handler; the name given here reaches it as the origin of the
    // request, which is how it can tell them apart.
    mv::fake::HttpListener primary(QStringLiteral("primary"), tls->configuration, handler, limits);
    mv::fake::HttpListener backup(QStringLiteral("backup"), tls->configuration, handler, limits);
    mv::fake::HttpListener telemetry(QStringLiteral("telemetry"), tls->configuration, handler, limits);
    if (!primary.listen(*primaryPort, &error) || !backup.listen(*backupPort, &error) ||
        !telemetry.listen(*telemetryPort, &error))
        return fatal(QStringLiteral("cannot listen on 127.0.0.1: %1").arg(error));
    // When 0 was asked for, the real ports are known only after listening. Requests are not read
    // until app.exec runs the event loop, so the backend has the ports in time.
    backend->setPorts(primary.port(), backup.port(), telemetry.port());
    if (upstreams)
        backend->setUpstreamReport([&socksUpstream, &httpUpstream] {
            // Built anew at each call, so the counts and targets are those of the moment.
            const auto report = [](const mv::fake::UpstreamProxyServer &server) {
                mv::fake::Json targets = mv::fake::Json::array();
                for (const QString &target : server.targets())
                    targets.push_back(target.toStdString());
                return mv::fake::Json{
                    {"port", server.port()}, {"connections", server.connections()}, {"targets", targets}};
            };
            return mv::fake::Json{{"socks", report(socksUpstream)}, {"http", report(httpUpstream)}};
        });

    // Printed only once the origins listen, so whoever reads it can connect at once. The CA path
    // is made absolute because the reader may run in another folder.
    mv::fake::Json ready{{"primary", primary.port()},
                         {"backup", backup.port()},
                         {"telemetry", telemetry.port()},
                         {"ca", QDir(tls->caPath).absolutePath().toStdString()},
                         {"pid", static_cast<long long>(getpid())}};
    if (upstreams) {
        ready["socks"] = socksUpstream.port();
        ready["http"] = httpUpstream.port();
    }
    std::printf("%s\n", ready.dump().c_str());
    // Stdout is fully buffered when it is a pipe; without the flush the waiting reader would see
    // nothing while the event loop runs.
    std::fflush(stdout);

    QTimer::singleShot(std::chrono::seconds(lifetime), &app, [] {
        std::fprintf(stderr, "fake-backend: lifetime over, exiting\n");
        QCoreApplication::exit(0);
    });
    // An orphaned process gets a new parent id, so a changed getppid() means the starter is gone.
    // Polled once a second, this also works without prctl, with up to about a second's delay.
    QTimer parentWatch;
    QObject::connect(&parentWatch, &QTimer::timeout, &app, [parent] {
        if (getppid() != parent) QCoreApplication::exit(0);
    });
    parentWatch.start(1000);
    return app.exec();
}
