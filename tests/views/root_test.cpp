#include "views_tests.h"

#include "common/common_print.h"
#include "core/core_service.h"
#include "manager/window.h"
#include "platform/preferences.h"
#include "platform/system.h"
#include "providers/config_cells.h"
#include "providers/proxy_selectors.h"
#include "providers/runtime_cells.h"
#include "state/global_state.h"
#include "support/diagnostic_sink.h"
#include "support/manual_clock.h"
#include "support/test_context.h"
#include "views/nodes/node_selection_view_model.h"
#include "views/root/app_initializer.h"
#include "views/root/app_root.h"
#include "views/root/connectivity.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace mv;
using namespace std::chrono_literals;

namespace {

int countTimeouts(const std::vector<ErrorLogEvent> &events) {
    return int(std::count_if(events.begin(), events.end(), [](const ErrorLogEvent &e) {
        return e.content.contains(QStringLiteral("APP_INITIALIZATION_TIMEOUT"));
    }));
}

bool anyTitled(const std::vector<ErrorLogEvent> &events, const QString &text) {
    return std::any_of(events.begin(), events.end(), [&](const ErrorLogEvent &e) {
        return e.title.contains(text) || e.content.contains(text);
    });
}

void setInitialised(bool value) {
    CellContainer::instance()->notifier(initProvider)->setValue(value);
}

/// The stand-in core, told how to misbehave through the environment it inherits.
struct CoreFaults {
    explicit CoreFaults(const QByteArray &faults) {
        if (faults.isEmpty())
            qunsetenv("TESSARA_CORE_FAULTS");
        else
            qputenv("TESSARA_CORE_FAULTS", faults);
    }
    ~CoreFaults() { qunsetenv("TESSARA_CORE_FAULTS"); }
};

/// The processes whose parent is `parent` and whose program is `name`.
QList<int> childrenNamed(int parent, const QString &name) {
    QList<int> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < 0) continue;
        const QByteArray comm = line.mid(open + 1, close - open - 1);
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        // A zombie has ended already.
        if (rest.value(0) == "Z") continue;
        if (rest.value(1).toInt() == parent && QString::fromUtf8(comm) == name) out << pid;
    }
    return out;
}

/// The item named `name` in the visual tree under `item` (delegates included).
QQuickItem *findItem(QQuickItem *item, const QString &name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name)) return found;
    return nullptr;
}

} // namespace

// --- The splash's timing -------------------------------------------------------------

void AppRootTest::splashTimings_data() {
    QTest::addColumn<int>("readyAtMs"); // -1: never
    QTest::addColumn<bool>("readyAtStart");
    QTest::addColumn<int>("goneAtMs");
    QTest::addColumn<int>("timeouts");
    QTest::newRow("ready after 300 ms: gone 500 ms later") << 300 << false << 800 << 0;
    QTest::newRow("ready after 5 s: gone at 5.5 s") << 5000 << false << 5500 << 0;
    QTest::newRow("ready after 1.8 s: the 2 s check ends it") << 1800 << false << 2000 << 0;
    QTest::newRow("ready before the splash: the 2 s check") << -1 << true << 2000 << 0;
    QTest::newRow("never ready: the 8 s deadline") << -1 << false << 8000 << 1;
    QTest::newRow("ready after 7.8 s: the deadline comes first") << 7800 << false << 8000 << 1;
}

void AppRootTest::splashTimings() {
    QFETCH(int, readyAtMs);
    QFETCH(bool, readyAtStart);
    QFETCH(int, goneAtMs);
    QFETCH(int, timeouts);
    test::TestContext context;
    test::ManualClockScope time;
    test::DiagnosticSink sink;
    setInitialised(readyAtStart);
    AppInitializer initializer;
    QSignalSpy changes(&initializer, &AppInitializer::splashShownChanged);

    int now = 0;
    auto advanceTo = [&](int ms) {
        time.clock.advance(std::chrono::milliseconds(ms - now));
        now = ms;
    };
    if (readyAtMs >= 0 && readyAtMs < goneAtMs) {
        advanceTo(readyAtMs);
        QVERIFY(initializer.splashShown());
        setInitialised(true);
    }
    advanceTo(goneAtMs - 1);
    QVERIFY2(initializer.splashShown(), "the splash went too early");
    advanceTo(goneAtMs);
    QVERIFY2(!initializer.splashShown(), "the splash stayed");
    QCOMPARE(changes.count(), 1);
    // Later start-up news and later timers change nothing.
    setInitialised(true);
    advanceTo(20000);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(countTimeouts(sink.events), timeouts);
    if (timeouts) {
        const auto it = std::find_if(sink.events.begin(), sink.events.end(), [](const ErrorLogEvent &e) {
            return e.content.contains(QStringLiteral("APP_INITIALIZATION_TIMEOUT"));
        });
        QCOMPARE(it->level, LogLevel::warning);
        QVERIFY(it->content.contains(QStringLiteral("8000")));
        QVERIFY(it->content.contains(QStringLiteral("initialization_deadline_exceeded")));
    }
}

// --- The root view -------------------------------------------------------------------

void AppRootTest::rootShowsSplashThenTabs() {
    test::TestContext context;
    test::ManualClockScope time;
    setInitialised(false);
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(680, 580);
    view.setSource(QUrl(QStringLiteral("qrc:/Marovane/App/Main.qml")));
    QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
    QVERIFY(view.rootObject()->findChild<QQuickItem *>(QStringLiteral("splashScreen")));
    QVERIFY(!view.rootObject()->findChild<QQuickItem *>(QStringLiteral("tabNavigation")));

    setInitialised(true);
    time.clock.advance(500ms);
    QTRY_VERIFY(view.rootObject()->findChild<QQuickItem *>(QStringLiteral("tabNavigation")));
    QTRY_VERIFY(!view.rootObject()->findChild<QQuickItem *>(QStringLiteral("splashScreen")));

    // The bar switches tabs; both stay alive.
    auto *tabs = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("tabNavigation"));
    auto *stack = tabs->findChild<QQuickItem *>(QStringLiteral("tabStack"));
    auto *home = tabs->findChild<QQuickItem *>(QStringLiteral("homeTab"));
    auto *account = tabs->findChild<QQuickItem *>(QStringLiteral("accountTab"));
    QVERIFY(stack && home && account);
    QCOMPARE(stack->property("currentIndex").toInt(), 0);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *accountItem = findItem(tabs, QStringLiteral("tabItem1"));
    QVERIFY(accountItem);
    const QPointF centre =
        accountItem->mapToScene(QPointF(accountItem->width() / 2, accountItem->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    QTRY_COMPARE(stack->property("currentIndex").toInt(), 1);
    QVERIFY(home->parentItem() == stack && account->parentItem() == stack);
}

void AppRootTest::homeLinksOpenPagesOverTheTabs() {
    test::TestContext context;
    test::ManualClockScope time;
    setInitialised(false);
    Group group;
    group.name = QStringLiteral("节点选择");
    group.type = GroupType::Selector;
    group.all = {Proxy{QStringLiteral("香港 01"), QStringLiteral("Socks5"), std::nullopt}};
    CellContainer::instance()->notifier(groupsProvider)->setValue(std::vector<Group>{group});
    NodeSelectionViewModel nodePage;
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.rootContext()->setContextProperty(QStringLiteral("nodeSelectionViewModel"), &nodePage);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(680, 580);
    view.setSource(QUrl(QStringLiteral("qrc:/Marovane/App/Main.qml")));
    QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
    setInitialised(true);
    time.clock.advance(500ms);
    QTRY_VERIFY(view.rootObject()->findChild<QQuickItem *>(QStringLiteral("tabNavigation")));
    auto *tabs = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("tabNavigation"));
    auto *home = findItem(tabs, QStringLiteral("homeTab"));
    auto *cart = findItem(tabs, QStringLiteral("homeCart"));
    auto *stack = findItem(tabs, QStringLiteral("pageStack"));
    QVERIFY(home && cart && stack);
    view.show();
    view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    cart->forceActiveFocus();
    QVERIFY(cart->hasActiveFocus());
    auto openPage = [&] { return tabs->property("openPage").toString(); };
    auto focusIn = [&](const QString &pageName) {
        for (QQuickItem *item = view.activeFocusItem(); item; item = item->parentItem())
            if (item->objectName() == pageName) return true;
        return false;
    };

    // Each link pushes its page over the tabs and moves the focus into it;
    // Escape closes it and gives the focus back to the link.
    const struct {
        const char *signal;
        QString page;
    } links[] = {{"nodePageRequested", QStringLiteral("nodeSelectionPage")},
                 {"plansPageRequested", QStringLiteral("myPlansPage")}};
    for (const auto &link : links) {
        QVERIFY(QMetaObject::invokeMethod(home, link.signal));
        QTRY_COMPARE(openPage(), link.page);
        QCOMPARE(stack->property("depth").toInt(), 2);
        QTRY_VERIFY2(focusIn(link.page), link.signal);
        QTest::keyClick(&view, Qt::Key_Escape);
        QTRY_COMPARE(openPage(), QString());
        QTRY_VERIFY2(cart->hasActiveFocus(), link.signal);
    }
    // The node page opened tells its view-model; a plan that is over puts
    // the plans page in its place, so going back reaches the tabs.
    QVERIFY(QMetaObject::invokeMethod(home, "nodePageRequested"));
    QTRY_VERIFY(nodePage.pageOpen());
    // The group's list starts with the auto-connect entry (the list view
    // builds it as its header).
    QTRY_VERIFY(findItem(tabs, QStringLiteral("autoConnectCard")) &&
                findItem(tabs, QStringLiteral("autoConnectCard"))->isVisible());
    Q_EMIT nodePage.plansPageRequested(true);
    QTRY_COMPARE(openPage(), QStringLiteral("myPlansPage"));
    QCOMPARE(stack->property("depth").toInt(), 2);
    QTRY_VERIFY(!nodePage.pageOpen());
    QTest::keyClick(&view, Qt::Key_Escape);
    QTRY_COMPARE(openPage(), QString());
    QCOMPARE(stack->property("depth").toInt(), 1);

    // The controller's way back to the tabs (an app link's profile import):
    // whatever page is open closes; with none open nothing happens.
    QVERIFY(QMetaObject::invokeMethod(home, "plansPageRequested"));
    QTRY_COMPARE(openPage(), QStringLiteral("myPlansPage"));
    closePagesOverTabs(view);
    QTRY_COMPARE(openPage(), QString());
    QCOMPARE(stack->property("depth").toInt(), 1);
    closePagesOverTabs(view);
    QCOMPARE(stack->property("depth").toInt(), 1);
}

// --- The root around the controller --------------------------------------------------

void AppRootTest::coreExitingAtStartStillEndsTheSplash() {
    CoreFaults faults(R"({"exitBeforeConnect":1})");
    test::TestContext context(
        [](AppContext::Seams &seams) { seams.corePath = QStringLiteral(TESSARA_CORE_PATH); });
    test::DiagnosticSink sink;
    QQuickView window;
    AppRoot::Options options;
    options.desktopSurfaces = false;
    options.watchConnectivity = false;
    options.adjustHooks = [](AppController::Hooks &hooks) {
        hooks.restoreDns = []() -> QCoro::Task<> { co_return; };
        hooks.forceExit = [] {};
    };
    AppRoot root(window, options);
    AppInitializer initializer;
    QVERIFY(!root.controller());
    QTRY_VERIFY_WITH_TIMEOUT(root.initFinished(), 20000);
    QVERIFY(anyTitled(sink.events, QStringLiteral("App initialization failed")));
    QVERIFY(CellContainer::instance()->read(initProvider));
    QTRY_VERIFY_WITH_TIMEOUT(!initializer.splashShown(), 5000);
    // Still usable: the window shows and the controller answers.
    root.showWindow();
    QVERIFY(window.isVisible());
    QVERIFY(root.controller());
    root.updateVisible();
    QTRY_VERIFY(!window.isVisible());
}

void AppRootTest::closeEndsOnlyThroughTheExitSequence_data() {
    QTest::addColumn<bool>("minimizeOnExit");
    QTest::newRow("close hides the window") << true;
    QTest::newRow("close runs the exit sequence") << false;
}

void AppRootTest::closeEndsOnlyThroughTheExitSequence() {
    QFETCH(bool, minimizeOnExit);
    CoreFaults faults({});
    test::TestContext context(
        [](AppContext::Seams &seams) { seams.corePath = QStringLiteral(TESSARA_CORE_PATH); });
    globalState().config().appSetting.minimizeOnExit = minimizeOnExit;
    int exits = 0;
    System::instance().onExit = [&exits] { ++exits; };
    const auto resetExit = qScopeGuard([] { System::instance().onExit = nullptr; });
    QQuickView window;
    AppRoot::Options options;
    options.desktopSurfaces = false;
    options.watchConnectivity = false;
    options.adjustHooks = [](AppController::Hooks &hooks) {
        hooks.restoreDns = []() -> QCoro::Task<> { co_return; };
        hooks.stopSystemProxy = []() -> QCoro::Task<> { co_return; };
        hooks.forceExit = [] {};
    };
    AppRoot root(window, options);
    QTRY_VERIFY_WITH_TIMEOUT(root.initFinished(), 20000);
    const QString socket = context.context.coreService().socketPath();
    QVERIFY(QFile::exists(socket));
    QTRY_COMPARE_WITH_TIMEOUT(
        childrenNamed(int(QCoreApplication::applicationPid()), QStringLiteral("TessaraCore")).size(), 1,
        10000);
    QVERIFY(window.isVisible());

    window.close();
    if (minimizeOnExit) {
        QTRY_VERIFY(!window.isVisible());
        QTest::qWait(200);
        QCOMPARE(exits, 0);
        QVERIFY(QFile::exists(socket));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(exits, 1, 10000);
    QVERIFY2(!QFile::exists(socket), "the exit sequence left the socket");
    QTRY_VERIFY_WITH_TIMEOUT(
        childrenNamed(int(QCoreApplication::applicationPid()), QStringLiteral("TessaraCore")).isEmpty(),
        10000);
}

// --- Connectivity --------------------------------------------------------------------

void AppRootTest::connectivityKinds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind");
    QTest::newRow("tun") << QStringLiteral("tun0") << int(QNetworkInterface::Virtual)
                         << int(ConnectivityResult::vpn);
    QTest::newRow("wireguard") << QStringLiteral("wg0") << int(QNetworkInterface::Unknown)
                               << int(ConnectivityResult::vpn);
    QTest::newRow("ppp") << QStringLiteral("ppp0") << int(QNetworkInterface::Ppp)
                         << int(ConnectivityResult::vpn);
    QTest::newRow("wifi reported as ethernet")
        << QStringLiteral("wlp2s0") << int(QNetworkInterface::Ethernet) << int(ConnectivityResult::wifi);
    QTest::newRow("wifi") << QStringLiteral("wlan0") << int(QNetworkInterface::Wifi)
                          << int(ConnectivityResult::wifi);
    QTest::newRow("ethernet") << QStringLiteral("enp0s3") << int(QNetworkInterface::Ethernet)
                              << int(ConnectivityResult::ethernet);
    QTest::newRow("docker bridge is not a VPN")
        << QStringLiteral("docker0") << int(QNetworkInterface::Virtual) << int(ConnectivityResult::other);
    QTest::newRow("veth is not a VPN")
        << QStringLiteral("veth12ab") << int(QNetworkInterface::Virtual) << int(ConnectivityResult::other);
}

void AppRootTest::connectivityKinds() {
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(int, kind);
    QCOMPARE(connectivityOfInterface(name, QNetworkInterface::InterfaceType(type)), ConnectivityResult(kind));
}
