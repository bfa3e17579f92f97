#pragma once
// The running application around the root view: the desktop managers in
// their fixed order (theme, window, notices, tray, hotkeys, system proxy, app state,
// geo update, core, connectivity), the one AppController, created once the root view is
// attached and bound to those managers, and the reactions to the
// application's lifecycle and to connectivity changes. It stands in for the
// controller as the managers' DesktopActions, so a quit request that arrives
// before the controller exists still ends through the exit sequence.
#include "controller/app_controller.h"
#include "manager/desktop_actions.h"
#include "views/root/connectivity.h"
#include "views/root/root_view_model.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

namespace mv {

class AccountScreens;
class AppStateManager;
class HomeViewModel;
class NodeSelectionViewModel;
class VipPlansViewModel;
class CoreManager;
class GeoUpdateManager;
class ThemeManager;
class HotKeyManager;
class ProxyManager;
class StatusManager;
class SystemTrayIcon;
class Tray;
class TrayManager;
class Window;
class WindowManager;
class XcbHotKeyService;

class AppRoot : public QObject, public DesktopActions {
    Q_OBJECT
public:
    /// Told once when the credential store refused a sign-in.
    static inline const QString kSignInNotRememberedText =
        QStringLiteral("无法将登录状态保存到系统钥匙串，本次登录仅在此次运行中有效，下次启动需重新登录");

    struct Options {
        /// Adjusts the controller's hooks after the root bound them (tests).
        std::function<void(AppController::Hooks &)> adjustHooks;
        /// The tray icon and the global hotkeys (off in headless tests).
        bool desktopSurfaces = true;
        /// Follow the platform's connectivity changes.
        bool watchConnectivity = true;
        /// The notice queue and the dialog queue the root view shows (the
        /// program's; none in tests that show no overlays).
        StatusNoticeModel *notices = nullptr;
        DialogRequests *dialogs = nullptr;
        /// The window's control, prepared by the start-up step "window" (the
        /// program's); without one the root makes and prepares its own.
        Window *window = nullptr;
    };

    /// Builds the managers around `window` (which stays hidden until the
    /// controller shows it) and schedules the controller's start for the
    /// next turn of the event loop, when the root view has been attached.
    /// `context`: the services the root and the controller it starts work
    /// with; outlives the root.
    AppRoot(QQuickWindow &window, AppContext &context);
    AppRoot(QQuickWindow &window, AppContext &context, Options options);
    ~AppRoot() override;

    /// What the root view shows (Main.qml's required property `screens`):
    /// the navigator, the queues and the screens' view-models.
    RootViewModel &rootViewModel() const { return *m_rootViewModel; }
    Navigator &navigator() const { return *m_rootViewModel->navigator(); }
    /// The controller; null until the start ran.
    AppController *controller() const { return m_controller.get(); }
    /// Whether the controller's start-up has ended (done or failed).
    bool initFinished() const { return m_initFinished; }

    /// The connectivity callback: the backend configuration's online flag,
    /// an error-report flush, closing the core's connections when no VPN is
    /// among the results, the local address and the IP check.
    void onConnectivityChanged(const std::vector<ConnectivityResult> &results);
    /// The application came back to the foreground.
    void onResumed();

    // DesktopActions, the managers' one way to the controller: each call goes
    // to the controller's own actions once it exists. Before that a quit
    // request waits for it, the window is shown and the view size is kept.
    void updateStart() override;
    void changeMode(Mode mode) override;
    void updateMode() override;
    void updateSystemProxy() override;
    void updateTun() override;
    void updateSpeedStatistics() override;
    void updateAutoLaunch() override;
    void changeProxy(const QString &groupName, const QString &proxyName) override;
    void updateVisible() override;
    void showWindow() override;
    void handleBackOrExit() override;
    void handleExit() override;
    void savePreferencesDebounce() override;
    void updateViewSize(const ViewSize &size) override;
    void handleChangeProfile() override;
    void updateClashConfigDebounce() override;
    void updateGroupsDebounce() override;
    void updateBrightness(Brightness brightness) override;
    void setDelay(const Delay &delay) override;
    int explicitProfileUpdateDepth() const override;

Q_SIGNALS:
    /// The controller's start-up ended (done or failed).
    void initFinishedChanged();

private:
    /// The controller's own actions, once it exists.
    DesktopActions *controllerActions() const;
    void startController();
    QCoro::Task<> runInit();
    AppController::Hooks bindHooks();

    QPointer<QQuickWindow> m_qwindow;
    AppContext &m_context;
    Options m_options;
    std::unique_ptr<ThemeManager> m_themeManager;
    /// The window's control: the one given, else `m_ownWindow`.
    Window *m_window = nullptr;
    std::unique_ptr<Window> m_ownWindow;
    std::unique_ptr<WindowManager> m_windowManager;
    std::unique_ptr<StatusManager> m_statusManager;
    std::unique_ptr<SystemTrayIcon> m_trayIcon;
    std::unique_ptr<Tray> m_tray;
    std::unique_ptr<TrayManager> m_trayManager;
    std::unique_ptr<XcbHotKeyService> m_hotKeys;
    std::unique_ptr<HotKeyManager> m_hotKeyManager;
    std::unique_ptr<ProxyManager> m_proxyManager;
    std::unique_ptr<AppStateManager> m_appStateManager;
    std::unique_ptr<GeoUpdateManager> m_geoUpdateManager;
    std::unique_ptr<CoreManager> m_coreManager;
    std::unique_ptr<ConnectivityWatcher> m_connectivity;
    std::unique_ptr<RootViewModel> m_rootViewModel;
    std::unique_ptr<AppController> m_controller;
    /// The home tab's view-model, built with the controller.
    std::unique_ptr<HomeViewModel> m_homeViewModel;
    /// The node-selection page's view-model, bound to the controller.
    std::unique_ptr<NodeSelectionViewModel> m_nodeViewModel;
    /// The account tab and the account and settings pages, built with the controller.
    std::unique_ptr<AccountScreens> m_accountScreens;
    /// The plans page's view-model; it buys through the payment status dialog of the root view-model.
    std::unique_ptr<VipPlansViewModel> m_vipPlansViewModel;
    std::optional<ServiceInstall<Window>> m_windowInstall;
    /// The window's size as last reported before the controller existed.
    std::optional<ViewSize> m_viewSize;
    bool m_exitRequested = false;
    bool m_initFinished = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace mv
