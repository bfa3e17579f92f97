// The widget gallery: every shared widget in its states, in a window of its own,
// and the surfaces no tab shows (the dashboard with its sheets, the splash).
//
//     marovane-gallery --gallery [--dark [--pure-black]] [--lang zh_CN|en|ja|ru] [--scale 1.2]
//                      [--page widgets|dashboard|splash]
//                      [--open dialog|options|sheet|list|add|message|link]   (widgets)
//                      [--open tun|systemProxy|vpn|tip|stack]                 (dashboard)
//                      [--detection answer|code|loading|timeout]             (dashboard)
//                      [--screenshot out.png] [--width 1000] [--height 1180]
//
// With --screenshot the window is rendered once the entrance animations are
// over, saved, and the program ends.
#include "controller/app_controller.h"
#include "enum/enum_support.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "state/global_state.h"
#include "utils/debouncer.h"
#include "views/dashboard/dashboard_binding.h"
#include "views/dashboard/dashboard_view_model.h"
#include "views/root/view_services.h"
#include "widgets/dialog_requests.h"
#include "widgets/preview_host.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTimer>

#include <cstdio>

namespace {

/// Sample figures for the dashboard's cards: a speed history, totals, a
/// local address and every card in the list.
void fillDashboardSamples(mv::CellContainer &cells) {
    const qint64 speeds[][2] = {{2048, 81920},  {4096, 307200},  {1024, 153600}, {8192, 921600},
                                {3072, 512000}, {6144, 1310720}, {2048, 716800}, {5120, 1048576}};
    for (const auto &s : speeds)
        cells.notifier(mv::trafficsProvider)->addTraffic(mv::Traffic{mv::Number(s[0]), mv::Number(s[1])});
    cells.notifier(mv::totalTrafficProvider)
        ->setValue(mv::Traffic{mv::Number(qint64(52428800)), mv::Number(qint64(734003200))});
    cells.notifier(mv::localIpProvider)->setValue(QStringLiteral("192.168.1.23"));
    cells.notifier(mv::appSettingProvider)->updateState([](mv::AppSettingProps settings) {
        const auto &all = mv::enumValues<mv::DashboardWidget>();
        settings.dashboardWidgets.assign(all.begin(), all.end());
        return settings;
    });
}

/// An IP check that answers as asked: an address in Japan, a code that is
/// no country, no answer at all, or nothing yet.
mv::DetectionState::Check sampleCheck(const QString &kind) {
    return [kind](mv::CancelToken) -> QCoro::Task<mv::Result<mv::IpInfo>> {
        if (kind == QLatin1String("timeout")) co_return mv::Result<mv::IpInfo>{};
        const QString code = kind == QLatin1String("code") ? QStringLiteral("EUR") : QStringLiteral("jp");
        co_return mv::Result<mv::IpInfo>::success(mv::IpInfo{QStringLiteral("203.0.113.7"), code});
    };
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Marovane"));
    app.setOrganizationName(QStringLiteral("MarovaneGallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The shared widgets of the client, in their states."));
    parser.addHelpOption();
    const QCommandLineOption gallery(QStringLiteral("gallery"), QStringLiteral("Show the widget gallery."));
    const QCommandLineOption scale(QStringLiteral("scale"), QStringLiteral("Text scale, 0.8 to 1.4."),
                                   QStringLiteral("factor"), QStringLiteral("1.0"));
    const QCommandLineOption open(QStringLiteral("open"), QStringLiteral("Dialog or sheet to open."),
                                  QStringLiteral("name"));
    const QCommandLineOption page(QStringLiteral("page"),
                                  QStringLiteral("Page to show: widgets, dashboard or splash."),
                                  QStringLiteral("name"), QStringLiteral("widgets"));
    const QCommandLineOption detection(QStringLiteral("detection"),
                                       QStringLiteral("Dashboard IP check: answer, code, loading, timeout."),
                                       QStringLiteral("kind"), QStringLiteral("answer"));
    const QCommandLineOption pureBlack(QStringLiteral("pure-black"),
                                       QStringLiteral("Black surfaces in the dark scheme."));
    const mv::preview::ViewOptions options(1000, 1180);
    options.addTo(parser);
    parser.addOptions({gallery, scale, open, page, detection, pureBlack});
    parser.process(app);

    // A private home: looking at the widgets never touches the user's files.
    const auto context = mv::preview::privateContext(parser.value(options.lang));
    if (!context) return 1;

    QVariantMap properties{{QStringLiteral("openOnStart"), parser.value(open)},
                           {QStringLiteral("darkScheme"), parser.isSet(options.dark)},
                           {QStringLiteral("pureBlack"), parser.isSet(pureBlack)},
                           {QStringLiteral("textScale"), parser.value(scale).toDouble()}};
    QUrl source(QStringLiteral("qrc:/Marovane/App/Gallery.qml"));

    // The dashboard: its view-model bound to a controller of its own, the
    // IP check answering as asked, dialogs shown over the page.
    std::unique_ptr<mv::AppController> controller;
    std::unique_ptr<mv::DetectionState> ipCheck;
    std::unique_ptr<mv::DashboardViewModel> dashboard;
    std::unique_ptr<mv::DialogRequests> dialogs;
    bool presenterSet = false;
    // The global state outlives the queue: it forgets it first.
    const auto forgetPresenter = qScopeGuard([&presenterSet] {
        if (presenterSet) mv::globalState().setDialogPresenter(nullptr);
    });
    mv::AppState started = mv::AppState::initial(mv::Brightness::light, 14);
    started.isInit = true;
    const QString pageName = parser.value(page);
    if (pageName == QLatin1String("dashboard")) {
        mv::CellContainer &cells = context->context->cells();
        fillDashboardSamples(cells);
        const QString kind = parser.value(detection);
        ipCheck = std::make_unique<mv::DetectionState>(
            sampleCheck(kind), [&started]() -> const mv::AppState & { return started; }, mv::debouncer());
        if (kind != QLatin1String("loading"))
            mv::detach(ipCheck->checkIp(), QStringLiteral("Sample IP check"));
        controller = std::make_unique<mv::AppController>(context->context->controllerServices(),
                                                         mv::AppController::Hooks{});
        dashboard = std::make_unique<mv::DashboardViewModel>(context->context->viewServices(), ipCheck.get());
        mv::bindDashboard(*dashboard, *controller);
        dialogs = std::make_unique<mv::DialogRequests>();
        mv::globalState().setDialogPresenter(dialogs.get());
        presenterSet = true;
        properties.insert(QStringLiteral("dashboard"), QVariant::fromValue<QObject *>(dashboard.get()));
        properties.insert(QStringLiteral("dialogs"), QVariant::fromValue<QObject *>(dialogs.get()));
        source = QUrl(QStringLiteral("qrc:/Marovane/App/GalleryDashboard.qml"));
    } else if (pageName == QLatin1String("splash")) {
        source = QUrl(QStringLiteral("qrc:/Marovane/App/GallerySplash.qml"));
    }

    // Declared after what it shows, so it goes first.
    QQuickView view;
    mv::preview::prepareView(view, QStringLiteral("Marovane widgets"));
    if (!mv::preview::loadInto(view, source, properties)) return 1;
    view.resize(options.size(parser));
    view.show();

    if (parser.isSet(options.screenshot))
        mv::preview::screenshotThenQuit(view, parser.value(options.screenshot), 1500);
    return app.exec();
}
