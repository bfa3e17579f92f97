// Connecting and disconnecting, the account check, and the start and restart
// of the core process.
#include "controller/app_controller.h"

#include "common/common_print.h"
#include "controller/controller_notices.h"
#include "core/core_service.h"
#include "l10n/app_text.h"
#include "platform/coro.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"

#include <QFileInfo>

namespace mv {

using namespace std::chrono_literals;

namespace {
const Traffic kZeroTraffic{Number(qint64(0)), Number(qint64(0))};
} // namespace

/// A restart or reconnection of the core that the controller started: the
/// end of the old core is not a crash while it lasts, and the expectation
/// ends with the restart, however it ends.
struct AppController::RestartScope {
    RestartScope(GlobalState &state, CoreEventManager &events)
        : m_state(state), m_expectation(events.expectRestart()) {
        m_state.coreRestartExpected = true;
    }
    ~RestartScope() {
        m_expectation.release();
        m_state.coreRestartExpected = false;
    }
    RestartScope(const RestartScope &) = delete;
    RestartScope &operator=(const RestartScope &) = delete;

private:
    GlobalState &m_state;
    RestartExpectation m_expectation;
};

/// Counts a connect under way for its whole run, so that a core lost
/// meanwhile cancels it.
struct AppController::ConnectingMark {
    explicit ConnectingMark(AppController &owner) : m_owner(owner), m_life(owner.m_life.watch()) {
        ++m_owner.m_connecting;
    }
    ~ConnectingMark() {
        if (!m_life.gone()) --m_owner.m_connecting;
    }
    ConnectingMark(const ConnectingMark &) = delete;
    ConnectingMark &operator=(const ConnectingMark &) = delete;

private:
    AppController &m_owner;
    Lifetime::Watch m_life;
};

void AppController::clearRunTime() {
    cells().notifier(runTimeProvider)->setValue(std::nullopt);
}

void AppController::endConnection() {
    m_state.handleCoreLost();
    cells().notifier(trafficsProvider)->clear();
    cells().notifier(totalTrafficProvider)->setValue(kZeroTraffic);
    clearRunTime();
    addCheckIpNumDebounce();
}

QCoro::Task<bool> AppController::updateStatus(bool isStart, bool recordConnectionIntent) {
    if (recordConnectionIntent) ++m_connectionIntent;
    const auto life = m_life.watch();
    if (!isStart) {
        ++m_stopRequests;
        auto stopping = m_state.handleStop();
        const bool confirmed = co_await std::move(stopping);
        if (life.gone()) co_return false;
        m_lastStopConfirmed = confirmed;
        core().resetTraffic();
        cells().notifier(trafficsProvider)->clear();
        cells().notifier(totalTrafficProvider)->setValue(kZeroTraffic);
        clearRunTime();
        addCheckIpNumDebounce();
        co_return false;
    }

    m_lastStartRefusal.reset();
    m_lastStartFailure = {};
    // Once quitting began nothing may connect again (the system proxy was
    // or is being cleared for good).
    if (m_exiting) co_return false;
    if (!ensureCanStart()) co_return false;
    // A disconnect, or a core lost, while this connect waits wins over it.
    const quint64 stopsBefore = m_stopRequests;
    ConnectingMark connecting(*this);
    auto cancelled = [this, life, stopsBefore] { return life.gone() || m_stopRequests != stopsBefore; };

    const SetupState wanted = m_state.coreSetup().getSetupState(m_state.config().currentProfileId);
    if (wanted.needSetup(m_state.lastSetupState)) {
        std::exception_ptr error;
        try {
            auto applying = applyAndRefresh(GateOwner::outside(), false);
            co_await std::move(applying);
        } catch (...) {
            error = std::current_exception();
        }
        if (life.gone()) co_return false;
        if (error) {
            commonPrint().logError(QStringLiteral("[StartVPN] 启动前配置应用失败"), error);
            // A core that runs refused the configuration; one that does not
            // run may simply be missing.
            if (coreProgramMissing())
                m_lastStartFailure = {StartFailureCause::coreMissing};
            else if (core().isCompleted())
                m_lastStartFailure = {StartFailureCause::configurationRefused};
            if (!cancelled()) clearRunTime();
            addCheckIpNumDebounce();
            co_return false;
        }
    }
    if (cancelled()) co_return false;
    std::exception_ptr startError;
    try {
        auto starting = tryStartCore(GateOwner::outside());
        co_await std::move(starting);
    } catch (...) {
        startError = std::current_exception();
    }
    if (life.gone()) co_return false;
    if (startError) {
        // A core that cannot be started fails this connect, with its cause.
        commonPrint().logError(QStringLiteral("[StartVPN] 核心启动失败"), startError);
        m_lastStartFailure = {coreProgramMissing() ? StartFailureCause::coreMissing
                                                   : causeOfCoreStartError(startError)};
        if (!cancelled()) clearRunTime();
        addCheckIpNumDebounce();
        co_return false;
    }
    if (cancelled() || m_exiting) co_return false;

    std::vector<GlobalState::UpdateTask> tasks{[this]() -> QCoro::Task<> {
                                                   updateRunTime();
                                                   co_return;
                                               },
                                               [this]() -> QCoro::Task<> { co_await updateTraffic(); }};
    auto listening = m_state.handleStart(std::move(tasks));
    const bool started = co_await std::move(listening);
    if (cancelled()) co_return false;
    addCheckIpNumDebounce();
    if (started) co_return true;
    // The listener did not come up: another program may hold the mixed port.
    const int port = int(m_state.config().patchClashConfig.mixedPort);
    if (loopbackPortTaken(port)) m_lastStartFailure = {StartFailureCause::portInUse, port};
    clearRunTime();
    co_return false;
}

bool AppController::coreProgramMissing() const {
    const QFileInfo program(m_services.coreService.corePath());
    return !program.isFile() || !program.isExecutable();
}

void AppController::updateStart() {
    const bool running = cells().read(isStartProvider);
    detach(toggleFromDesktop(!running), QStringLiteral("Connection toggle failed"));
}

QCoro::Task<> AppController::toggleFromDesktop(bool start) {
    const auto life = m_life.watch();
    auto toggling = updateStatus(start);
    const bool running = co_await std::move(toggling);
    if (life.gone()) co_return;
    // The tray and the hot key report a failed connect as the window does;
    // a refused one has shown its reason already.
    if (!start || running || m_lastStartRefusal || m_exiting) co_return;
    const StartFailureNotice notice = startFailureNotice(m_lastStartFailure);
    m_state.showNotifier(SourceText(notice.text, notice.params));
}

bool AppController::ensureCanStart() {
    const std::optional<GlobalUserState> user = account();
    if (!user || !user->isLoggedIn) return blockStart(ControllerNotices::notSignedIn);
    if (!user->userInfo || !user->userInfo->subscribeInfo) return blockStart(ControllerNotices::noPlan);
    const UserSubscribeInfo &plan = *user->userInfo->subscribeInfo;
    const qint64 expiredAt = plan.expiredAt.value_or(0);
    // Compared in microseconds so that huge values cannot overflow.
    if (expiredAt > 0 && appClock().nowMicros() / 1'000'000 >= expiredAt)
        return blockStart(ControllerNotices::expired);
    const qint64 allowance = plan.transferEnable.value_or(0);
    if (allowance <= 0) return blockStart(ControllerNotices::noPlan);
    const qint64 used = plan.totalUsed ? *plan.totalUsed : plan.d.value_or(0);
    if (used < allowance) return true;
    return blockStart(ControllerNotices::usedUp);
}

bool AppController::blockStart(const QString &text) {
    m_lastStartRefusal = text;
    m_state.showNotifier(text);
    return false;
}

QCoro::Task<> AppController::connectCore() {
    cells().notifier(coreStatusProvider)->setValue(CoreStatus::connecting);
    const auto life = m_life.watch();
    std::exception_ptr error;
    QString answer;
    try {
        // Both run at once: the connecting state shows for at least 300 ms.
        auto loading = core().preload();
        co_await sleepFor(kMinConnectingStatus, life);
        answer = co_await std::move(loading);
    } catch (...) {
        error = std::current_exception();
    }
    if (life.gone()) co_return;
    if (!error && !answer.isEmpty()) error = std::make_exception_ptr(AppException(answer));
    if (error) {
        // A core that never came up is not connecting any more.
        cells().notifier(coreStatusProvider)->setValue(CoreStatus::disconnected);
        std::rethrow_exception(error);
    }
    const bool logging = co_await core().startLog();
    if (life.gone()) co_return;
    if (logging) {
        cells().notifier(coreStatusProvider)->setValue(CoreStatus::connected);
        co_return;
    }
    commonPrint().logDiagnostic(QStringLiteral("Core log subscription failed"),
                                DiagnosticInfo{.cause = QStringLiteral("start_rejected"),
                                               .component = QStringLiteral("core_log"),
                                               .errorCode = QStringLiteral("CORE_LOG_SUBSCRIPTION_FAILED"),
                                               .operation = QStringLiteral("subscribe"),
                                               .schema = QStringLiteral("core_log_v1")});
    cells().notifier(coreStatusProvider)->setValue(CoreStatus::disconnected);
}

QCoro::Task<> AppController::initCore(GateOwner owner) {
    auto gated = m_gate.run(std::move(owner), [this](GateOwner inner) -> QCoro::Task<> {
        const auto life = m_life.watch();
        const bool initialised = co_await core().isInit();
        if (life.gone()) co_return;
        if (!initialised) {
            auto initialising = core().init(m_state.appState().version);
            co_await std::move(initialising);
            if (life.gone()) co_return;
        }
        m_startupBeforeCoreInit = false;
        auto applying = applyProfile(std::move(inner));
        co_await std::move(applying);
    });
    co_await std::move(gated);
}

QCoro::Task<> AppController::tryStartCore(GateOwner owner) {
    auto gated = m_gate.run(std::move(owner), [this](GateOwner inner) -> QCoro::Task<> {
        if (core().isCompleted()) co_return;
        co_await startCoreHolding(std::move(inner), false);
    });
    co_await std::move(gated);
}

QCoro::Task<> AppController::restartCore(GateOwner owner) {
    auto gated = m_gate.run(std::move(owner), [this](GateOwner inner) -> QCoro::Task<> {
        co_await startCoreHolding(std::move(inner), true);
    });
    co_await std::move(gated);
}

QCoro::Task<> AppController::startCoreHolding(GateOwner owner, bool restart) {
    const auto life = m_life.watch();
    const bool wasStarted = cells().read(isStartProvider);
    RestartScope restarting(m_state, m_services.coreEvents);
    if (restart) core().shutdown();
    co_await connectCore();
    if (life.gone()) co_return;
    auto initialising = initCore(std::move(owner));
    co_await std::move(initialising);
    if (life.gone()) co_return;
    cells().notifier(initProvider)->setValue(true);
    auto resuming = resumeStartIfAllowed(wasStarted);
    co_await std::move(resuming);
}

QCoro::Task<> AppController::resumeStartIfAllowed(bool wasStarted) {
    if (!wasStarted && !cells().read(isStartProvider)) co_return;
    const auto life = m_life.watch();
    m_lastStartRefusal.reset();
    if (ensureCanStart() && !m_exiting) {
        const bool started = co_await m_state.handleStart();
        if (life.gone() || started) co_return;
    } else {
        co_await m_state.handleStop();
        if (life.gone()) co_return;
    }
    clearRunTime();
}

// A core that ended by itself (a crash, a kill, a lost stream). This is the
// one place that decides what the end means for the connection; the core
// manager only tells the user. With a connection running or a connect under
// way: the connect is cancelled (it sees the stop), the traffic tasks stop,
// the traffic and the running time are cleared and the IP is checked again,
// so the system-proxy manager clears the proxy instead of leaving it on a
// dead port. There is no automatic restart.
void AppController::handleCoreCrash(const CoreCrash &crash) {
    if (!crash.isUnexpected()) return;
    const bool coreWasConnected = cells().read(coreStatusProvider) == CoreStatus::connected;
    cells().notifier(coreStatusProvider)->setValue(CoreStatus::disconnected);
    // Whatever is left of the old core goes (a stream can end while its
    // process lives on); calls still waiting on it end now.
    if (coreWasConnected) core().shutdown();
    const bool connectionRan = m_state.startTime.has_value() || cells().read(isStartProvider);
    const bool connecting = m_connecting > 0;
    if (!connectionRan && !connecting) return;
    ++m_stopRequests;
    endConnection();
}

} // namespace mv
