#include "shell_tests.h"

#include "platform/method_channel.h"
#include "shell/app_delegate.h"
#include "shell/main_window.h"
#include "views/root/root_view_model.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace mv;

namespace {

QStringList *g_registeredPlugins = nullptr;

template<int N> void recordRegistration(const PluginRegistrar &registrar) {
    g_registeredPlugins->append(registrar.key());
}

/// The window-extension plug-in's part here: a quit request becomes
/// "shouldTerminate" on channel "window_ext".
void registerWindowExt(const PluginRegistrar &registrar) {
    g_registeredPlugins->append(registrar.key());
    QPointer<BinaryMessenger> messenger = &registrar.messenger();
    registrar.setQuitRequestHandler([messenger] {
        if (messenger)
            MethodChannel(QStringLiteral("window_ext"), messenger)
                .invokeMethod(QStringLiteral("shouldTerminate"));
    });
}

constexpr PluginEntry kTestTable[] = {
    {"AppLinksPlugin", "app links", &recordRegistration<1>},
    {"ConnectivityPlugin", "network connectivity", nullptr},
    {"TrayPlugin", "tray icon and menu", &recordRegistration<2>},
    {"WindowExtPlugin", "window extension", &registerWindowExt},
    {"WindowControlPlugin", "window control", &recordRegistration<3>},
};

} // namespace

void ShellTest::pluginsRegisteredOnceInTableOrder() {
    QStringList registered;
    g_registeredPlugins = &registered;
    AppDelegate delegate(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    {
        MainWindow window(delegate, kTestTable);
        QCOMPARE(window.registrarKeys(), (QStringList{"AppLinksPlugin", "ConnectivityPlugin", "TrayPlugin",
                                                      "WindowExtPlugin", "WindowControlPlugin"}));
        QCOMPARE(registered,
                 (QStringList{"AppLinksPlugin", "TrayPlugin", "WindowExtPlugin", "WindowControlPlugin"}));
        // The registrar hands out this window's engine and messenger.
        QCOMPARE(&window.registrarFor(QStringLiteral("TrayPlugin")).window(), &window);
        QCOMPARE(&window.registrarFor(QStringLiteral("TrayPlugin")).messenger(), &window.messenger());
        QCOMPARE(serviceSlot<BinaryMessenger>().get(), &window.messenger());
    }
    QCOMPARE(serviceSlot<BinaryMessenger>().get(), nullptr);

    // The program's own table: 18 plug-ins, window extension 17th, window control last.
    MainWindow window(delegate);
    const QStringList keys = window.registrarKeys();
    QCOMPARE(keys.size(), 18);
    QStringList unique = keys;
    QCOMPARE(unique.removeDuplicates(), 0);
    QCOMPARE(keys.at(16), QStringLiteral("WindowExtPlugin"));
    QCOMPARE(keys.first(), QStringLiteral("AppLinksPlugin"));
    QCOMPARE(keys.last(), QStringLiteral("WindowControlPlugin"));
    g_registeredPlugins = nullptr;
}

void ShellTest::quitHookRegisteredByPlugin() {
    QStringList registered;
    g_registeredPlugins = &registered;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    AppDelegate delegate(app);
    QVERIFY(!delegate.hasQuitRequestHandler());
    MainWindow window(delegate, kTestTable);
    QVERIFY(delegate.hasQuitRequestHandler());
    QStringList appSide;
    MethodChannel(QStringLiteral("window_ext"), &window.messenger())
        .setMethodCallHandler([&](const MethodCall &call, std::shared_ptr<MethodResult> result) {
            appSide << call.method;
            result->success();
        });
    QEvent quit(QEvent::Quit);
    QVERIFY(QCoreApplication::sendEvent(app, &quit)); // taken by the delegate
    QCOMPARE(appSide, QStringList{QStringLiteral("shouldTerminate")});
    QCOMPARE(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::Cancel);
    QCOMPARE(appSide.size(), 2);
    g_registeredPlugins = nullptr;
}

void ShellTest::windowStaysHiddenUntilShown() {
    AppDelegate delegate(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    MainWindow window(delegate);
    window.resize(500, 400);
    RootViewModel screens(nullptr, nullptr);
    QVERIFY(window.loadRoot(screens));
    QVERIFY(window.rootObject());
    QCOMPARE(window.rootObject()->objectName(), QStringLiteral("root"));
    QCoreApplication::processEvents();
    QVERIFY(!window.isVisible());
    QCOMPARE(window.size(), QSize(500, 400));
    window.show();
    QVERIFY(window.isVisible());
    QCOMPARE(window.rootObject()->width(), 500.0);
    // A root that cannot be loaded is reported, not a crash.
    MainWindow broken(delegate);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("root view:.*"));
    QVERIFY(!broken.loadRoot(screens, QUrl(QStringLiteral("qrc:/no/such/Main.qml"))));
}

void ShellTest::reopen() {
    AppDelegate delegate(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    QWindow a, b;
    a.resize(100, 100);
    b.resize(100, 100);
    // Visible windows: nothing changes.
    b.show();
    QVERIFY(delegate.applicationShouldHandleReopen(true));
    QVERIFY(!a.isVisible());
    delegate.reopen();
    QVERIFY(!a.isVisible());
    // Only hidden windows: each is shown.
    b.hide();
    delegate.reopen();
    QVERIFY(a.isVisible());
    QVERIFY(b.isVisible());
    a.hide();
    b.hide();
    QVERIFY(delegate.applicationShouldHandleReopen(false));
    QVERIFY(a.isVisible() && b.isVisible());
}

void ShellTest::quitRequestsNeverQuit() {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    AppDelegate delegate(app);
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    QVERIFY(!delegate.applicationShouldTerminateAfterLastWindowClosed());
    QVERIFY(delegate.applicationSupportsSecureRestorableState());
    QSignalSpy requests(&delegate, &AppDelegate::quitRequested);
    QSignalSpy aboutToQuit(app, &QCoreApplication::aboutToQuit);
    // No window extension yet: the request is cancelled and nothing else happens.
    QEvent quit(QEvent::Quit);
    QVERIFY(QCoreApplication::sendEvent(app, &quit));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::Cancel);
    // A hook set later gets the next request.
    int asked = 0;
    delegate.setQuitRequestHandler([&] { ++asked; });
    QVERIFY(QCoreApplication::sendEvent(app, &quit));
    QCOMPARE(asked, 1);
    QCoreApplication::processEvents();
    QCOMPARE(aboutToQuit.size(), 0);
}

void ShellTest::terminationSignalAsksTheHook() {
    int asked = 0;
    {
        AppDelegate delegate(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
        delegate.setQuitRequestHandler([&] { ++asked; });
        QVERIFY(delegate.watchTerminationSignals());
        // One delegate watches at a time.
        AppDelegate other(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
        QVERIFY(!other.watchTerminationSignals());
        ::raise(SIGTERM);
        QTRY_COMPARE(asked, 1);
        ::raise(SIGHUP);
        QTRY_COMPARE(asked, 2);
        ::raise(SIGINT);
        QTRY_COMPARE(asked, 3);
    }
    // Once the delegate is gone, another may watch.
    AppDelegate later(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    QVERIFY(later.watchTerminationSignals());
}
