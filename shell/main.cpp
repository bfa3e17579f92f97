// The program Marovane: one copy per user; builds the application context,
// starts the global state, then shows the root view in the main window (which
// the application makes visible itself) and runs until the application ends
// the process. Termination signals and the platform's quit are quit requests
// for the application, never an end by themselves.
#include "app_context.h"
#include "build_config.h"
#include "common/app_path.h"
#include "manager/render.h"
#include "platform/detached.h"
#include "platform/link_manager.h"
#include "services/app_lifecycle_observer.h"
#include "shell/app_delegate.h"
#include "shell/main_window.h"
#include "state/global_state.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSysInfo>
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

int systemVersion() {
    bool ok = false;
    const int major = QSysInfo::productVersion().section(u'.', 0, 0).toInt(&ok);
    return ok ? major : 0;
}

QCoro::Task<> startApplication(QPointer<mv::MainWindow> window) {
    co_await mv::globalState().initApp(systemVersion());
    if (window) window->loadRoot();
}

} // namespace

int main(int argc, char **argv) {
    // The rendering pause stops frames by holding back update requests.
    mv::useBasicRenderLoop();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Marovane"));
    QGuiApplication::setApplicationVersion(QStringLiteral(MAROVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Marovane desktop client"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("base-url"), QStringLiteral("Backend address (also MAROVANE_BASE_URL)."),
                      QStringLiteral("url")});
    parser.addPositionalArgument(QStringLiteral("link"), QStringLiteral("An app link to open."));
    parser.process(app);

    QString error;
    std::optional<QString> baseUrl = backendBaseUrl(parser, error);
    if (!error.isEmpty()) {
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
    if (!lock.acquire()) {
        const QStringList links = parser.positionalArguments();
        const QUrl link = links.isEmpty() ? QUrl(QStringLiteral("marovane://reopen")) : QUrl(links.first());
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

    mv::AppLinkServer links;
    links.listen();
    QObject::connect(&links, &mv::AppLinkSource::linkReceived, &delegate,
                     [&delegate](const QUrl &) { delegate.reopen(); });

    int status = 0;
    {
        mv::MainWindow window(delegate);
        // Returning to the foreground resumes a payment's status checks.
        mv::AppLifecycleObserver::instance().initialize();
        mv::detach(startApplication(&window), QStringLiteral("Application start-up failed"));
        status = app.exec();
    }
    context.reset();
    return status;
}
