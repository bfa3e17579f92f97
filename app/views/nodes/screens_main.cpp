// Renders the node page and the dashboard components to PNGs, for the
// screenshots under docs/screens/:
//
//     marovane-node-screens --scene nodes|many|empty|delays|busy|refreshing|result|dashboard|rows
//                           [--dark] [--lang zh_CN|en|ja|ru] [--width 680 --height 580]
//                           --screenshot out.png
#include "platform/coro.h"
#include "providers/cell_container.h"
#include "providers/proxy_selectors.h"
#include "providers/runtime_cells.h"
#include "providers/state_records.h"
#include "views/nodes/node_selection_view_model.h"
#include "views/nodes/sample_groups.h"
#include "views/purchase/vip_plans_view_model.h"
#include "widgets/preview_host.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

// Fills the cells with sample data, builds the page's view model on them, compiles the QML of the
// chosen scene and shows it. The order matters: data comes before the view model, probe
// replacements before a test starts, and the content before the window is shown. Failure to get a
// context or a root object ends with exit code 1.
int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    // Qt derives its settings and data locations from these two names, so they are set before the
    // context is created.
    app.setApplicationName(QStringLiteral("Marovane"));
    app.setOrganizationName(QStringLiteral("MarovaneScreens"));
    QCommandLineParser parser;
    const QCommandLineOption scene(QStringLiteral("scene"), QStringLiteral("What to show."),
                                   QStringLiteral("name"), QStringLiteral("nodes"));
    // The node page's default size is the window's; the dashboard is wider.
    const mv::preview::ViewOptions options(680, 580);
    const QCommandLineOption &dark = options.dark;
    const QCommandLineOption &lang = options.lang;
    const QCommandLineOption &shot = options.screenshot;
    parser.addOption(scene);
    options.addTo(parser);
    // Handles --help and unknown options itself by ending the process, so the code below sees
    // parsed options.
    parser.process(app);

    const auto context = mv::preview::privateContext(parser.value(lang));
    if (!context) return 1;

    const QString name = parser.value(scene);
    mv::CellContainer &cells = context->context->cells();
    // Names without a special case, including a misspelt one, get six nodes and end up on the node
    // page.
    const int nodes = name == QLatin1String("many") ? 10000 : name == QLatin1String("empty") ? 0 : 6;
    // Written before the view model exists, so it starts from these groups.
    cells.notifier(mv::groupsProvider)->setValue(mv::sampleGroups(nodes));
    if (name == QLatin1String("delays") || name == QLatin1String("many")) {
        // Delays are stored per node and test URL, so the samples use the URL the providers
        // currently give.
        const QString url = cells.read(mv::getRealTestUrlProvider(std::nullopt));
        const std::optional<int> values[] = {45, 128, 650, -1, 0, std::nullopt};
        // The six values repeat: node index 7 takes values[1], which is 128. In the "many" scene
        // the first 60 of 10000 nodes get a delay and the rest stay without one.
        for (int i = 0; i < (name == QLatin1String("many") ? 60 : 6); ++i)
            cells.notifier(mv::delayDataSourceProvider)
                ->setDelay(mv::Delay{mv::sampleNodeName(i), url, values[i % 6]});
    }

    // The node page's state, made before the view that shows it and gone after it.
    // "busy": a speed test that is still measuring when the picture is taken.
    mv::NodeSelectionViewModel page(context->context->viewServices());
    QQuickView view;
    mv::preview::prepareView(view, QStringLiteral("Marovane node screens"));
    // True for both scenes that have no node page; it decides below whether a page is passed and
    // which default size applies.
    const bool dashboard = name == QLatin1String("dashboard") || name == QLatin1String("rows");
    const QByteArray rowsScene = QByteArrayLiteral(R"(
import QtQuick
import Marovane.App
Rectangle {
    property bool darkScheme: false
    color: Ui.surface
    Component.onCompleted: Ui.dark = darkScheme
    Column {
        x: 24; y: 24; width: 420; spacing: 12
        NetworkSettingRows {
            width: parent.width
            rows: ["tun", "autoSetSystemDns", "tunStack"]
            tunEnabled: true; autoSetSystemDns: false; tunStack: "gvisor"
        }
        NetworkSettingRows {
            width: parent.width
            rows: ["systemProxy", "bypassDomain"]
            systemProxy: true
        }
    }
    Column {
        x: 468; y: 24; width: 410; spacing: 16
        QuickSwitchCard { width: parent.width; label: "VPN"; checked: false }
        CommonTabBar {
            width: parent.width; height: 36
            values: ["rule", "global", "direct"]
            labels: [L10n.lang.modeLabel("rule"), L10n.lang.modeLabel("global"), L10n.lang.modeLabel("direct")]
            disabledValues: ["direct"]
            currentValue: "global"
            thumbColor: Ui.primaryContainer
        }
    }
}
)");
    // The three roots share the darkScheme property and copy it to Ui.dark on completion. The node
    // page's root alone declares a required page, which the initial properties must match.
    const QByteArray qml = name == QLatin1String("rows") ? rowsScene
                           : dashboard                   ? QByteArrayLiteral(R"(
import QtQuick
import Marovane.App
Rectangle {
    property bool darkScheme: false
    color: Ui.surface
    Component.onCompleted: Ui.dark = darkScheme
    Grid {
        x: 24; y: 24; columns: 2; spacing: 16
        NetworkSpeedCard {
            width: 410
            points: [Qt.point(0,0), Qt.point(1,0), Qt.point(2,120), Qt.point(3,800), Qt.point(4,430),
                     Qt.point(5,1900), Qt.point(6,1200), Qt.point(7,300), Qt.point(8,2600), Qt.point(9,900)]
            speedText: "↑ 12.5KB/s   ↓ 1.2MB/s"
        }
        TrafficUsageCard {
            width: 410
            upTotal: 52428800; downTotal: 734003200
            upAmount: "50"; upUnit: "MB"; downAmount: "700"; downUnit: "MB"
        }
        OutboundModeCard { width: 410; mode: "global"; onModeSelected: m => mode = m }
        IntranetIpCard { width: 410; address: "192.168.1.23" }
        QuickSwitchCard { width: 410; label: L10n.lang.message("tun"); checked: true }
        QuickSwitchCard { width: 410; label: L10n.lang.message("systemProxy"); checked: false }
        MemoryInfoCard { width: 410; amount: "86.4"; unit: "MB" }
        CommonTabBar {
            width: 410; height: 36
            values: ["rule", "global", "direct"]
            labels: [L10n.lang.modeLabel("rule"), L10n.lang.modeLabel("global"), L10n.lang.modeLabel("direct")]
            currentValue: "rule"
            thumbColor: Ui.secondaryContainer
            onActivated: v => currentValue = v
        }
    }
}
)")
                                                         : QByteArrayLiteral(R"(
import QtQuick
import Marovane.App
Item {
    property bool darkScheme: false
    required property NodeSelectionViewModel page
    Component.onCompleted: Ui.dark = darkScheme
    NodeSelectionPage { anchors.fill: parent; page: parent.page }
}
)");
    QQmlComponent component(view.engine());
    // The text comes from memory; the URL serves as the base for relative references and as the
    // name in error messages.
    component.setData(qml, QUrl(QStringLiteral("qrc:/Marovane/App/Scene.qml")));
    if (!component.isReady()) {
        for (const auto &e : component.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    // "busy" and "refreshing": a test still measuring when the picture is
    // taken (the refresh's closing test for the latter); "result": a test
    // that has answered, its counts in the notice.
    const bool measuring = name == QLatin1String("busy") || name == QLatin1String("refreshing");
    // The replacement sleeps for an hour, far beyond the moment of the picture, so the test stays
    // in progress. Its parameters are taken by value because the coroutine frame must still hold
    // them after it suspends.
    if (measuring)
        page.probeDelay = [](QString url, QString node) -> QCoro::Task<mv::Delay> {
            co_await mv::sleepFor(std::chrono::hours(1));
            co_return mv::Delay{node, url, 100};
        };
    // The result is returned once after() finishes, so the refresh stays open as long as the
    // closing test does. Taking the function by value keeps it alive in the frame meanwhile.
    if (name == QLatin1String("refreshing"))
        page.refreshSubscription =
            [](std::function<QCoro::Task<>()> after) -> QCoro::Task<mv::ProfileRefreshAttemptResult> {
            co_await after();
            co_return mv::ProfileRefreshAttemptResult::success;
        };
    if (name == QLatin1String("result"))
        page.probeDelay = [](QString url, QString node) -> QCoro::Task<mv::Delay> {
            // The answer follows the two digits that end the node's name: "香港 01" gives
            // answers[1], which is 128, and "英国 06" wraps to answers[0], which is 45. The six
            // nodes thus give 128, 650, -1, 88, -1 and 45, the same in each run.
            const int answers[] = {45, 128, 650, -1, 88, -1};
            co_return mv::Delay{node, url, answers[node.right(2).toInt() % 6]};
        };
    QVariantMap properties{{QStringLiteral("darkScheme"), parser.isSet(dark)}};
    // Creation fails when a required property is left unset, while the other two roots have no
    // page property to receive it.
    if (!dashboard) properties.insert(QStringLiteral("page"), QVariant::fromValue(&page));
    // Initial properties are set before Component.onCompleted runs, so Ui.dark gets the requested
    // scheme and not the default.
    QObject *root = component.createWithInitialProperties(properties);
    if (!root) {
        for (const auto &e : component.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    // The URL is empty because the root already exists and nothing has to be loaded.
    view.setContent(QUrl(), &component, root);
    // Started after the replacements are in place and the page is bound, so the test uses them and
    // the view follows its progress.
    if (name == QLatin1String("busy") || name == QLatin1String("result")) page.speedTest();
    if (name == QLatin1String("refreshing")) page.refresh();
    const bool sized = parser.isSet(options.width) || parser.isSet(options.height);
    // A width or height from the command line wins over the wider default. The dashboard's two
    // columns end at 24 + 410 + 16 + 410 = 860, which fits in 900 but not in 680.
    view.resize(dashboard && !sized ? QSize(900, 600) : options.size(parser));
    view.show();
    // Without --screenshot the window stays open for viewing until it is closed.
    if (parser.isSet(shot)) mv::preview::screenshotThenQuit(view, parser.value(shot), 1200);
    return app.exec();
}
