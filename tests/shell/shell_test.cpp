/*
 * Drives the shell's delegate and main window inside the test process: plug-in registration from a
 * table, the quit and reopen hooks, the window's hidden start and its place in the start-up order.
 * A quit request goes from a QEvent::Quit or a signal to the delegate, and from there to whichever
 * handler is set on it. kTestTable replaces the program's own plug-in table; its functions log
 * through the file-wide g_registeredPlugins, so a test must aim that pointer at a live list before
 * it builds a window on the table. Each test declares its own AppDelegate ahead of its windows, so
 * the windows are destroyed first.
 */
#include "shell_tests.h"

#include "common/app_path.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "services/api_client.h"
#include "shell/app_delegate.h"
#include "shell/app_program.h"
#include "shell/main_window.h"
#include "state/global_state.h"
#include "support/await.h"
#include "support/test_context.h"
#include "views/root/root_view_model.h"
#include "views/root/view_services.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace mv;

namespace {

// The table holds plain function pointers, which cannot capture, so the running test's list
// reaches them through this global.
QStringList *g_registeredPlugins = nullptr;

// N is not used in the body. It gives each table entry a function of its own, as three separate
// plug-ins would have.
template<int N> void recordRegistration(const PluginRegistrar &registrar) {
    g_registeredPlugins->append(registrar.key());
}

/// The window-extension plug-in's part here: a quit request becomes
/// "shouldTerminate" on channel "window_ext".
void registerWindowExt(const PluginRegistrar &registrar) {
    g_registeredPlugins->append(registrar.key());
    // QPointer turns null when the messenger is destroyed. The delegate may hold the handler for
    // longer than the window lives, and a late quit request then does nothing.
    QPointer<BinaryMessenger> messenger = &registrar.messenger();
    registrar.setQuitRequestHandler([messenger] {
        if (messenger)
            MethodChannel(QStringLiteral("window_ext"), messenger)
                .invokeMethod(QStringLiteral("shouldTerminate"));
    });
}

// A null function marks an entry that gets a registrar but no registration call.
// ConnectivityPlugin therefore shows up in registrarKeys() but not in the recorded list: five keys
// against four.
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
        // The block ends this window's life while the delegate lives on, so the check after it
        // sees the messenger slot emptied by the window's destruction.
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
    // removeDuplicates() returns how many entries it dropped, so 0 means that all 18 keys differ.
    QCOMPARE(unique.removeDuplicates(), 0);
    QCOMPARE(keys.at(16), QStringLiteral("WindowExtPlugin"));
    QCOMPARE(keys.first(), QStringLiteral("AppLinksPlugin"));
    QCOMPARE(keys.last(), QStringLiteral("WindowControlPlugin"));
    g_registeredPlugins = nullptr;
}

// Follows a quit request through all its stations. Building the window runs registerWindowExt,
// which sets the delegate's handler; the handler calls the channel on the window's messenger,
// where this test plays the application's side.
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
    // sendEvent delivers at once, so the handler has run and appSide holds its first entry by the
    // next line, without a turn of the event loop.
    QEvent quit(QEvent::Quit);
    QVERIFY(QCoreApplication::sendEvent(app, &quit)); // taken by the delegate
    QCOMPARE(appSide, QStringList{QStringLiteral("shouldTerminate")});
    // Asking the delegate directly runs the same handler, which makes the second entry, and the
    // answer is still Cancel.
    QCOMPARE(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::Cancel);
    QCOMPARE(appSide.size(), 2);
    g_registeredPlugins = nullptr;
}

void ShellTest::windowStaysHiddenUntilShown() {
    AppDelegate delegate(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    MainWindow window(delegate);
    window.resize(500, 400);
    // The current context is used without a check, so an AppContext must be in place before this
    // test runs.
    RootViewModel screens(AppContext::current()->viewServices(), nullptr, nullptr);
    QVERIFY(window.loadRoot(screens));
    QVERIFY(window.rootObject());
    QCOMPARE(window.rootObject()->objectName(), QStringLiteral("root"));
    // Gives a show that was merely posted the chance to happen before the window is checked for
    // being hidden.
    QCoreApplication::processEvents();
    QVERIFY(!window.isVisible());
    QCOMPARE(window.size(), QSize(500, 400));
    window.show();
    QVERIFY(window.isVisible());
    // The root item follows the window: 500 is the width set before the root was loaded.
    QCOMPARE(window.rootObject()->width(), 500.0);
    // A root that cannot be loaded is reported, not a crash.
    MainWindow broken(delegate);
    // ignoreMessage also demands the message: the test fails if no critical message matches the
    // pattern.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("root view:.*"));
    QVERIFY(!broken.loadRoot(screens, QUrl(QStringLiteral("qrc:/no/such/Main.qml"))));
}

// Finds the window step's place in the start-up order by taking a snapshot at the moment the
// window's minimum width changes, which is when its size rules are applied. The stored settings
// must be there already, the orphan file must still exist and no root may be attached.
void ShellTest::windowStepRunsBetweenTheStateAndTheProfileSteps() {
    // Backend calls end on this machine, refused.
    test::TestContext context(
        [](AppContext::Seams &seams) { seams.backendBaseUrl = QStringLiteral("https://127.0.0.1:1"); });
    // With the list emptied, a refused call has no backup address to move on to.
    apiClient().setBackupBaseUrls({});
    // A stored configuration with a window size of its own, and a file in
    // the profile store that belongs to no profile (the last step removes it).
    Config stored;
    Profile profile = Profile::normal();
    profile.id = QStringLiteral("p1");
    stored.profiles.push_back(profile);
    stored.currentProfileId = profile.id;
    stored.windowProps.width = 900;
    stored.windowProps.height = 700;
    // The save has to be complete before program.start() reads the settings, hence the wait.
    QVERIFY(test::await(preferences().saveConfig(stored)));
    const QString orphan = QDir(appPath().profilesPath()).filePath(QStringLiteral("orphan.yaml"));
    QDir().mkpath(appPath().profilesPath());
    QFile file(orphan);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    AppDelegate delegate(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    AppProgram::Options options;
    options.root.desktopSurfaces = false;
    options.root.watchConnectivity = false;
    AppProgram program(context.context, delegate, options);
    MainWindow &window = program.window();
    // What was in place when the window got its rules.
    int prepared = 0;
    // Each flag starts at its failing value, so a snapshot that is never taken cannot pass.
    bool configLoaded = false, orphanThere = false, rootAttached = true;
    QObject::connect(&window, &QWindow::minimumWidthChanged, &window, [&] {
        ++prepared;
        configLoaded = globalState().config().windowProps.width == 900;
        orphanThere = QFile::exists(orphan);
        rootAttached = program.root() || window.rootObject();
    });
    program.start();
    // Start-up continues in the event loop, so this polls for up to 20 seconds. The root is tested
    // for null first because it may not exist yet.
    QTRY_VERIFY_WITH_TIMEOUT(program.root() && program.root()->initFinished(), 20000);
    // A single change means that the flags describe one moment and were not overwritten by a later
    // one.
    QCOMPARE(prepared, 1);
    QVERIFY2(configLoaded, "the window was prepared before the stored settings were read");
    QVERIFY2(orphanThere, "the window was prepared after the profile store cleanup");
    QVERIFY2(!rootAttached, "the window was prepared when the root came");
    QVERIFY(!QFile::exists(orphan));
    // The rules themselves; the controller showed the window afterwards.
    QCOMPARE(window.size(), QSize(900, 700));
    QCOMPARE(window.minimumSize(), QSize(380, 400));
    QVERIFY(!(window.flags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.isVisible());
}

void ShellTest::reopen() {
    AppDelegate delegate(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    // Neither window is handed to the delegate, so it has to find them among the application's
    // windows.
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
    // The argument says whether a window is visible. With false this call shows both itself, as
    // reopen() did; with true it left the hidden one alone.
    QVERIFY(delegate.applicationShouldHandleReopen(false));
    QVERIFY(a.isVisible() && b.isVisible());
}

void ShellTest::quitRequestsNeverQuit() {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    AppDelegate delegate(app);
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    QVERIFY(!delegate.applicationShouldTerminateAfterLastWindowClosed());
    QVERIFY(delegate.applicationSupportsSecureRestorableState());
    // The signal is counted apart from the handler: it has to fire even while no handler is set.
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

// The default action of these signals would end the test process, so the watch must be in place
// before the first one is raised.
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
        // Polling lets the event loop carry the signal to the hook. Waiting after each signal also
        // ties each count to one of them.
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
