// Connecting and disconnecting, the account check, and the start and restart
// of the core process.
#include "controller/app_controller.h"

#include "common/common_print.h"
#include "platform/coro.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"

namespace mv {

using namespace std::chrono_literals;

namespace {
const Traffic kZeroTraffic{Number(qint64(0)), Number(qint64(0))};
} // namespace

/// A restart or reconnection of the core that the controller started: the
/// end of the old core is not a crash while it lasts, and the expectation
/// ends with the restart, however it ends.
struct AppController::RestartScope {
    explicit RestartScope(GlobalState &state)
        : m_state(state), m_expectation(coreEventManager().expectRestart()) {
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

void AppController::clearRunTime() {
    cells().notifier(runTimeProvider)->setValue(std::nullopt);
}

QCoro::Task<bool> AppController::updateStatus(bool isStart, bool recordConnectionIntent) {
    if (recordConnectionIntent) ++connectionIntentCounter;
    if (!isStart) {
        ++m_stopRequests;
        auto stopping = m_state.handleStop();
        lastStopConfirmed = co_await std::move(stopping);
        core().resetTraffic();
        cells().notifier(trafficsProvider)->clear();
        cells().notifier(totalTrafficProvider)->setValue(kZeroTraffic);
        clearRunTime();
        addCheckIpNumDebounce();
        co_return false;
    }

    lastStartRefusal.reset();
    // Once quitting began nothing may connect again (the system proxy was
    // or is being cleared for good).
    if (isExiting) co_return false;
    if (!_ensureCanStartVpn()) co_return false;
    const quint64 stopsBefore = m_stopRequests;
    auto stoppedMeanwhile = [this, stopsBefore] { return m_stopRequests != stopsBefore; };

    const SetupState wanted = m_state.coreSetup().getSetupState(m_state.config().currentProfileId);
    if (wanted.needSetup(m_state.lastSetupState)) {
        std::exception_ptr error;
        try {
            auto applying = _applyProfile(false);
            co_await std::move(applying);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            commonPrint().logError(QStringLiteral("[StartVPN] 启动前配置应用失败"), error);
            if (!stoppedMeanwhile()) clearRunTime();
            addCheckIpNumDebounce();
            co_return false;
        }
    }
    if (stoppedMeanwhile()) co_return false;
    co_await tryStartCore();
    if (stoppedMeanwhile() || isExiting) co_return false;

    std::vector<GlobalState::UpdateTask> tasks{[this]() -> QCoro::Task<> {
                                                   updateRunTime();
                                                   co_return;
                                               },
                                               [this]() -> QCoro::Task<> { co_await updateTraffic(); }};
    auto starting = m_state.handleStart(std::move(tasks));
    const bool started = co_await std::move(starting);
    if (stoppedMeanwhile()) co_return false;
    addCheckIpNumDebounce();
    if (started) co_return true;
    clearRunTime();
    co_return false;
}

void AppController::updateStart() {
    const bool running = cells().read(isStartProvider);
    detach(updateStatus(!running), QStringLiteral("Connection toggle failed"));
}

bool AppController::_ensureCanStartVpn() {
    const std::optional<GlobalUserState> user = account();
    if (!user || !user->isLoggedIn) return _blockStartVpn(kNotSignedInText);
    if (!user->userInfo || !user->userInfo->subscribeInfo) return _blockStartVpn(kNoPlanText);
    const UserSubscribeInfo &plan = *user->userInfo->subscribeInfo;
    const qint64 expiredAt = plan.expiredAt.value_or(0);
    // Compared in microseconds so that huge values cannot overflow.
    if (expiredAt > 0 && appClock().nowMicros() / 1'000'000 >= expiredAt) return _blockStartVpn(kExpiredText);
    const qint64 allowance = plan.transferEnable.value_or(0);
    if (allowance <= 0) return _blockStartVpn(kNoPlanText);
    const qint64 used = plan.totalUsed ? *plan.totalUsed : plan.d.value_or(0);
    if (used < allowance) return true;
    return _blockStartVpn(kUsedUpText);
}

bool AppController::_blockStartVpn(const QString &text) {
    lastStartRefusal = text;
    m_state.showNotifier(text);
    return false;
}

QCoro::Task<> AppController::_connectCore() {
    cells().notifier(coreStatusProvider)->setValue(CoreStatus::connecting);
    std::exception_ptr error;
    QString answer;
    try {
        // Both run at once: the connecting state shows for at least 300 ms.
        auto loading = core().preload();
        co_await sleepFor(kMinConnectingStatus);
        answer = co_await std::move(loading);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error && !answer.isEmpty()) error = std::make_exception_ptr(AppException(answer));
    if (error) {
        // A core that never came up is not connecting any more.
        cells().notifier(coreStatusProvider)->setValue(CoreStatus::disconnected);
        std::rethrow_exception(error);
    }
    const bool logging = co_await core().startLog();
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

QCoro::Task<> AppController::_initCore(GateOwner owner) {
    std::function<QCoro::Task<>(GateOwner)> action = [this](GateOwner inner) -> QCoro::Task<> {
        const bool initialised = co_await core().isInit();
        if (!initialised) {
            auto initialising = core().init(m_state.appState().version);
            co_await std::move(initialising);
        }
        auto applying = applyProfile(false, std::move(inner));
        co_await std::move(applying);
    };
    auto gated = _runWithCoreConfigurationGate(std::move(action), std::move(owner));
    co_await std::move(gated);
}

QCoro::Task<> AppController::tryStartCore(GateOwner owner) {
    std::function<QCoro::Task<>(GateOwner)> action = [this](GateOwner inner) -> QCoro::Task<> {
        if (core().isCompleted()) co_return;
        const bool wasStarted = cells().read(isStartProvider);
        RestartScope restart(m_state);
        co_await _connectCore();
        auto initialising = _initCore(std::move(inner));
        co_await std::move(initialising);
        cells().notifier(initProvider)->setValue(true);
        auto resuming = _resumeStartIfAllowed(wasStarted);
        co_await std::move(resuming);
    };
    auto gated = _runWithCoreConfigurationGate(std::move(action), std::move(owner));
    co_await std::move(gated);
}

QCoro::Task<> AppController::restartCore(GateOwner owner) {
    std::function<QCoro::Task<>(GateOwner)> action = [this](GateOwner inner) -> QCoro::Task<> {
        const bool wasStarted = cells().read(isStartProvider);
        RestartScope restart(m_state);
        core().shutdown();
        co_await _connectCore();
        auto initialising = _initCore(std::move(inner));
        co_await std::move(initialising);
        cells().notifier(initProvider)->setValue(true);
        auto resuming = _resumeStartIfAllowed(wasStarted);
        co_await std::move(resuming);
    };
    auto gated = _runWithCoreConfigurationGate(std::move(action), std::move(owner));
    co_await std::move(gated);
}

QCoro::Task<> AppController::_resumeStartIfAllowed(bool wasStarted) {
    if (!wasStarted && !cells().read(isStartProvider)) co_return;
    lastStartRefusal.reset();
    if (_ensureCanStartVpn() && !isExiting) {
        const bool started = co_await m_state.handleStart();
        if (started) co_return;
    } else {
        co_await m_state.handleStop();
    }
    clearRunTime();
}

void AppController::handleCoreCrash(const CoreCrash &crash) {
    if (!crash.isUnexpected()) return;
    cells().notifier(coreStatusProvider)->setValue(CoreStatus::disconnected);
    if (!m_state.startTime && !cells().read(isStartProvider)) return;
    // The listeners died with the core: the connection is over, so the
    // system proxy is cleared instead of pointing at a dead port.
    ++m_stopRequests;
    m_state.handleCoreLost();
    cells().notifier(trafficsProvider)->clear();
    cells().notifier(totalTrafficProvider)->setValue(kZeroTraffic);
    clearRunTime();
    addCheckIpNumDebounce();
}

} // namespace mv
