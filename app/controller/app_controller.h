#pragma once
// The one orchestrator of the running application. Screens, the tray, the
// hotkeys, the managers and the account logic ask it to connect and
// disconnect, start and restart the core, apply and refresh profiles, push
// configuration changes, select nodes, switch the system proxy and TUN, and
// quit; none of them talks to the core directly.
//
// Every operation that reconfigures or restarts the core runs under the
// core-configuration gate: one holder at a time, re-entrant for the work of
// that holding only (see GateOwner). The gate and the node-selection slot
// exclude each other.
#include "controller/core_configuration_gate.h"
#include "controller/exit_watchdog.h"
#include "controller/proxy_cache.h"
#include "core/core_event_manager.h"
#include "core/proxy_switch.h"
#include "models/account/global_user_state.h"
#include "models/group.h"
#include "models/result.h"
#include "platform/completer.h"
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
class AtomicFileReplacement;
class DesktopActions;
class LinkManager;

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
CoreAuthorizer platformCoreAuthorizer();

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
    static constexpr std::chrono::milliseconds kBurstWindow{2000};
    static constexpr int kMaxBurst = 5;
    static constexpr std::chrono::milliseconds kSavePreferencesDelay{3000};
    static constexpr std::chrono::milliseconds kLocalIpDelay{300};

    static inline const QString kSetupBlockedText = QStringLiteral("配置失败次数过多，请稍后再试或联系客服");
    static inline const QString kNotSignedInText = QStringLiteral("请登录后再操作");
    static inline const QString kNoPlanText = QStringLiteral("请购买流量包后继续使用");
    static inline const QString kExpiredText = QStringLiteral("套餐已过期，请续费");
    static inline const QString kUsedUpText = QStringLiteral("流量已用完，请购买流量包");
    static inline const QString kTunRefusedText = QStringLiteral("TUN 管理员服务授权失败");
    // Node selection notices.
    static inline const QString kSelectionBusyText = QStringLiteral("代理节点正在切换，请稍候");
    static inline const QString kSelectionNoProfileText =
        QStringLiteral("当前配置不存在，请重新加载后再选择节点");
    static inline const QString kSelectionLoadFailedText = QStringLiteral("节点加载失败，请刷新节点后重试");
    static inline const QString kSelectionUnreadableText =
        QStringLiteral("无法读取最新代理节点，请刷新后重试");
    static inline const QString kSelectionUnsafeText =
        QStringLiteral("当前节点无法安全切换，请刷新节点列表后重试");
    static inline const QString kSelectionFailedKeptText = QStringLiteral("代理节点切换失败，已保留原节点");
    static inline const QString kSelectionUnverifiedKeptText =
        QStringLiteral("代理节点状态校验失败，已保留原节点");
    static inline const QString kSelectionContextChangedText =
        QStringLiteral("当前配置已变化，请重新选择节点");
    static inline const QString kSelectionSaveFailedRestoredText =
        QStringLiteral("代理节点保存失败，已恢复原节点");
    static inline const QString kSelectionUnconfirmedText =
        QStringLiteral("代理节点切换失败且无法确认原节点，请刷新节点列表");
    static inline const QString kTraySwitchFailedText = QStringLiteral("代理节点切换失败，请重试");
    /// The switch's answer while the selection's context is no longer current.
    static inline const QString kResumeFailedText = QStringLiteral("原连接未能自动恢复，请手动重新连接");
    static inline const QString kResumeRefusedText =
        QStringLiteral("配置安全校验未通过，连接已保持停止，请手动检查后重连");
    static inline const QString kSelectionContextChangedAnswer =
        QStringLiteral("proxy selection context changed");
    /// An app link whose subscription address is refused.
    static inline const QString kAppLinkRefusedText = QStringLiteral("配置链接无效或不安全，已忽略");

    explicit AppController(GlobalState &state = globalState(), Hooks hooks = {});
    ~AppController() override;
    AppController(const AppController &) = delete;
    AppController &operator=(const AppController &) = delete;

    GlobalState &state() { return m_state; }
    /// Installs the controller as the context's account-profile sink and
    /// desktop actions, and as the global state's profile-update invalidator,
    /// until it is destroyed (or attached again).
    void attach(AppContext &context);
    /// The desktop actions the controller answers (installed by `attach`).
    DesktopActions &desktopActionsHandle();
    /// Takes the controller out of the slots `attach` filled.
    void detachFromContext();
    /// The per-account cache of the last usable group list.
    ProxyCache &proxyCache() { return *m_proxyCache; }
    Hooks &hooks() { return m_hooks; }

    // --- Frame ---
    /// The start-up sequence; the root view awaits it.
    QCoro::Task<> init();
    QCoro::Task<> _handlePreference();
    /// Runs `action` holding the core-configuration gate; `owner` is the
    /// holding the caller runs in (work of that holding passes at once).
    QCoro::Task<> _runWithCoreConfigurationGate(std::function<QCoro::Task<>(GateOwner)> action,
                                                GateOwner owner = {});
    bool _ownsCoreConfigurationGate(const GateOwner &owner) const;
    QCoro::Task<> _waitForProxySelection();
    QCoro::Task<> _waitForCoreConfiguration();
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
    QCoro::Task<bool> _savePreferencesVerified();

    // --- Connecting, disconnecting, core start and restart ---
    QCoro::Task<bool> updateStatus(bool isStart, bool recordConnectionIntent = true);
    void updateStart();
    bool _ensureCanStartVpn();
    bool _blockStartVpn(const QString &text);
    QCoro::Task<> _connectCore();
    QCoro::Task<> _initCore(GateOwner owner = {});
    QCoro::Task<> tryStartCore(GateOwner owner = {});
    QCoro::Task<> restartCore(GateOwner owner = {});
    QCoro::Task<> _resumeStartIfAllowed(bool wasStarted);
    /// A crash of the core: the connection counts as stopped.
    void handleCoreCrash(const CoreCrash &crash);

    // --- Applying and pushing the configuration ---
    QCoro::Task<> applyProfile(bool silence = false, GateOwner owner = {});
    QCoro::Task<> _applyProfile(bool silence, GateOwner owner = {});
    QCoro::Task<> updateProviders();
    QCoro::Task<> setupClashConfig();
    QCoro::Task<> _setupClashConfig(GateOwner owner = {});
    QCoro::Task<> _setupClashConfigUnlocked(GateOwner owner, bool bypassFailureCooldown = false);
    QCoro::Task<Result<bool>> _requestAdmin(bool enableTun, GateOwner owner);
    QCoro::Task<> updateClashConfig();
    QCoro::Task<> _updateClashConfig(GateOwner owner = {});
    QCoro::Task<> _updateClashConfigUnlocked(GateOwner owner);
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

    // --- Exit ---
    QCoro::Task<> handleBackOrExit();
    QCoro::Task<> handleExit();

    // --- Groups ---
    QCoro::Task<bool> updateGroups(bool allowCacheFallback = true, bool bypassCooldown = false,
                                   bool repairWindowsSelection = true);
    void updateGroupsDebounce();
    QString _currentProxyCacheKey() const;
    /// Keeps `groups` as the key's cache entry: built on a worker, stored on
    /// the event loop, and skipped while the entry already holds a list of
    /// the same shape saved less than `kGroupCacheResave` ago.
    QCoro::Task<> _saveGroupData(QString key, Snapshot<std::vector<Group>> groups);
    static bool _hasUsableProxyGroups(const std::vector<Group> &groups);

    // --- Node selection ---
    /// What a selection was planned against: the profile, the gate
    /// generation and the profile's setup state.
    struct ProxySelectionContext {
        std::optional<QString> profileId;
        quint64 generation = 0;
        SetupState setup;
    };
    /// Switches, verifies, records and saves; true only when all of it held.
    QCoro::Task<bool> selectProxyNode(QString groupName, QString proxyName,
                                      bool replaceExistingSelections = false);
    /// The tray's short form: one switch, recorded, saved later; no rollback.
    QCoro::Task<bool> changeProxy(QString groupName, QString proxyName);
    bool updateCurrentSelectedMap(const QString &groupName, const QString &proxyName);
    void _setCurrentSelectedMapUnchecked(const QString &groupName, const QString &proxyName);
    QCoro::Task<bool> _beginProxySelectionWithoutConfigToast();
    QCoro::Task<bool> _beginProxySelectionWhenProviderReady();
    void _endProxySelection();
    QCoro::Task<> _runCoreConfigurationDuringProxySelection(std::function<QCoro::Task<>(GateOwner)> action);
    QCoro::Task<bool> _ensureProfileReadyForSelection(QString profileId);
    QCoro::Task<std::optional<std::vector<Group>>>
    _loadFreshProxyGroupsForSelection(ProxySelectionContext context, SelectedMap selected);
    ProxySwitch _switchProxyInCoreForSelection(ProxySelectionContext context);
    QCoro::Task<bool> _refreshAndVerifyProxySelection(ProxySelectionContext context, ProxySelectionPlan plan,
                                                      SelectedMap selected);
    QCoro::Task<bool> _rollbackAndVerifyProxySelection(ProxySelectionContext context, ProxySelectionPlan plan,
                                                       SelectedMap selected);
    QCoro::Task<bool> _refreshAndVerifyProxySelectionRollback(ProxySelectionContext context,
                                                              ProxySelectionPlan plan, SelectedMap selected);
    bool _commitSelectedMap(const QString &profileId, const ProxySelectionPlan &plan,
                            bool replaceExistingSelections);
    bool _restoreSelectedMap(const QString &profileId, const SelectedMap &selectedMap);
    bool _isProxySelectionContextCurrent(const ProxySelectionContext &context) const;
    void _handleProxySelectionContextChanged();
    void _handleProxySelectionRollbackFailure(const ProxySelectionContext &context);

    // --- Profile update ---
    QCoro::Task<bool> updateProfile(Profile profile, AfterApply afterForegroundApply,
                                    ProfileUpdateApplyMode mode, StillCurrent stillCurrent,
                                    std::optional<QByteArray> fetchedBytes) override;
    void invalidateProfileUpdateRequests() override;
    void applyProfileDebounce();
    QCoro::Task<> _runExplicitProfileUpdateTransaction(std::function<QCoro::Task<>()> action);
    /// The verified apply: set up, fresh groups, setup state confirmed. The
    /// caller holds the gate.
    QCoro::Task<> _applyProfileWithFailurePropagation(GateOwner owner,
                                                      bool bypassSetupFailureCooldown = false);

    // --- Sign-out ---
    std::vector<QString> detachProfilesForLogout() override;
    QCoro::Task<> cleanupDetachedProfilesAfterLogout(std::vector<QString> profileIds) override;

    // --- Profile set ---
    /// Logs and connections start again this short after a profile change.
    static constexpr int kChangedProfileListCapacity = 500;
    QCoro::Task<bool> addProfile(Profile profile);
    void setProfile(const Profile &profile);
    QCoro::Task<bool> addFetchedProfile(Profile profile, QByteArray bytes, StillCurrent stillCurrent,
                                        bool applyNow) override;
    QCoro::Task<bool> repairCurrentProfileSelection(std::optional<QString> preferredId,
                                                    StillCurrent canRepair) override;
    void handleChangeProfile();
    bool isProfileListed(const QString &profileId) const;
    void updateCurrentGroupName(const QString &name);
    QCoro::Task<> _checkAndAddDefaultProfile();
    QCoro::Task<> ensureDefaultProfile() override;
    void listenProfilesAutoFix();
    QCoro::Task<> _promotePendingProfileUpdates(GateOwner owner = {});

    // --- App links ---
    /// Starts listening for app links (last of the start-up, however it
    /// ended); the controller stops listening when it is destroyed.
    void initLink();
    /// Stops listening, when this controller is the one listening.
    void disposeLink();
    /// An install-config link's address: checked, then confirmed by the user,
    /// then imported (not awaited).
    QCoro::Task<> _handleAppLink(QString url);
    /// Adds a profile that records `url`, filled from the account's
    /// subscription; ends when the import ended and never fails.
    QCoro::Task<> addProfileFormURL(QString url);

    // --- Fields (names as the transactions use them) ---
    int setupFailureCount = 0;
    std::optional<QDateTime> lastSetupFailureAt;
    bool isExiting = false;
    int coreConfigurationGateDepth = 0;
    std::optional<Completer<bool>> coreConfigurationGateDone;
    quint64 coreConfigurationGateGeneration = 0;
    /// The holding of the gate in force, if any.
    std::shared_ptr<GateHolding> coreConfigurationGateHolding;
    bool proxySelectionActive = false;
    std::optional<Completer<bool>> proxySelectionDone;
    /// The node selection in force; its work carries it as its bypass.
    std::shared_ptr<GateHolding> proxySelectionHolding;
    quint64 groupsRefreshGeneration = 0;
    std::optional<QDateTime> lastGroupsRefreshAt;
    /// What the group cache last stored: key, list and when.
    struct SavedGroups {
        QString key;
        GroupList groups;
        qint64 savedAtMs = 0;
    };
    std::optional<SavedGroups> lastSavedGroups;
    static constexpr std::chrono::milliseconds kGroupCacheResave{3'600'000};
    int groupsRefreshBurstCount = 0;
    quint64 profileUpdateRequestCounter = 0;
    std::map<QString, quint64> profileUpdateRequests;
    int explicitProfileUpdateDepth = 0;
    quint64 connectionIntentCounter = 0;
    std::optional<QString> lastStartRefusal;
    std::optional<Subscription> profilesAutoFixSubscription;
    bool addingDefaultProfile = false;
    /// Whether the core confirmed the latest stop.
    bool lastStopConfirmed = true;

private:
    class CrashWatch;
    class Actions;
    struct Installed;
    struct ProfileUpdateRun;
    QCoro::Task<bool> _runProfileUpdateExclusive(std::shared_ptr<ProfileUpdateRun> run,
                                                 std::function<QCoro::Task<bool>()> inside);
    QCoro::Task<bool> _commitProfileUpdate(std::shared_ptr<ProfileUpdateRun> run, QByteArray bytes);
    QCoro::Task<> _pauseForForegroundRefresh(std::shared_ptr<ProfileUpdateRun> run);
    QCoro::Task<> _resumeAfterProfileUpdate(std::shared_ptr<ProfileUpdateRun> run);
    QCoro::Task<> _restoreLastKnownGood(std::shared_ptr<ProfileUpdateRun> run,
                                        std::shared_ptr<AtomicFileReplacement> replacement, Profile original,
                                        bool applied);
    QCoro::Task<> _promotePendingProfileUpdatesUnlocked(GateOwner owner);
    QCoro::Task<> _addFetchedProfileUnlocked(Profile profile, QByteArray bytes, StillCurrent stillCurrent,
                                             std::shared_ptr<bool> result);
    QCoro::Task<bool> _selectProxyNodeHoldingSlot(QString groupName, QString proxyName,
                                                  bool replaceExistingSelections);
    QCoro::Task<QString> _switchProxyInCoreForSelectionStep(std::weak_ptr<bool> alive,
                                                            ProxySelectionContext context, QString group,
                                                            QString member);
    QCoro::Task<bool> _saveSelectionPreferences(QString failureTitle);
    /// After a switch the core kept: old connections closed (when set) and the IP checked again.
    void _afterProxySwitched();
    CellContainer &cells() const;
    /// The link callback; does nothing once the controller is gone.
    std::function<void(const QString &)> guardedLinkHandler();
    CoreController &core() { return m_state.core(); }
    std::optional<GlobalUserState> account() const;
    /// Stops the running connection's figures after a failed or lost start.
    void clearRunTime();
    /// A core restart started here: its end is not a crash.
    struct RestartScope;
    QCoro::Task<> runCleanup(QString name, std::function<QCoro::Task<>()> action,
                             std::chrono::milliseconds limit);
    void endProcess();
    /// `fn` made safe to run after the controller is gone (it then does nothing).
    std::function<void()> guarded(std::function<void()> fn);

    GlobalState &m_state;
    Hooks m_hooks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    /// Raised by every disconnect (and a lost core): a connect that sees it
    /// change while it waits gives up.
    quint64 m_stopRequests = 0;
    CoreEventManager *m_events = nullptr;
    std::unique_ptr<CrashWatch> m_crashWatch;
    /// The traffic cells this controller feeds every second, kept built
    /// while nobody shows them.
    std::vector<KeepAliveLink> m_trafficHeld;
    std::shared_ptr<ProxyCache> m_proxyCache;
    std::shared_ptr<Actions> m_actions;
    std::shared_ptr<Installed> m_installed;
    ExitWatchdog m_watchdog;
    /// The link manager `initLink` subscribed to.
    LinkManager *m_links = nullptr;
};

template<class T>
QCoro::Task<std::optional<T>> AppController::safeRunValue(std::function<QCoro::Task<T>()> action,
                                                          bool needLoading, std::optional<QString> title) {
    std::optional<T> out;
    std::function<QCoro::Task<>()> wrapped = [&out, action]() -> QCoro::Task<> {
        auto running = action();
        out = co_await std::move(running);
    };
    auto running = safeRun(std::move(wrapped), needLoading, std::move(title));
    const bool ok = co_await std::move(running);
    if (!ok) co_return std::nullopt;
    co_return out;
}

} // namespace mv
