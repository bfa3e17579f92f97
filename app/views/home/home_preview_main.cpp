// The home tab in one of its states, rendered for a look or a screenshot.
//
//     marovane-home-preview [--state disconnected|connecting|connected|notice|announcement|update]
//                           [--dark] [--lang zh_CN|en|ja|ru] [--scale 1.4]
//                           [--width 900] [--height 600] [--banner] [--tab 2]
//                           [--notice 流量已用完，请购买流量包 …] [--loading]
//                           [--popup 新年特惠]
//                           [--screenshot out.png]
//
// The tab shows a real home view-model over sample cells (nodes, traffic,
// the mode, a member's account); what it would reach outside (the core, the
// backend, the connection switch) answers from here, and a start never ends,
// so "connecting" stays on screen.
// The notice state raises the plan gate's notice; each --notice is another
// source text queued after it (or in its place in other states), and
// --loading shows the loading chip of the narrow layout below the card.
// --popup opens the popup ad of that name (empty: without one) over the tab;
// its picture fails, so the ad's card shows. --banner shows the banner slot,
// whose picture never comes (the backend is unreachable): the plan card.
#include "views/home/home_view_model.h"

#include "controller/app_controller.h"
#include "controller/controller_notices.h"
#include "platform/completer.h"
#include "platform/coro.h"
#include "providers/cell_container.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "services/ad_service.h"
#include "state/status_notices.h"
#include "views/nodes/sample_groups.h"
#include "widgets/preview_host.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

namespace {

/// A member with 93.4 GB left for 27 more days, or a signed-in account without a plan.
mv::GlobalUserState sampleAccount(bool member) {
    mv::UserSubscribeInfo plan;
    plan.isVip = member;
    plan.transferEnable = qint64(100) * 1024 * 1024 * 1024;
    plan.totalUsed = plan.transferEnable.value() - qint64(93.4 * 1024 * 1024 * 1024);
    plan.expiredAt = QDateTime::currentDateTime().addDays(27).toSecsSinceEpoch();
    mv::UserInfo info;
    info.subscribeInfo = plan;
    mv::GlobalUserState user;
    user.userInfo = info;
    user.isLoggedIn = true;
    return user;
}

mv::AnnouncementItem sampleAnnouncement() {
    mv::AnnouncementItem item;
    item.content = QStringLiteral("<b>12 月 20 日 02:00–04:00</b> 服务器维护升级，期间连接可能短暂中断。\n\n"
                                  "维护完成后无需任何操作，应用会自动恢复连接。感谢您的耐心与支持！");
    item.version = 7;
    item.updatedAt = QStringLiteral("2026-12-16 09:30");
    return item;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Marovane"));
    app.setOrganizationName(QStringLiteral("MarovaneHomePreview"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The home tab in one of its states."));
    parser.addHelpOption();
    const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("State to show."),
                                   QStringLiteral("name"), QStringLiteral("disconnected"));
    const QCommandLineOption scale(QStringLiteral("scale"), QStringLiteral("Text scale, 0.8 to 1.4."),
                                   QStringLiteral("factor"), QStringLiteral("1.0"));
    const mv::preview::ViewOptions options(900, 600);
    const QCommandLineOption banner(QStringLiteral("banner"), QStringLiteral("Show the advertising banner."));
    const QCommandLineOption tabs(QStringLiteral("tab"),
                                  QStringLiteral("Press Tab this many times once shown (keyboard focus)."),
                                  QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption notice(QStringLiteral("notice"),
                                    QStringLiteral("A notice to raise (a source text)."),
                                    QStringLiteral("text"));
    const QCommandLineOption loading(QStringLiteral("loading"), QStringLiteral("Show the loading chip."));
    const QCommandLineOption popup(QStringLiteral("popup"),
                                   QStringLiteral("Open the popup ad of this name (its picture fails)."),
                                   QStringLiteral("name"));
    options.addTo(parser);
    parser.addOptions({state, scale, banner, tabs, notice, loading, popup});
    parser.process(app);

    // A private home and an unreachable backend: a look at the tab never
    // touches the user's files or the network.
    const auto context =
        mv::preview::privateContext(parser.value(options.lang), QStringLiteral("http://127.0.0.1:9"));
    if (!context) return 1;

    const QString shown = parser.value(state);
    const bool connecting = shown == QLatin1String("connecting");
    const bool connected = shown == QLatin1String("connected");
    const mv::ViewServices services = context->context->viewServices();
    mv::CellContainer &cells = services.cells;
    cells.notifier(mv::groupsProvider)->setValue(mv::sampleGroups(6));
    // GLOBAL on a group recorded as the automatic choice reads "自动连接";
    // connected, on a node of a long name.
    const QString automatic = QStringLiteral("节点选择");
    mv::Profile profile;
    profile.id = QStringLiteral("preview");
    profile.selectedMap[QStringLiteral("GLOBAL")] =
        connected ? QStringLiteral("香港 HK-01 高速专线 IEPL") : automatic;
    cells.notifier(mv::profilesProvider)->setValue({profile});
    cells.notifier(mv::currentProfileIdProvider)->setValue(profile.id);
    cells.notifier(mv::initProvider)->setValue(true);
    // Connected: in global mode, with traffic; otherwise in rule mode.
    mv::ClashConfig config = cells.read(mv::patchClashConfigProvider);
    config.mode = connected ? mv::Mode::global : mv::Mode::rule;
    cells.notifier(mv::patchClashConfigProvider)->setValue(config);
    if (connected) {
        cells.notifier(mv::runTimeProvider)->setValue(qint64(3723));
        cells.notifier(mv::totalTrafficProvider)->setValue(mv::Traffic{qint64(13002342), qint64(300629197)});
        cells.notifier(mv::trafficsProvider)->addTraffic(mv::Traffic{qint64(18637), qint64(1363149)});
    }

    mv::AppController controller(context->context->controllerServices(), mv::AppController::Hooks{});
    // Neither a start nor a delay test ever answers while "connecting" is shown.
    mv::Completer<bool> never;
    mv::HomeSeams seams;
    seams.notify = [](const QString &, const QVariantMap &) {};
    const mv::GlobalUserState account = sampleAccount(shown != QLatin1String("notice"));
    seams.account = [account] { return account; };
    seams.ensureSubscribeUrl = [](bool) -> QCoro::Task<bool> { co_return true; };
    seams.getDelay = [connecting, never](QString url, QString name) -> QCoro::Task<mv::Delay> {
        if (connecting) {
            mv::Completer<bool> answer = never;
            co_await answer;
        }
        co_return mv::Delay{name, url, 80};
    };
    seams.readIsConnect = [automatic]() -> std::optional<QString> { return automatic; };
    seams.writeIsConnect = [](const QString &) { return true; };
    const bool withBanner = parser.isSet(banner);
    seams.ads = [withBanner, ads = services.ads] { return withBanner ? ads : nullptr; };
    seams.switchConnection = [never](bool start) -> QCoro::Task<bool> {
        mv::Completer<bool> answer = never;
        co_await answer;
        co_return start;
    };
    mv::HomeStartup::Steps steps;
    steps.checkUpdate = []() -> QCoro::Task<> { co_return; };
    steps.refreshSubscriptionInBackground = [] {};
    steps.refreshUserData = []() -> QCoro::Task<bool> { co_return false; };
    steps.refreshPlans = []() -> QCoro::Task<bool> { co_return true; };
    steps.getCurrentAnnouncement = [shown]() -> QCoro::Task<mv::CurrentAnnouncementResult> {
        if (shown != QLatin1String("announcement")) co_return mv::CurrentAnnouncementResult{};
        co_return mv::CurrentAnnouncementResult{true, sampleAnnouncement()};
    };
    steps.hasRead = [](qint64) -> QCoro::Task<bool> { co_return false; };
    steps.markReadLocally = [](qint64) -> QCoro::Task<> { co_return; };
    steps.markAnnouncementRead = [](qint64 v) -> QCoro::Task<mv::AnnouncementReadResult> {
        co_return mv::AnnouncementReadResult{true, v};
    };
    std::vector<mv::AdItem> popupAds;
    if (parser.isSet(popup)) {
        mv::AdItem ad;
        ad.adName = parser.value(popup);
        ad.fileUrl = QStringLiteral("http://127.0.0.1:9/popup.png");
        popupAds.push_back(ad);
    }
    steps.fetchPopupAds = [popupAds]() -> QCoro::Task<std::vector<mv::AdItem>> { co_return popupAds; };
    mv::HomeViewModel vm(controller, services, seams, steps);
    vm.startup().setSignedIn(true);
    if (shown == QLatin1String("update")) {
        mv::CheckUpdateResponse update;
        update.version = QStringLiteral("2.4.0");
        update.title = QStringLiteral("更快的连接");
        update.desc = QStringList{QStringLiteral("节点测速更准确，启动更快。")};
        mv::detach(vm.showUpdateDialog(update, false), QStringLiteral("preview update dialog"));
    }

    mv::StatusNoticeModel notices;
    notices.setLoadingState(parser.isSet(loading), true);
    QQuickView view;
    mv::preview::prepareView(view, QStringLiteral("Marovane home"));
    if (!mv::preview::loadInto(view, QUrl(QStringLiteral("qrc:/Marovane/App/HomePreview.qml")),
                               {{QStringLiteral("vm"), QVariant::fromValue(&vm)},
                                {QStringLiteral("darkScheme"), parser.isSet(options.dark)},
                                {QStringLiteral("textScale"), parser.value(scale).toDouble()},
                                {QStringLiteral("notices"), QVariant::fromValue(&notices)}}))
        return 1;
    if (parser.value(state) == u"notice") notices.message(mv::ControllerNotices::usedUp);
    for (const QString &text : parser.values(notice))
        notices.message(text);
    view.resize(options.size(parser));
    view.show();
    // A tap once the tab is up: the connect button turns to "connecting".
    if (connecting) QTimer::singleShot(100, &vm, [&vm] { vm.connection()->tap(); });
    const int presses = parser.value(tabs).toInt();
    if (presses > 0) view.requestActivate();
    QTimer::singleShot(600, &view, [&view, presses] {
        for (int i = 0; i < presses; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
            QGuiApplication::sendEvent(&view, &press);
            QGuiApplication::sendEvent(&view, &release);
        }
    });

    if (parser.isSet(options.screenshot))
        mv::preview::screenshotThenQuit(view, parser.value(options.screenshot), 2000);
    return app.exec();
}
