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
#include "core/core_event_manager.h"
#include "models/account/global_user_state.h"
#include "models/group.h"
#include "models/result.h"
#include "platform/completer.h"
#include "providers/cell_container.h"
#include "state/global_state.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mv {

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

class AppController {
public:
    /// What the controller reaches beyond the core, the state and the cells.
    /// Members left empty mean the facility is not available.
    struct Hooks {
        /// The signed-in account; none counts as signed out.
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

    explicit AppController(GlobalState &state = globalState(), Hooks hooks = {});
    ~AppController();
    AppController(const AppController &) = delete;
    AppController &operator=(const AppController &) = delete;

    GlobalState &state() { return m_state; }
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
    void savePreferencesDebounce();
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

    // --- Profile set ---
    void updateCurrentGroupName(const QString &name);
    QCoro::Task<> _checkAndAddDefaultProfile();
    QCoro::Task<> ensureDefaultProfile();
    void listenProfilesAutoFix();
    QCoro::Task<> _promotePendingProfileUpdates(GateOwner owner = {});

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

private:
    class CrashWatch;
    CellContainer &cells() const;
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
    ExitWatchdog m_watchdog;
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
