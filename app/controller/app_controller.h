#pragma once
// The one orchestrator of the running application. Screens, the tray, the
// hotkeys, the managers and the account logic ask it to connect and
// disconnect, start and restart the core, apply and refresh profiles, push
// configuration changes, select nodes, switch the system proxy and TUN, and
// quit; none of them talks to the core directly.
//
// Every operation that reconfigures or restarts the core runs under the
// core-configuration gate: one holder at a time, re-entrant for the work of
// that holding only. Each such operation takes the `GateOwner` it runs for:
// the owner its holding was given, or `GateOwner::outside()`. The gate and
// the node-selection slot exclude each other. The two long transactions
// live in their own classes: `NodeSelection` and `ProfileUpdate`; the group
// refresh in `GroupRefresh`.
#include "common/lifetime.h"
#include "controller/core_configuration_gate.h"
#include "controller/exit_watchdog.h"
#include "controller/proxy_cache.h"
#include "controller/start_failure.h"
#include "core/core_event_manager.h"
#include "models/account/global_user_state.h"
#include "models/group.h"
#include "models/result.h"
#include "profile/profile_extension.h"
#include "providers/cell_container.h"
#include "state/account_profile_sink.h"
#include "state/global_state.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mv {

class AppContext;
struct AccountServices;
class AppPath;
class CoreService;
class Debouncer;
class DesktopActions;
class GroupRefresh;
class LinkManager;
class MacOS;
class Preferences;
class System;
class NodeSelection;
class ProfileUpdate;

/// What asking for the core's TUN rights gave: `none` when the core has
/// them already, `success` when they were granted now, `error` otherwise
/// (with why, for the log).
struct CoreAuthorization {
    AuthorizeCode code = AuthorizeCode::error;
    QString message;
};
using CoreAuthorizer = std::function<QCoro::Task<CoreAuthorization>()>;
/// The platform's way: the system's password prompt on macOS; elsewhere a
/// plain refusal, since the core's rights cannot be granted from here.
CoreAuthorizer platformCoreAuthorizer(System &system);

/// The services the controller works with, handed in by whoever builds it
/// (the application root, a test's rig) from the application context
/// (`AppContext::controllerServices()`). The clock and the logger stay global.
struct ControllerServices {
    GlobalState &state;
    CellContainer &cells;
    Preferences &preferences;
    Debouncer &debouncer;
    System &system;
    CoreEventManager &coreEvents;
    CoreService &coreService;
    AppPath &paths;
    /// Incoming app links.
    LinkManager &links;
    /// The system DNS changed for TUN; none where there is no DNS of ours.
    MacOS *dns = nullptr;
    /// The account session's services: while attached, the controller is
    /// their profile sink. None: the account session has no controller.
    std::shared_ptr<AccountServices> account;
};

class AppController : public AccountProfileSink {
public:
    /// What the controller reaches beyond the core, the state and the cells.
    /// Members left empty mean the facility is not available.
    struct Hooks {
        /// The signed-in account; none counts as signed out (default: the
        /// `globalUserProvider` cell).
        std::function<std::optional<GlobalUserState>()> account;
        /// TUN rights for the core (default: `platformCoreAuthorizer()`).
        CoreAuthorizer authorizeCore;
        /// The system-proxy manager's stop at exit. It must also drop every
        /// start still queued, so nothing sets the proxy after it.
        std::function<QCoro::Task<>()> stopSystemProxy;
        /// Restores the DNS servers changed for TUN (default: the system's).
        std::function<QCoro::Task<>()> restoreDns;
        /// Ends the process from the exit watchdog's own thread, whatever the
        /// event loop is doing (default: immediate exit with code 0).
        std::function<void()> forceExit;
        /// Window and tray (the window and tray managers).
        std::function<void()> showWindow;
        std::function<void()> hideWindow;
        std::function<bool()> isWindowVisible;
        std::function<void()> updateTray;
        /// Whether the tray shows its title beside the icon (empty: it does
        /// not; on Linux the title only joins the tooltip).
        std::function<bool()> trayShowsTitle;
        /// The platform's light or dark appearance.
        std::function<Brightness()> platformBrightness;
        /// The login item (default: the context's AutoLaunch).
        std::function<void(bool)> setLaunchAtLogin;
        /// Loads the controller's preferences check answer (default: the store opened).
        std::function<bool()> preferencesOpened;
        /// Where the group cache lives (default: `ProxyCache::defaultFilePath()`).
        QString proxyCachePath;
        /// Where a new profile's configuration comes from (default: the
        /// account's subscription endpoint).
        SubscriptionFetcher subscriptionFetcher;
        /// Closes the pages opened over the main screen (the root navigator's
        /// pop to its first route).
        std::function<void()> popToFirstRoute;
    };

    static constexpr int kMaxSetupFailures = 3;
    static constexpr std::chrono::seconds kSetupFailureCooldown{30};
    static constexpr std::chrono::milliseconds kMinConnectingStatus{300};
    static constexpr std::chrono::milliseconds kExitWatchdog{2500};
    static constexpr std::chrono::milliseconds kSaveLimit{500};
    static constexpr std::chrono::milliseconds kCleanupLimit{1500};
    static constexpr std::chrono::milliseconds kSavePreferencesDelay{3000};
    static constexpr std::chrono::milliseconds kLocalIpDelay{300};
    /// Logs and connections start again this short after a profile change.
    static constexpr int kChangedProfileListCapacity = 500;

    explicit AppController(ControllerServices services, Hooks hooks = {});
    ~AppController() override;
    AppController(const AppController &) = delete;
    AppController &operator=(const AppController &) = delete;

    GlobalState &state() { return m_state; }
    CellContainer &cells() const { return m_services.cells; }
    /// The signed-in account as the hooks see it; none when signed out.
    std::optional<GlobalUserState> account() const;
    Hooks &hooks() { return m_hooks; }
    /// Makes the controller the account services' profile sink and the global
    /// state's profile-update invalidator, until it is destroyed (or attached
    /// again).
    void attach(AppContext &context);
    /// The desktop actions the controller answers.
    DesktopActions &desktopActionsHandle();
    /// Takes the controller out of what `attach` filled.
    void detachFromContext();
    /// The gate every reconfiguration of the core runs under.
    CoreConfigurationGate &gate() { return m_gate; }
    /// The per-account cache of the last usable group list.
    ProxyCache &proxyCache();

    // --- Frame ---
    /// The start-up sequence; the root view awaits it.
    QCoro::Task<> init();
    /// The action's result, or none after logging its failure under
    /// `title` ("操作失败" by default).
    template<class T>
    QCoro::Task<std::optional<T>> safeRunValue(std::function<QCoro::Task<T>()> action,
                                               bool needLoading = false,
                                               std::optional<QString> title = std::nullopt);
    QCoro::Task<bool> safeRun(std::function<QCoro::Task<>()> action, bool needLoading = false,
                              std::optional<QString> title = std::nullopt);
    void addCheckIpNumDebounce();
    void updateClashConfigDebounce();
    void savePreferencesDebounce() override;
    QCoro::Task<> savePreferences();
    /// Saves the configuration now; true when the store took it.
    QCoro::Task<bool> savePreferencesVerified();

    // --- Connecting, disconnecting, core start and restart ---
    QCoro::Task<bool> updateStatus(bool isStart, bool recordConnectionIntent = true);
    /// The tray's and the hot key's toggle: a failed connect is told as the
    /// window tells it.
    void updateStart();
    /// The account check before connecting: false after showing the reason,
    /// which `lastStartRefusal` keeps until the next connect.
    bool ensureCanStart();
    std::optional<QString> lastStartRefusal() const { return m_lastStartRefusal; }
    /// Why the latest connect did not come up, as far as is known (reset by
    /// each connect); the window's and the tray's notices name it.
    const StartFailure &lastStartFailure() const { return m_lastStartFailure; }
    /// Raised by every connect and disconnect the user asked for.
    quint64 connectionIntent() const { return m_connectionIntent; }
    bool isExiting() const { return m_exiting; }
    /// Starts the core process and subscribes to its log (no gate: the
    /// start-up and the gated starts below call it).
    QCoro::Task<> connectCore();
    /// Initialises a connected core and applies the current profile.
    QCoro::Task<> initCore(GateOwner owner);
    /// Starts the core when its connection is down; a connection that ran
    /// before resumes when still allowed.
    QCoro::Task<> tryStartCore(GateOwner owner);
    /// Stops and starts the core again (TUN rights granted), same resume.
    QCoro::Task<> restartCore(GateOwner owner);

    // --- Applying and pushing the configuration ---
    /// Sets the current profile up in the core and refreshes groups and
    /// providers; `silence` only logs a failure, otherwise it is shown
    /// through `safeRun`'s loading and title.
    QCoro::Task<> applyProfile(GateOwner owner, bool silence = false);
    /// The verified apply: set up, fresh groups, setup state confirmed;
    /// throws "Profile apply verification failed" otherwise. The caller
    /// holds the gate.
    QCoro::Task<> applyProfileVerified(GateOwner owner, bool bypassSetupFailureCooldown = false);
    void applyProfileDebounce();
    QCoro::Task<> updateProviders();
    /// The full setup under the gate, failures logged (with the loading chip).
    QCoro::Task<> setupClashConfig();
    /// The full setup under the gate; a failure is thrown.
    QCoro::Task<> setupCoreConfig(GateOwner owner);
    /// The push of the live parameters under the gate, failures logged.
    QCoro::Task<> updateClashConfig();
    /// The push of the live parameters under the gate; a failure is thrown.
    QCoro::Task<> pushCoreConfig(GateOwner owner);
    bool changeMode(Mode mode);
    bool updateMode();
    bool setTunEnabled(bool enable);
    bool updateTun();

    // --- Running time, traffic, toggles, view state ---
    void updateRunTime();
    QCoro::Task<> updateTraffic();
    void setDelay(const Delay &delay);
    qint64 addSortNum();
    QString getRealTestUrl(const std::optional<QString> &url) const;
    QCoro::Task<> updateLocalIp();
    void updateBrightness();
    void updateViewSize(const ViewSize &size);
    void toPage();
    void backBlock();
    void unBackBlock();
    void updateVisible();
    void updateTray();
    void updateAutoLaunch();
    void updateSystemProxy();
    bool setSystemProxyEnabled(bool enabled);
    void updateSpeedStatistics();
    /// Whether anything shows the running figures: the window (taken as shown
    /// without a visibility hook), or a tray title the platform shows while
    /// the title switch is on.
    bool figuresShown() const;
    /// Runs the running-time and traffic cycle only while `figuresShown()`:
    /// held otherwise, and resumed at once with a pass when they show again.
    /// Called when the window is shown or hidden and when the title switch flips.
    void updateFiguresShown();

    // --- Exit ---
    QCoro::Task<> handleBackOrExit();
    QCoro::Task<> handleExit();

    // --- Groups ---
    QCoro::Task<bool> updateGroups(bool allowCacheFallback = true, bool bypassCooldown = false);
    void updateGroupsDebounce();

    // --- Node selection ---
    /// Switches, verifies, records and saves; true only when all of it held.
    QCoro::Task<bool> selectProxyNode(QString groupName, QString proxyName,
                                      bool replaceExistingSelections = false);
    /// The tray's short form: one switch, recorded, saved later; no rollback.
    QCoro::Task<bool> changeProxy(QString groupName, QString proxyName);
    bool updateCurrentSelectedMap(const QString &groupName, const QString &proxyName);

    // --- Profile update ---
    QCoro::Task<bool> updateProfile(Profile profile, AfterApply afterForegroundApply,
                                    ProfileUpdateApplyMode mode, StillCurrent stillCurrent,
                                    std::optional<QByteArray> fetchedBytes) override;
    void invalidateProfileUpdateRequests() override;
    /// Explicit profile transactions in force: the profile changes they make
    /// need no reaction from the managers.
    int explicitProfileUpdateDepth() const;
    /// Promotes the staged profile updates (a start-up step).
    QCoro::Task<> promotePendingProfileUpdates(GateOwner owner);

    // --- Sign-out ---
    std::vector<QString> detachProfilesForLogout() override;
    QCoro::Task<> cleanupDetachedProfilesAfterLogout(std::vector<QString> profileIds) override;

    // --- Profile set ---
    QCoro::Task<bool> addProfile(Profile profile);
    void setProfile(const Profile &profile);
    QCoro::Task<bool> addFetchedProfile(Profile profile, QByteArray bytes, StillCurrent stillCurrent,
                                        bool applyNow) override;
    QCoro::Task<bool> repairCurrentProfileSelection(std::optional<QString> preferredId,
                                                    StillCurrent canRepair) override;
    void handleChangeProfile();
    bool isProfileListed(const QString &profileId) const;
    void updateCurrentGroupName(const QString &name);
    QCoro::Task<> ensureDefaultProfile() override;

    // --- App links ---
    /// Starts listening for app links (last of the start-up, however it
    /// ended); the controller stops listening when it is destroyed.
    void initLink();
    /// Stops listening, when this controller is the one listening.
    void disposeLink();
    /// Adds a profile that records `url`, filled from the account's
    /// subscription; ends when the import ended and never fails.
    QCoro::Task<> addProfileFormURL(QString url);

private:
    QCoro::Task<> toggleFromDesktop(bool start);
    /// Whether the core program is absent or cannot be run.
    bool coreProgramMissing() const;
    class CrashWatch;
    class Actions;
    struct Installed;
    /// A core restart started here: its end is not a crash.
    struct RestartScope;
    struct ConnectingMark;

    QCoro::Task<> handlePreference();
    bool blockStart(const QString &text);
    /// The body `tryStartCore` and `restartCore` share: (re)connect,
    /// initialise, resume. `restart` stops a running core first.
    QCoro::Task<> startCoreHolding(GateOwner owner, bool restart);
    QCoro::Task<> resumeStartIfAllowed(bool wasStarted);
    /// One sequence for a core that ended by itself: see `app_controller_connect.cpp`.
    void handleCoreCrash(const CoreCrash &crash);
    /// Ends the connection's figures and work: traffic tasks stopped,
    /// traffic cleared, running time cleared, IP checked again.
    void endConnection();
    void clearRunTime();
    QCoro::Task<> applyAndRefresh(GateOwner owner, bool silence);
    QCoro::Task<> setupHolding(GateOwner owner, bool bypassFailureCooldown = false);
    QCoro::Task<Result<bool>> requestAdmin(bool enableTun, GateOwner owner);
    QCoro::Task<> pushHolding(GateOwner owner);
    QCoro::Task<> checkAndAddDefaultProfile();
    void listenProfilesAutoFix();
    QCoro::Task<> addFetchedProfileHolding(Profile profile, QByteArray bytes, StillCurrent stillCurrent,
                                           std::shared_ptr<bool> result);
    void setCurrentSelectedMapUnchecked(const QString &groupName, const QString &proxyName);
    /// An install-config link's address: checked, then confirmed by the user,
    /// then imported (not awaited).
    QCoro::Task<> handleAppLink(QString url);
    /// The link callback; does nothing once the controller is gone.
    std::function<void(const QString &)> guardedLinkHandler();
    CoreController &core() { return m_state.core(); }
    QCoro::Task<> runCleanup(QString name, std::function<QCoro::Task<>()> action,
                             std::chrono::milliseconds limit);
    void endProcess();
    /// `fn` made safe to run after the controller is gone (it then does nothing).
    std::function<void()> guarded(std::function<void()> fn);

    ControllerServices m_services;
    GlobalState &m_state;
    Hooks m_hooks;
    Lifetime m_life;
    CoreConfigurationGate m_gate;
    std::unique_ptr<GroupRefresh> m_groups;
    std::unique_ptr<NodeSelection> m_selection;
    std::unique_ptr<ProfileUpdate> m_profileUpdate;

    // The setup's failure guard.
    int m_setupFailures = 0;
    /// Start-up is bringing the core up and has not initialised it yet: a
    /// profile that arrives meanwhile (a quick guest sign-in) is left for
    /// start-up's own apply, which reads the current profile when it runs.
    bool m_startupBeforeCoreInit = false;
    std::optional<QDateTime> m_lastSetupFailureAt;

    bool m_exiting = false;
    quint64 m_connectionIntent = 0;
    std::optional<QString> m_lastStartRefusal;
    StartFailure m_lastStartFailure;
    /// Whether the core confirmed the latest stop.
    bool m_lastStopConfirmed = true;
    /// Raised by every disconnect (and a lost core): a connect that sees it
    /// change while it waits gives up.
    quint64 m_stopRequests = 0;
    /// Connects under way (`updateStatus(true)` past the account check).
    int m_connecting = 0;

    std::optional<Subscription> m_profilesAutoFix;
    bool m_addingDefaultProfile = false;

    CoreEventManager *m_events = nullptr;
    std::unique_ptr<CrashWatch> m_crashWatch;
    /// The traffic cells this controller feeds every second, kept built
    /// while nobody shows them.
    std::vector<KeepAliveLink> m_trafficHeld;
    std::shared_ptr<Actions> m_actions;
    std::shared_ptr<Installed> m_installed;
    ExitWatchdog m_watchdog;
    /// The link manager `initLink` subscribed to.
    LinkManager *m_links = nullptr;
};

template<class T>
QCoro::Task<std::optional<T>> AppController::safeRunValue(std::function<QCoro::Task<T>()> action,
                                                          bool needLoading, std::optional<QString> title) {
    // Shared, not captured by reference: the action's frame may outlive a
    // reference into this one.
    auto out = std::make_shared<std::optional<T>>();
    std::function<QCoro::Task<>()> wrapped = [out, action]() -> QCoro::Task<> {
        auto running = action();
        *out = co_await std::move(running);
    };
    auto running = safeRun(std::move(wrapped), needLoading, std::move(title));
    const bool ok = co_await std::move(running);
    if (!ok) co_return std::nullopt;
    co_return std::optional<T>(*out);
}

} // namespace mv
