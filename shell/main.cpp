// The program Marovane: one copy per user; builds the application context,
// starts the global state, then shows the root view in the main window (which
// the application makes visible itself) and runs until the application ends
// the process. Termination signals and the platform's quit are quit requests
// for the application, never an end by themselves.
#include "app_context.h"
#include "build_config.h"
#include "common/app_path.h"
#include "manager/memory_relief.h"
#include "manager/render.h"
#include "platform/graphics_driver_pins.h"
#include "platform/link_manager.h"
#include "shell/app_delegate.h"
#include "shell/app_program.h"
#include "shell/guarded_application.h"
#include "shell/main_window.h"
#include "shell/startup_probe.h"
#include "views/root/app_start.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <cstdio>

namespace {

/// The backend address from `--base-url`, else MAROVANE_BASE_URL; an error
/// text when the one given is not an http(s) address.
std::optional<QString> backendBaseUrl(const QCommandLineParser &parser, QString &error) {
    QString text = parser.value(QStringLiteral("base-url"));
    if (text.isEmpty()) text = qEnvironmentVariable("MAROVANE_BASE_URL");
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty() ||
        !url.userInfo().isEmpty()) {
        error = QStringLiteral("the backend address \"%1\" is not an http or https address").arg(text);
        return std::nullopt;
    }
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

/// Trusts the authorities in `file` for this run, for a backend on this
/// machine only (the local fake backend of the demo run).
bool trustLocalCa(const QString &file, const std::optional<QString> &baseUrl, QString &error) {
    const QString host = baseUrl ? QUrl(*baseUrl).host() : QString();
    if (host != u"127.0.0.1" && host != u"localhost" && host != u"::1") {
        error = QStringLiteral("--trust-ca needs a backend on this machine (--base-url https://127.0.0.1:…)");
        return false;
    }
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(file, QSsl::Pem);
    if (authorities.isEmpty()) {
        error = QStringLiteral("no certificate in \"%1\"").arg(file);
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(tls);
    return true;
}

/// The app link among the program's arguments (the desktop's scheme handler
/// passes it as the only one); nothing when there is none of our scheme.
std::optional<QUrl> appLinkArgument(const QStringList &arguments) {
    for (const QString &argument : arguments) {
        const QUrl link(argument, QUrl::StrictMode);
        if (mv::isAppLink(link)) return link;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv) {
    // The rendering pause stops frames by holding back update requests.
    mv::useBasicRenderLoop();
    mv::useSmallTextureAtlas();
    mv::GuardedApplication app(argc, argv);
    // Without a graphics device, Qt Quick's own software renderer rather than
    // OpenGL emulated in software (a fraction of the memory, same look).
    mv::useSoftwareRendererWithoutGpu();
    QGuiApplication::setApplicationName(QStringLiteral("Marovane"));
    QGuiApplication::setApplicationVersion(QStringLiteral(MAROVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Marovane desktop client"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("base-url"), QStringLiteral("Backend address (also MAROVANE_BASE_URL)."),
                      QStringLiteral("url")});
    parser.addOption(
        {QStringLiteral("trust-ca"),
         QStringLiteral("A certificate authority to trust for this run; only with a backend on this "
                        "machine (--base-url on 127.0.0.1 or localhost)."),
         QStringLiteral("file")});
    QCommandLineOption probe(
        QStringLiteral("startup-probe"),
        QStringLiteral("Print \"first-frame\" at the first frame and the resident memory a "
                       "second later, then quit (start-up benchmark)."));
    probe.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(probe);
    parser.addPositionalArgument(QStringLiteral("link"), QStringLiteral("An app link to open."));
    parser.process(app);

    QString error;
    std::optional<QString> baseUrl = backendBaseUrl(parser, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "Marovane: %s\n", qPrintable(error));
        return 2;
    }

    if (parser.isSet(QStringLiteral("trust-ca")) &&
        !trustLocalCa(parser.value(QStringLiteral("trust-ca")), baseUrl, error)) {
        std::fprintf(stderr, "Marovane: %s\n", qPrintable(error));
        return 2;
    }

    // From here a termination signal is a quit request.
    mv::AppDelegate delegate(&app);
    delegate.watchTerminationSignals();

    // One copy per user: a second launch hands its link (or a reopen) to the
    // running copy and ends.
    const mv::AppPath home(std::nullopt);
    QDir().mkpath(home.homeDirPath());
    mv::SingleInstanceLock lock(home.lockFilePath());
    const std::optional<QUrl> startLink = appLinkArgument(parser.positionalArguments());
    if (!lock.acquire()) {
        const QUrl link = startLink.value_or(QUrl(QStringLiteral("marovane://reopen")));
        if (mv::forwardAppLink(link)) return 0;
        std::fprintf(stderr, "Marovane: another copy is running but does not answer\n");
        return 1;
    }

    mv::AppContext::Seams seams;
    seams.backendBaseUrl = std::move(baseUrl);
    std::unique_ptr<mv::AppContext> context;
    try {
        context = std::make_unique<mv::AppContext>(std::move(seams));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Marovane: cannot start: %s\n", e.what());
        return 1;
    }

    app.setUnhandledErrorHandler(mv::reportUnhandledError);

    // Links: this launch's own waits for the application to listen; a later
    // launch's arrives over the hand-over socket and brings the window forward.
    mv::AppLinkServer &links = mv::appLinkServer();
    if (!links.listen()) std::fprintf(stderr, "Marovane: app links from later launches cannot be received\n");
    if (startLink) links.deliver(*startLink);
    QObject::connect(&links, &mv::AppLinkSource::arrived, &delegate,
                     [&delegate](const QUrl &) { delegate.reopen(); });

    int status = 0;
    {
        mv::AppProgram program(*context, delegate);
        // The start-up benchmark: the probe's figures, then the usual quit request.
        if (parser.isSet(probe))
            mv::watchStartupProbe(program.window(), [&delegate] { delegate.applicationShouldTerminate(); });
        program.start();
        status = app.exec();
    }
    context.reset();
    mv::pinGraphicsDrivers(); // the sanitizer build's leak check names the driver's frames
    return status;
}
