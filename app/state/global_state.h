#pragma once
// The process-wide roots of what the application keeps at run time: the
// configuration and runtime records (the ones the state cells read and
// write), the running connection's start time, the state of the last core
// setup, the update tasks that run while connected, and the few services any
// part may call: notices, confirmation dialogs, the User-Agent for requests
// through the core, the node selected in a group. Beside it, the public-IP
// check (`DetectionState`).
#include "common/cancel_token.h"
#include "common/clock.h"
#include "common/service_slot.h"
#include "core/core_controller.h"
#include "models/ip_info.h"
#include "models/result.h"
#include "models/view_states.h"
#include "net/tessara_http_overrides.h"
#include "profile/core_setup.h"
#include "providers/state_records.h"
#include "state/startup.h"
#include "state/status_notices.h"

#include <QDateTime>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

class Debouncer;
class Preferences;

/// A confirmation dialog as the screens draw it.
struct MessageDialog {
    QString title;
    /// Plain text the user may select (markup in it is shown as written);
    /// 300 wide, scrolled beyond 200 high.
    QString message;
    /// A run of `message` drawn apart (underlined, in the primary colour):
    /// its first character and length; none when the length is 0.
    qsizetype emphasisStart = 0;
    qsizetype emphasisLength = 0;
    /// Whether a "cancel" button closes it with false.
    bool cancelable = true;
    QString cancelText;
    QString confirmText;
};

/// Where dialogs are shown; the root view implements it, tests record.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    /// true (confirm), false (cancel) or none (dismissed by a tap outside).
    virtual QCoro::Task<std::optional<bool>> showCommonDialog(MessageDialog dialog) = 0;
};

class GlobalState {
public:
    using UpdateTask = std::function<QCoro::Task<>()>;
    static constexpr std::chrono::milliseconds kUpdateTaskInterval{1000};

    /// `preferences` hold the stored configuration read at start.
    GlobalState(CoreController &core, AppPath &paths, Preferences &preferences);

    // --- Records (owned here; the application context installs them where
    // the state cells read them, so there is one set per process) ---
    StateRecords &records() { return m_records; }
    Config &config() { return m_records.config; }
    const Config &config() const { return m_records.config; }
    AppState &appState() { return m_records.appState; }
    const AppState &appState() const { return m_records.appState; }

    // --- Start-up ---
    /// Set while the build is a pre-release; the app shows a corner banner then.
    bool isPreRelease = true;
    PackageInfo packageInfo;
    /// Runs once, before the root view is attached: fills the records with
    /// their initial values, then runs the start-up steps in order ("dynamic
    /// color", "global state", "window", "profile cache recovery", "profile
    /// store cleanup"). Never fails; a failed step is logged.
    QCoro::Task<> initApp(int version, StartupHooks hooks = {});
    /// Loads the stored configuration and prepares it: logging normalised,
    /// legacy data moved in, the profile selection made valid (and saved at
    /// once when that changed it), the language loaded.
    QCoro::Task<> init();
    Config normalizeGeoMode(Config config) const;

    CoreController &core() { return *m_core; }
    /// Building and handing over the core configuration.
    CoreSetup &coreSetup() { return m_coreSetup; }

    // --- Connection ---
    std::optional<QDateTime> startTime;
    bool coreRestartExpected = false;
    std::optional<SetupState> lastSetupState;

    /// The patch's "global-ua" when set (even empty), else the default.
    QString ua() const;
    bool isStart() const;
    /// Starts the core's listeners; on success records the start and runs
    /// the update tasks' first pass. A stop asked while the start was in
    /// flight wins: the listeners are stopped again and the answer is false.
    QCoro::Task<bool> handleStart(std::optional<std::vector<UpdateTask>> tasks = std::nullopt);
    /// Clears the start, stops the listeners and the update tasks. True only
    /// when the core confirmed the stop.
    QCoro::Task<bool> handleStop();
    /// The core went away while connected: the connection counts as stopped
    /// at once (there is no listener left to stop), and a start in flight
    /// gives up.
    void handleCoreLost();

    QCoro::Task<> startUpdateTasks(std::optional<std::vector<UpdateTask>> tasks = std::nullopt);
    void stopUpdateTasks();
    QCoro::Task<> executorUpdateTask();
    bool updateCyclePending() const { return m_updateTaskTimer.isActive(); }
    /// Holds the cycle while nothing shows what it reads: a pass under way
    /// ends without arming the next. Released, a wanted cycle runs a pass at
    /// once and goes on from there.
    void holdUpdateTasks(bool held);
    bool updateTasksHeld() const { return m_updatesHeld; }

    /// What the process-wide HTTP rule sees; safe from any thread.
    HttpProxyState httpProxyState() const;

    // --- Services without a build context ---
    void setNoticeModel(StatusNoticeModel *model) { m_notices = model; }
    void setDialogPresenter(DialogPresenter *presenter) { m_dialogs = presenter; }
    void setProfileUpdateInvalidator(std::function<void()> fn) { m_invalidateProfileUpdates = std::move(fn); }
    void setSessionReadyHook(std::function<void()> fn) { m_sessionReady = std::move(fn); }

    void invalidateProfileUpdateRequests();
    /// Queues a notice; empty texts and texts before the notice model exists are
    /// dropped. `text` is the Chinese source text (with its placeholder values):
    /// the notice model translates it when it is shown, so callers never do.
    void showNotifier(const SourceText &text, std::optional<MessageActionState> action = std::nullopt);
    /// A confirmation dialog titled `title` or the localised "tip".
    QCoro::Task<std::optional<bool>> showMessage(QString message, std::optional<QString> title = std::nullopt,
                                                 bool cancelable = true);
    QCoro::Task<std::optional<bool>> showCommonDialog(MessageDialog dialog);
    /// The node shown as selected in a group; "" for an unknown group.
    QString getSelectedProxyName(const QString &groupName) const;

private:
    void publishConnection();

    StateRecords m_records;
    std::function<PackageInfo()> m_readPackageInfo;
    /// Whether start-up read a stored configuration.
    bool m_storedConfigRead = false;
    CoreController *m_core;
    AppPath &m_paths;
    Preferences &m_preferences;
    CoreSetup m_coreSetup;
    std::vector<UpdateTask> m_updateTasks;
    TimerHandle m_updateTaskTimer;
    bool m_cycleWanted = false;
    bool m_passRunning = false;
    bool m_updatesHeld = false;
    /// Expires with this object; update work that ends later stops there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    quint64 m_stopGeneration = 0;
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_mixedPort{35940};
    StatusNoticeModel *m_notices = nullptr;
    DialogPresenter *m_dialogs = nullptr;
    std::function<void()> m_invalidateProfileUpdates;
    std::function<void()> m_sessionReady;
};

/// The application context's global state; the context also makes it the
/// HTTP rule's source of the connection state.
GlobalState &globalState();
MV_SERVICE_SLOT(GlobalState);

/// The public-IP check behind the network-detection view.
class DetectionState : public QObject {
    Q_OBJECT
public:
    using Check = std::function<QCoro::Task<Result<IpInfo>>(CancelToken)>;
    static constexpr std::chrono::milliseconds kDebounce{1200};
    static constexpr std::chrono::milliseconds kEmptyAfter{300};

    /// `check` asks for the public IP; `appState` is the state it goes by;
    /// `debouncer` gathers a burst of `startCheck` calls into one check.
    DetectionState(Check check, std::function<const AppState &()> appState, Debouncer &debouncer);

    const NetworkDetectionState &detectionValue() const { return m_value; }
    /// Starts a check only while nothing is loading and no answer is held.
    void tryStartCheck();
    /// A check 1.2 s after the last of a burst of calls.
    void startCheck();
    QCoro::Task<> checkIp();

Q_SIGNALS:
    void detectionValueChanged();

private:
    void publish(NetworkDetectionState value);

    Check m_check;
    std::function<const AppState &()> m_appState;
    Debouncer &m_debouncer;
    NetworkDetectionState m_value{true, std::nullopt};
    std::optional<bool> m_lastCheckWhileStarted;
    TimerHandle m_emptyTimer;
    std::optional<CancelToken> m_cancelToken;
    /// Expires with this object; a check that ends later publishes nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

DetectionState &detectionState();
MV_SERVICE_SLOT(DetectionState);

} // namespace mv
