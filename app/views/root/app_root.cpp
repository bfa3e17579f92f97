#include "views/root/app_root.h"

#include "app_context.h"

#include "common/common_print.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "l10n/app_text.h"
#include "manager/app_state_manager.h"
#include "manager/core_manager.h"
#include "manager/geo_update_manager.h"
#include "manager/hot_key_manager.h"
#include "manager/hot_key_service.h"
#include "manager/memory_relief.h"
#include "manager/proxy_manager.h"
#include "manager/render.h"
#include "manager/status_manager.h"
#include "manager/system_proxy.h"
#include "manager/tray_manager.h"
#include "manager/tray_menu.h"
#include "manager/window.h"
#include "platform/auto_launch.h"
#include "platform/coro.h"
#include "platform/credential_store.h"
#include "platform/detached.h"
#include "providers/account_cells.h"
#include "providers/runtime_cells.h"
#include "services/app_config_store.h"
#include "services/client_error_report_service.h"
#include "services/geo_auto_update_service.h"
#include "services/user_behavior_reporter.h"
#include "state/global_user.h"
#include "views/account/account_screens.h"
#include "views/home/home_view_model.h"
#include "views/nodes/node_page_binding.h"
#include "views/nodes/node_selection_view_model.h"
#include "views/purchase/vip_plans_view_model.h"
#include "views/root/view_services.h"
#include "widgets/theme_manager.h"
#include "widgets/ui.h"
#include "window_ext/window_ext_manager.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

namespace mv {

namespace {

/// The longest the connectivity watch waits for the first frame.
constexpr std::chrono::milliseconds kConnectivityWatchDelay{2000};

Brightness paletteBrightness() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? Brightness::dark : Brightness::light;
}

} // namespace

AppRoot::AppRoot(QQuickWindow &window, AppContext &context) : AppRoot(window, context, Options{}) {}

AppRoot::AppRoot(QQuickWindow &window, AppContext &context, Options options)
    : m_qwindow(&window), m_context(context), m_options(std::move(options)) {
    m_rootViewModel =
        std::make_unique<RootViewModel>(m_context.viewServices(), m_options.notices, m_options.dialogs);
    // A page that is not built yet says so.
    connect(&navigator(), &Navigator::unbuiltPageNotice, this,
            [&state = m_context.globalState()](const QString &text) { state.showNotifier(text); });
    // A sign-in the credential store could not keep lasts for this run: the
    // user hears so once.
    m_context.credentialStore().onNotRemembered = [&state = m_context.globalState()] {
        state.showNotifier(kSignInNotRememberedText);
    };

    Render *render = &m_context.render();
    CellContainer &cells = m_context.cells();

    // The managers, outermost first. Each one's first reaction runs in this
    // order (the system proxy's first clear before anything else touches it).
    if (auto *view = qobject_cast<QQuickView *>(&window)) {
        // The widgets' look: the engine's own Ui singleton.
        const int uiType = qmlTypeId("Marovane.App", 1, 0, "Ui");
        if (Ui *ui = uiType >= 0 ? view->engine()->singletonInstance<Ui *>(uiType) : nullptr)
            m_themeManager = std::make_unique<ThemeManager>(*ui, cells);
    }
    m_window = m_options.window;
    if (!m_window) {
        m_ownWindow = std::make_unique<Window>(render);
        m_window = m_ownWindow.get();
    }
    // Prepared here when the start-up step did not get to it.
    if (m_window->window() != &window) m_window->init(&window, m_context.globalState().config().windowProps);
    m_windowInstall.emplace(*m_window);
    // The managers' actions are this root's: window events, tray clicks and
    // quit requests reach the controller once it exists.
    DesktopActions &actions = *this;
    m_windowManager = std::make_unique<WindowManager>(
        WindowManager::Services{*m_window, render, &m_context.windowExt(), cells, actions,
                                m_context.debouncer(), &m_context.autoLaunch()});
    m_memoryRelief = std::make_unique<MemoryRelief>(window, *render);
    // The close shortcut does what the close button does.
    HotKeyManager::buildShortcuts(*m_window);
    // The notice card's place and the loading chip follow the state cells.
    if (m_options.notices) m_statusManager = std::make_unique<StatusManager>(*m_options.notices, cells);

    if (m_options.desktopSurfaces) {
        m_tray = std::make_unique<Tray>(actions, &m_context.globalState());
        if (SystemTrayIcon::isAvailable()) {
            m_trayIcon = std::make_unique<SystemTrayIcon>();
            m_tray->setService(m_trayIcon.get());
        }
        m_trayManager = std::make_unique<TrayManager>(*m_tray, render, cells, actions);
        if (m_trayIcon) {
            connect(m_trayIcon.get(), &SystemTrayIcon::itemClicked, m_trayManager.get(),
                    &TrayManager::onItemClicked);
            connect(m_trayIcon.get(), &SystemTrayIcon::iconPressed, m_trayManager.get(),
                    &TrayManager::onIconPressed);
            m_trayIcon->show();
        }
        if (QGuiApplication::platformName() == u"xcb") {
            m_hotKeys = std::make_unique<XcbHotKeyService>();
            if (m_hotKeys->isAvailable())
                m_hotKeyManager = std::make_unique<HotKeyManager>(*m_hotKeys, cells, actions);
        }
    }
    m_proxyManager = std::make_unique<ProxyManager>(m_context.systemProxy(), cells);
    m_appStateManager = std::make_unique<AppStateManager>(render, cells, actions, m_context.detectionState(),
                                                          m_context.macOS());
    m_geoUpdateManager = std::make_unique<GeoUpdateManager>(m_context.geoAutoUpdate(), cells);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_geoUpdateManager.get(),
            &GeoUpdateManager::onApplicationStateChanged);
    m_coreManager = std::make_unique<CoreManager>(
        CoreManager::Services{m_context.coreEvents(), &m_context.coreController(), cells, actions,
                              m_context.debouncer(), &m_context.globalState()});
    if (m_options.watchConnectivity) {
        // Loading the system's network-information back end takes a while:
        // it waits for the first frame (or two seconds, for a window that
        // starts hidden).
        auto watch = [this] {
            if (m_connectivity) return;
            m_connectivity = std::make_unique<ConnectivityWatcher>();
            connect(m_connectivity.get(), &ConnectivityWatcher::changed, this,
                    &AppRoot::onConnectivityChanged);
        };
        runAfterFirstFrame(window, this, watch);
        QTimer::singleShot(kConnectivityWatchDelay, this, watch);
    }

    // Hidden, nothing shows the running figures (unless a tray title does).
    if (QWindow *shown = m_window->window())
        connect(shown, &QWindow::visibleChanged, this, &AppRoot::updateFiguresShown);
    updateFiguresShown();

    // The lifecycle observer: coming back to the foreground.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) onResumed();
    });

    // The window stays hidden until the controller shows it, so it draws no
    // frame before: the controller starts on the turn of the event loop after
    // the root view was attached.
    QMetaObject::invokeMethod(this, &AppRoot::startController, Qt::QueuedConnection);
}

AppRoot::~AppRoot() {
    *m_alive = false;
    m_context.credentialStore().onNotRemembered = nullptr;
    // The controller leaves the context's slots before anything it uses goes;
    // from here on the managers' actions reach no controller.
    if (m_controller) m_controller->detachFromContext();
    m_rootViewModel->setScreens({});
    m_accountScreens.reset();
    m_homeViewModel.reset();
    m_nodeViewModel.reset();
    m_vipPlansViewModel.reset();
    m_controller.reset();
    m_connectivity.reset();
    m_coreManager.reset();
    m_geoUpdateManager.reset();
    m_appStateManager.reset();
    m_proxyManager.reset();
    m_hotKeyManager.reset();
    m_hotKeys.reset();
    m_trayManager.reset();
    m_tray.reset();
    m_trayIcon.reset();
    m_statusManager.reset();
    m_memoryRelief.reset();
    m_windowManager.reset();
    m_windowInstall.reset();
    m_window = nullptr;
    m_ownWindow.reset();
    m_themeManager.reset();
}

AppController::Hooks AppRoot::bindHooks() {
    AppController::Hooks hooks;
    hooks.account = [&cells = m_context.cells()]() -> std::optional<GlobalUserState> {
        return cells.read(globalUserProvider);
    };
    hooks.stopSystemProxy = [this, alive = std::weak_ptr<bool>(m_alive), plugin = &m_context.systemProxy(),
                             state = &m_context.globalState()]() -> QCoro::Task<> {
        // Whatever the manager still has queued runs first, so nothing sets
        // the proxy again after this clear.
        if (auto held = alive.lock(); held && *held && m_proxyManager) co_await m_proxyManager->idle();
        const qint64 port = state->config().patchClashConfig.mixedPort;
        co_await plugin->stopProxy(port);
    };
    hooks.showWindow = [this] {
        if (m_window) m_window->show();
    };
    hooks.hideWindow = [this] {
        if (m_window) m_window->hide();
    };
    hooks.isWindowVisible = [this] { return m_window && m_window->isVisible(); };
    hooks.trayShowsTitle = [this] { return m_trayIcon && m_trayIcon->showsTitle(); };
    hooks.popToFirstRoute = [this] { navigator().popToTabs(); };
    hooks.platformBrightness = paletteBrightness;
    hooks.setLaunchAtLogin = [launch = &m_context.autoLaunch()](bool enabled) {
        detach(launch->updateStatus(enabled), QStringLiteral("Auto launch change failed"));
    };
    if (m_options.adjustHooks) m_options.adjustHooks(hooks);
    return hooks;
}

void AppRoot::startController() {
    if (m_controller) return;
    m_controller = std::make_unique<AppController>(m_context.controllerServices(), bindHooks());
    // The account's profile hand-off and, from now on, the desktop actions go
    // to the controller itself.
    m_controller->attach(m_context);
    if (m_viewSize) m_controller->updateViewSize(*m_viewSize);
    // The screens' view-models talk to the controller: they come with it,
    // built with the context's services.
    const ViewServices services = m_context.viewServices();
    m_homeViewModel = std::make_unique<HomeViewModel>(*m_controller, services);
    m_homeViewModel->setNavigator(&navigator());
    m_nodeViewModel = std::make_unique<NodeSelectionViewModel>(services);
    m_nodeViewModel->setNavigator(&navigator());
    bindNodePage(*m_nodeViewModel, *m_controller, services.cells);
    m_accountScreens =
        std::make_unique<AccountScreens>(services, navigator(), *m_controller, m_homeViewModel->nodeCheck(),
                                         m_context.globalState().packageInfo.version);
    m_vipPlansViewModel =
        std::make_unique<VipPlansViewModel>(services, PurchaseSeams{}, m_rootViewModel->paymentStatus());
    m_nodeViewModel->setPlansPage(m_vipPlansViewModel.get());
    m_rootViewModel->setScreens(
        {m_homeViewModel.get(), m_nodeViewModel.get(), m_accountScreens.get(), m_vipPlansViewModel.get()});
    updateFiguresShown();
    if (m_exitRequested) {
        detach(m_controller->handleExit(), QStringLiteral("Exit failed"));
        return;
    }
    detach(runInit(), QStringLiteral("App initialization failed"));
}

QCoro::Task<> AppRoot::runInit() {
    const std::weak_ptr<bool> alive = m_alive;
    std::exception_ptr error;
    try {
        auto initialising = m_controller->init();
        co_await std::move(initialising);
    } catch (...) {
        error = std::current_exception();
    }
    const auto held = alive.lock();
    if (!held || !*held) co_return;
    if (error) {
        commonPrint().logError(QStringLiteral("App initialization failed"), error);
        // The splash gives way all the same.
        m_context.cells().notifier(initProvider)->setValue(true);
    }
    // However the start-up ended, app links are heard from now on.
    m_controller->initLink();
    m_initFinished = true;
    Q_EMIT initFinishedChanged();
}

void AppRoot::onConnectivityChanged(const std::vector<ConnectivityResult> &results) {
    const bool online = std::any_of(results.begin(), results.end(),
                                    [](ConnectivityResult r) { return r != ConnectivityResult::none; });
    m_context.appConfigStore().onConnectivityChanged(online);
    detach(m_context.errorReports().flush(), QStringLiteral("Error report flush failed"));
    const bool vpn = std::find(results.begin(), results.end(), ConnectivityResult::vpn) != results.end();
    if (!vpn) m_context.coreController().closeConnections();
    if (m_controller) {
        detach(m_controller->updateLocalIp(), QStringLiteral("Local IP update failed"));
        m_controller->addCheckIpNumDebounce();
    }
}

void AppRoot::onResumed() {
    detach(m_context.errorReports().flush(), QStringLiteral("Error report flush failed"));
    detach(m_context.behaviorReporter().onAuthenticatedSessionReady(),
           QStringLiteral("Behaviour report failed"));
}

// --- DesktopActions -----------------------------------------------------------------

DesktopActions *AppRoot::controllerActions() const {
    return m_controller ? &m_controller->desktopActionsHandle() : nullptr;
}

void AppRoot::updateStart() {
    if (auto *c = controllerActions()) c->updateStart();
}
void AppRoot::changeMode(Mode mode) {
    if (auto *c = controllerActions()) c->changeMode(mode);
}
void AppRoot::updateMode() {
    if (auto *c = controllerActions()) c->updateMode();
}
void AppRoot::updateSystemProxy() {
    if (auto *c = controllerActions()) c->updateSystemProxy();
}
void AppRoot::updateTun() {
    if (auto *c = controllerActions()) c->updateTun();
}
void AppRoot::updateSpeedStatistics() {
    if (auto *c = controllerActions()) c->updateSpeedStatistics();
    updateFiguresShown();
}

void AppRoot::updateFiguresShown() {
    const bool windowShown = m_window && m_window->window() && m_window->window()->isVisible();
    if (m_homeViewModel) m_homeViewModel->connection()->setShown(windowShown);
    bool shown = windowShown;
    if (m_controller) {
        m_controller->updateFiguresShown();
        shown = m_controller->figuresShown();
    }
    if (m_tray) m_tray->setTitleLive(shown);
}
void AppRoot::updateAutoLaunch() {
    if (auto *c = controllerActions()) c->updateAutoLaunch();
}
void AppRoot::changeProxy(const QString &groupName, const QString &proxyName) {
    if (auto *c = controllerActions()) c->changeProxy(groupName, proxyName);
}
void AppRoot::updateVisible() {
    if (auto *c = controllerActions()) c->updateVisible();
}
void AppRoot::showWindow() {
    if (auto *c = controllerActions())
        c->showWindow();
    else if (m_window)
        m_window->show();
}
void AppRoot::handleBackOrExit() {
    if (auto *c = controllerActions())
        c->handleBackOrExit();
    else
        handleExit();
}
void AppRoot::handleExit() {
    // Before the controller exists the request waits for it: the process
    // ends only through its exit sequence.
    if (auto *c = controllerActions())
        c->handleExit();
    else
        m_exitRequested = true;
}
void AppRoot::savePreferencesDebounce() {
    if (auto *c = controllerActions()) c->savePreferencesDebounce();
}
void AppRoot::updateViewSize(const ViewSize &size) {
    // Kept for the controller: it hears the size the window started with.
    m_viewSize = size;
    if (auto *c = controllerActions()) c->updateViewSize(size);
}
void AppRoot::handleChangeProfile() {
    if (auto *c = controllerActions()) c->handleChangeProfile();
}
void AppRoot::updateClashConfigDebounce() {
    if (auto *c = controllerActions()) c->updateClashConfigDebounce();
}
void AppRoot::updateGroupsDebounce() {
    if (auto *c = controllerActions()) c->updateGroupsDebounce();
}
void AppRoot::updateBrightness(Brightness brightness) {
    if (auto *c = controllerActions()) c->updateBrightness(brightness);
}
void AppRoot::setDelay(const Delay &delay) {
    if (auto *c = controllerActions()) c->setDelay(delay);
}
int AppRoot::explicitProfileUpdateDepth() const {
    const DesktopActions *c = controllerActions();
    return c ? c->explicitProfileUpdateDepth() : 0;
}

} // namespace mv
