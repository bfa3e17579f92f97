/*
 * Runs the connection's lifecycle, the periodic update tasks tied to it, and the check of the
 * network's IP information. A start or stop changes the start time, publishes a snapshot of it for
 * the proxy state, and starts or ends the task cycle. A stop counter lets a stop overtake a start
 * that is still waiting for the core. The task cycle re-arms itself after each pass, and weak
 * liveness tokens let suspended work notice that its object is gone. The IP check is debounced and
 * cancels its predecessor.
 */
#include "state/global_state.h"

#include "common/common_print.h"
#include "l10n/app_localizations.h"
#include "models/group.h"
#include "profile/real_config.h"
#include "utils/debouncer.h"

namespace mv {

namespace {

void reportListener(const QString &message, const QString &cause, const QString &code,
                    const QString &operation, LogLevel level) {
    commonPrint().logDiagnostic(message, DiagnosticInfo{.cause = cause,
                                                        .component = QStringLiteral("core_listener"),
                                                        .errorCode = code,
                                                        .operation = operation,
                                                        .schema = QStringLiteral("core_listener_v1"),
                                                        .logLevel = level});
}

void reportStartRejected() {
    reportListener(QStringLiteral("Core listener start failed"), QStringLiteral("start_rejected"),
                   QStringLiteral("CORE_LISTENER_START_FAILED"), QStringLiteral("start"), LogLevel::error);
}

void reportStopUnconfirmed() {
    reportListener(QStringLiteral("Core listener stop not confirmed"), QStringLiteral("stop_unconfirmed"),
                   QStringLiteral("CORE_LISTENER_STOP_UNCONFIRMED"), QStringLiteral("stop"),
                   LogLevel::warning);
}

} // namespace

// The setup asks for the configuration through a callback, so it is not tied to the one present at
// construction.
GlobalState::GlobalState(CoreController &core, AppPath &paths, Preferences &preferences)
    : m_core(&core), m_paths(paths), m_preferences(preferences),
      m_coreSetup([this] { return m_records.config; }, *m_core, paths) {}

QString GlobalState::ua() const {
    return config().patchClashConfig.globalUa.value_or(kDefaultCoreUserAgent);
}

bool GlobalState::isStart() const {
    // Started this very millisecond counts as started.
    return startTime && *startTime <= appClock().now();
}

HttpProxyState GlobalState::httpProxyState() const {
    return HttpProxyState{m_connected.load(), m_mixedPort.load()};
}

// Must follow each change of startTime, since httpProxyState() reads only these two copies. The
// port is written before the flag and read after it, so a reader that sees a new connection also
// gets its port.
void GlobalState::publishConnection() {
    m_mixedPort = int(config().patchClashConfig.mixedPort);
    m_connected = startTime.has_value();
}

QCoro::Task<bool> GlobalState::handleStart(std::optional<std::vector<UpdateTask>> tasks) {
    // The count is compared after the wait: if it was 3 and a stop or a lost core made it 4, this
    // start gives up, even if the core reported success.
    const quint64 stopsBefore = m_stopGeneration;
    const bool started = co_await m_core->startListener();
    if (m_stopGeneration != stopsBefore) {
        // Disconnect was pressed while the listeners were starting: the stop wins.
        co_await m_core->stopListener();
        co_return false;
    }
    if (!started) {
        reportStartRejected();
        startTime.reset();
        publishConnection();
        stopUpdateTasks();
        co_await m_core->stopListener();
        co_return false;
    }
    startTime = appClock().now();
    publishConnection();
    // This normally waits for the first pass of tasks, so the ready callback and the true answer
    // come after it.
    co_await startUpdateTasks(std::move(tasks));
    if (m_sessionReady) m_sessionReady();
    co_return true;
}

// The counter and start time change before the wait, so a start in flight and the proxy state see
// the stop at once. An unconfirmed stop returns false, but the connection stays marked as ended.
QCoro::Task<bool> GlobalState::handleStop() {
    ++m_stopGeneration;
    startTime.reset();
    publishConnection();
    const bool stopped = co_await m_core->stopListener();
    stopUpdateTasks();
    if (!stopped) reportStopUnconfirmed();
    co_return stopped;
}

// The same bookkeeping as a stop, without asking the lost core to stop its listeners. Raising the
// counter also defeats a start still in flight.
void GlobalState::handleCoreLost() {
    ++m_stopGeneration;
    startTime.reset();
    publishConnection();
    stopUpdateTasks();
}

// While the timer is armed the call changes nothing, and a passed task list is ignored. During a
// pass a new list is stored and used from the next pass on.
QCoro::Task<> GlobalState::startUpdateTasks(std::optional<std::vector<UpdateTask>> tasks) {
    if (m_updateTaskTimer.isActive()) co_return;
    if (tasks) m_updateTasks = std::move(*tasks);
    m_cycleWanted = true;
    // A pass in flight re-arms the cycle when it ends; never two at once.
    if (m_passRunning || m_updateTasks.empty()) co_return;
    co_await executorUpdateTask();
}

// A running pass is not interrupted: it finishes its tasks, finds the cycle unwanted and does not
// re-arm.
void GlobalState::stopUpdateTasks() {
    m_cycleWanted = false;
    m_updateTaskTimer.cancel();
}

// A hold leaves m_cycleWanted alone, so releasing it resumes the cycle with an immediate pass
// instead of a full interval's wait. If a pass is still running at release, its end re-arms the
// timer.
void GlobalState::holdUpdateTasks(bool held) {
    if (held == m_updatesHeld) return;
    m_updatesHeld = held;
    if (held) {
        m_updateTaskTimer.cancel();
        return;
    }
    if (!m_cycleWanted || m_passRunning || m_updateTaskTimer.isActive() || m_updateTasks.empty()) return;
    [](GlobalState *self) -> QCoro::Task<> { co_await self->executorUpdateTask(); }(this);
}

QCoro::Task<> GlobalState::executorUpdateTask() {
    // A task may end after the state is gone (a read the core never answered
    // ends when the bridge goes, after this state): then nothing more runs.
    const std::weak_ptr<bool> alive = m_alive;
    m_passRunning = true;
    // The pass works on a copy because startUpdateTasks() may replace the list while a task is
    // suspended.
    const std::vector<UpdateTask> tasks = m_updateTasks;
    for (const UpdateTask &task : tasks) {
        std::exception_ptr error;
        try {
            auto running = task();
            co_await std::move(running);
        } catch (...) {
            error = std::current_exception();
        }
        // Tested after every task and before any member is touched again. A failed task is only
        // logged, and the next one still runs.
        if (alive.expired()) co_return;
        if (error) commonPrint().logError(QStringLiteral("update task failed"), error);
    }
    m_passRunning = false;
    m_updateTaskTimer = TimerHandle();
    if (m_cycleWanted && !m_updatesHeld && !m_updateTasks.empty())
        m_updateTaskTimer = appClock().schedule(kUpdateTaskInterval, [this] {
            // The handle is dropped first because startUpdateTasks() returns at once while the
            // timer is active.
            m_updateTaskTimer = TimerHandle();
            [](GlobalState *self) -> QCoro::Task<> { co_await self->startUpdateTasks(); }(this);
        });
}

void GlobalState::invalidateProfileUpdateRequests() {
    if (m_invalidateProfileUpdates) m_invalidateProfileUpdates();
}

void GlobalState::showNotifier(const SourceText &text, std::optional<MessageActionState> action) {
    if (text.text.isEmpty() || !m_notices) return;
    m_notices->message(text, std::move(action));
}

QCoro::Task<std::optional<bool>> GlobalState::showMessage(QString message, std::optional<QString> title,
                                                          bool cancelable) {
    const AppLocalizations texts = appLocalizations();
    MessageDialog dialog;
    dialog.title = title.value_or(texts.tip());
    dialog.message = std::move(message);
    dialog.cancelable = cancelable;
    dialog.cancelText = texts.cancel();
    dialog.confirmText = texts.confirm();
    auto showing = showCommonDialog(std::move(dialog));
    const std::optional<bool> answer = co_await std::move(showing);
    co_return answer;
}

QCoro::Task<std::optional<bool>> GlobalState::showCommonDialog(MessageDialog dialog) {
    if (!m_dialogs) throw StateError(QStringLiteral("a dialog was asked for before the root view exists"));
    auto showing = m_dialogs->showCommonDialog(std::move(dialog));
    const std::optional<bool> answer = co_await std::move(showing);
    co_return answer;
}

// An unknown group gives an empty name. Without a profile or a recorded choice, the group is
// resolved with an empty record.
QString GlobalState::getSelectedProxyName(const QString &groupName) const {
    const Group *group = getGroup(appState().groups, groupName);
    if (!group) return QString();
    QString recorded;
    if (const Profile *current = config().currentProfile()) {
        const auto it = current->selectedMap.find(groupName);
        if (it != current->selectedMap.end()) recorded = it->second;
    }
    return getCurrentSelectedName(*group, recorded);
}

MV_DEFINE_SERVICE_SLOT(GlobalState)

GlobalState &globalState() {
    return serviceSlot<GlobalState>().require("GlobalState");
}

// --- DetectionState ------------------------------------------------------------

DetectionState::DetectionState(Check check, std::function<const AppState &()> appState, Debouncer &debouncer)
    : m_check(std::move(check)), m_appState(std::move(appState)), m_debouncer(debouncer) {}

// Equal values are dropped, so listeners hear only real changes.
void DetectionState::publish(NetworkDetectionState value) {
    if (value == m_value) return;
    m_value = std::move(value);
    Q_EMIT detectionValueChanged();
}

// Starts nothing while a check is loading or a result is held; startCheck() has no such test.
void DetectionState::tryStartCheck() {
    if (!m_value.isLoading && !m_value.ipInfo) startCheck();
}

void DetectionState::startCheck() {
    m_debouncer.call(
        FunctionTag::checkIp, [this] { checkIp(); }, kDebounce);
}

QCoro::Task<> DetectionState::checkIp() {
    const AppState &state = m_appState();
    if (!state.isInit) co_return;
    const bool started = state.runTime.has_value();
    // A result obtained while disconnected stays good while still disconnected. After a check made
    // while connected, a disconnect leads to a new check.
    if (m_lastCheckWhileStarted == false && !started && m_value.ipInfo) co_return;
    m_emptyTimer.cancel();
    publish(NetworkDetectionState{true, std::nullopt});
    m_lastCheckWhileStarted = started;
    if (m_cancelToken) m_cancelToken->cancel();
    CancelToken token;
    m_cancelToken = token;
    auto checking = m_check(token);
    // The check may end after this object (its request is cancelled when the
    // network layer goes at shutdown): then nothing is left to publish to.
    const std::weak_ptr<bool> alive = m_alive;
    const Result<IpInfo> result = co_await std::move(checking);
    if (alive.expired()) co_return;
    // An error leaves the value loading, so a superseded check that ends in an error does not end
    // the loading shown for its successor.
    if (result.isError()) {
        publish(NetworkDetectionState{true, std::nullopt});
        co_return;
    }
    if (!result.data) {
        // An empty answer is shown only after a delay; a new check in the meantime cancels this
        // timer and keeps the value loading.
        m_emptyTimer = appClock().schedule(kEmptyAfter, [this] {
            publish(NetworkDetectionState{false, std::nullopt});
        });
        co_return;
    }
    publish(NetworkDetectionState{false, result.data});
}

MV_DEFINE_SERVICE_SLOT(DetectionState)

DetectionState &detectionState() {
    return serviceSlot<DetectionState>().require("DetectionState");
}

} // namespace mv
