// Applying the current profile to the core (the full setup, guarded against
// repeated failures), pushing the runtime parameters, TUN rights, and the
// mode and TUN switches.
#include "controller/app_controller.h"

#include "common/common_print.h"
#include "profile/profile_extension.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"

namespace mv {

QCoro::Task<> AppController::applyProfile(bool silence, GateOwner owner) {
    if (silence) {
        auto applying = _applyProfile(true, owner);
        co_await std::move(applying);
    } else {
        std::function<QCoro::Task<>()> action = [this, owner]() -> QCoro::Task<> {
            auto applying = _applyProfile(false, owner);
            co_await std::move(applying);
        };
        auto running = safeRun(std::move(action), true);
        co_await std::move(running);
    }
    addCheckIpNumDebounce();
}

QCoro::Task<> AppController::_applyProfile(bool silence, GateOwner owner) {
    std::exception_ptr error;
    try {
        auto setting = _setupClashConfig(owner);
        co_await std::move(setting);
        co_await updateGroups();
        co_await updateProviders();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) co_return;
    commonPrint().logError(QStringLiteral("[ApplyProfile] 配置应用失败，停止后续操作"), error);
    if (!silence) std::rethrow_exception(error);
}

QCoro::Task<> AppController::updateProviders() {
    auto reading = core().getExternalProviders();
    std::vector<ExternalProvider> providers = co_await std::move(reading);
    cells().notifier(providersProvider)->setValue(std::move(providers));
}

QCoro::Task<> AppController::setupClashConfig() {
    std::function<QCoro::Task<>()> action = [this]() -> QCoro::Task<> { co_await _setupClashConfig(); };
    auto running = safeRun(std::move(action), true);
    co_await std::move(running);
}

QCoro::Task<> AppController::_setupClashConfig(GateOwner owner) {
    std::function<QCoro::Task<>(GateOwner)> action = [this](GateOwner inner) -> QCoro::Task<> {
        auto setting = _setupClashConfigUnlocked(std::move(inner));
        co_await std::move(setting);
    };
    auto gated = _runWithCoreConfigurationGate(std::move(action), std::move(owner));
    co_await std::move(gated);
}

QCoro::Task<> AppController::_setupClashConfigUnlocked(GateOwner owner, bool bypassFailureCooldown) {
    if (!bypassFailureCooldown && setupFailureCount >= kMaxSetupFailures) {
        const bool recent = lastSetupFailureAt &&
                            lastSetupFailureAt->secsTo(appClock().now()) < kSetupFailureCooldown.count();
        if (recent) {
            commonPrint().log(QStringLiteral("[配置防护] 配置失败次数过多(") +
                                  QString::number(setupFailureCount) + QStringLiteral("次)，暂停配置30秒"),
                              LogLevel::warning);
            throw AppException(kSetupBlockedText);
        }
        setupFailureCount = 0;
        commonPrint().log(QStringLiteral("[配置防护] 重置失败计数器"), LogLevel::debug);
    }
    const Profile *current = m_state.config().currentProfile();
    if (!current) {
        commonPrint().log(QStringLiteral("[配置防护] 当前没有订阅配置，跳过 Clash 核心配置"),
                          LogLevel::warning);
        co_return;
    }
    const Profile profile = *current;
    ProfileExtension file(profile, core());
    const std::optional<GlobalUserState> user = account();
    if (user && user->isLoggedIn) {
        co_await file.checkAndUpdate();
    } else if (!file.check() && !profile.url.isEmpty()) {
        throw AppException(QStringLiteral("请先登录后再使用订阅功能"));
    }
    if (!file.check()) {
        commonPrint().log(QStringLiteral("[配置防护] 订阅配置文件不存在，跳过核心配置"), LogLevel::warning);
        throw AppException(QStringLiteral("订阅配置文件不存在，请重新获取配置"));
    }
    const bool wantTun = m_state.config().patchClashConfig.tun.enable;
    auto asking = _requestAdmin(wantTun, owner);
    const Result<bool> rights = co_await std::move(asking);
    if (rights.isError()) {
        if (!rights.message.isEmpty()) throw AppException(rights.message);
        // Granted just now: the restart inside set the core up already.
        co_return;
    }

    std::exception_ptr error;
    try {
        ClashConfig patch = m_state.config().patchClashConfig;
        patch.tun.enable = cells().read(realTunEnableProvider);
        const SetupState wanted = m_state.coreSetup().getSetupState(profile.id);
        auto setting = m_state.coreSetup().setupConfig(std::move(patch), wanted);
        const QString answer = co_await std::move(setting);
        if (!answer.isEmpty()) throw AppException(answer);
        m_state.lastSetupState = wanted;
        if (setupFailureCount > 0)
            commonPrint().log(QStringLiteral("[配置防护] 配置成功，重置失败计数器"), LogLevel::debug);
        setupFailureCount = 0;
        lastSetupFailureAt.reset();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) co_return;
    ++setupFailureCount;
    lastSetupFailureAt = appClock().now();
    commonPrint().logError(QStringLiteral("[配置防护] 配置异常 (") + QString::number(setupFailureCount) +
                               u'/' + QString::number(kMaxSetupFailures) + u')',
                           error);
    std::rethrow_exception(error);
}

QCoro::Task<Result<bool>> AppController::_requestAdmin(bool enableTun, GateOwner owner) {
    const bool inForce = cells().read(realTunEnableProvider);
    if (enableTun && !inForce) {
        auto asking = m_hooks.authorizeCore();
        const CoreAuthorization answer = co_await std::move(asking);
        if (answer.code == AuthorizeCode::error) {
            if (!answer.message.isEmpty()) commonPrint().log(answer.message, LogLevel::warning);
            cells().notifier(realTunEnableProvider)->setValue(false);
            co_return Result<bool>::error(kTunRefusedText);
        }
        if (answer.code == AuthorizeCode::success) {
            auto restarting = restartCore(owner);
            co_await std::move(restarting);
            co_return Result<bool>::error(QString());
        }
    }
    cells().notifier(realTunEnableProvider)->setValue(enableTun);
    co_return Result<bool>::success(enableTun);
}

QCoro::Task<> AppController::updateClashConfig() {
    std::function<QCoro::Task<>()> action = [this]() -> QCoro::Task<> { co_await _updateClashConfig(); };
    auto running = safeRun(std::move(action), true);
    co_await std::move(running);
}

QCoro::Task<> AppController::_updateClashConfig(GateOwner owner) {
    std::function<QCoro::Task<>(GateOwner)> action = [this](GateOwner inner) -> QCoro::Task<> {
        auto pushing = _updateClashConfigUnlocked(std::move(inner));
        co_await std::move(pushing);
    };
    auto gated = _runWithCoreConfigurationGate(std::move(action), std::move(owner));
    co_await std::move(gated);
}

QCoro::Task<> AppController::_updateClashConfigUnlocked(GateOwner owner) {
    UpdateParams params = cells().read(updateParamsProvider);
    auto asking = _requestAdmin(params.tun.enable, owner);
    const Result<bool> rights = co_await std::move(asking);
    QString result;
    if (rights.isError()) {
        result = rights.message;
    } else {
        params.tun.enable = cells().read(realTunEnableProvider);
        auto pushing = core().updateConfig(std::move(params));
        result = co_await std::move(pushing);
    }
    if (!result.isEmpty()) throw AppException(result);
}

bool AppController::changeMode(Mode mode) {
    cells().notifier(patchClashConfigProvider)->updateState([mode](ClashConfig config) {
        config.mode = mode;
        return config;
    });
    if (mode == Mode::global) updateCurrentGroupName(QStringLiteral("GLOBAL"));
    addCheckIpNumDebounce();
    return true;
}

bool AppController::updateMode() {
    const Mode mode = m_state.config().patchClashConfig.mode;
    switch (mode) {
    case Mode::rule:
        return changeMode(Mode::global);
    case Mode::global:
        return changeMode(Mode::direct);
    case Mode::direct:
        return changeMode(Mode::rule);
    }
    return false;
}

bool AppController::setTunEnabled(bool enable) {
    cells().notifier(patchClashConfigProvider)->updateState([enable](ClashConfig config) {
        config.tun.enable = enable;
        return config;
    });
    return true;
}

bool AppController::updateTun() {
    return setTunEnabled(!m_state.config().patchClashConfig.tun.enable);
}

} // namespace mv
