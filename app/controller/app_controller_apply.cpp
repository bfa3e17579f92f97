// Applying the current profile to the core (the full setup, guarded against
// repeated failures), pushing the runtime parameters, TUN rights, and the
// mode and TUN switches.
#include "controller/app_controller.h"

#include "common/common_print.h"
#include "controller/controller_notices.h"
#include "controller/group_refresh.h"
#include "platform/detached.h"
#include "profile/profile_extension.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"
#include "utils/debouncer.h"

namespace mv {

// When silent, a failed apply is logged by applyAndRefresh and goes no further, so the IP check at
// the end still runs. Otherwise the error is rethrown into safeRun.
QCoro::Task<> AppController::applyProfile(GateOwner owner, bool silence) {
    if (m_startupBeforeCoreInit) {
        // The core is not initialised yet: its setup and groups would be
        // refused. Start-up applies the current profile once it is.
        commonPrint().log(QStringLiteral("[配置防护] 内核尚未初始化，由启动流程应用配置"), LogLevel::debug);
        co_return;
    }
    const auto life = m_life.watch();
    if (silence) {
        auto applying = applyAndRefresh(std::move(owner), true);
        co_await std::move(applying);
    } else {
        std::function<QCoro::Task<>()> action = [this, owner]() -> QCoro::Task<> {
            auto applying = applyAndRefresh(owner, false);
            co_await std::move(applying);
        };
        auto running = safeRun(std::move(action), true);
        co_await std::move(running);
    }
    if (life.gone()) co_return;
    addCheckIpNumDebounce();
}

// Setup, groups and providers run strictly in this order: a setup that throws skips both
// refreshes, so the lists are not reread after a failed setup. The gate is entered by
// setupCoreConfig for the setup step alone.
QCoro::Task<> AppController::applyAndRefresh(GateOwner owner, bool silence) {
    const auto life = m_life.watch();
    std::exception_ptr error;
    try {
        auto setting = setupCoreConfig(std::move(owner));
        co_await std::move(setting);
        if (life.gone()) co_return;
        auto refreshing = updateGroups();
        co_await std::move(refreshing);
        if (life.gone()) co_return;
        co_await updateProviders();
    } catch (...) {
        error = std::current_exception();
    }
    // An error that arrives after the controller has ended is dropped here, neither logged nor
    // rethrown.
    if (!error || life.gone()) co_return;
    commonPrint().logError(QStringLiteral("[ApplyProfile] 配置应用失败，停止后续操作"), error);
    if (!silence) std::rethrow_exception(error);
}

// Calls setupHolding directly instead of entering the gate, so the caller must already hold it and
// pass its own owner. Unlike applyProfile, it throws unless the setup is proven to have taken
// effect.
QCoro::Task<> AppController::applyProfileVerified(GateOwner owner, bool bypassSetupFailureCooldown) {
    const auto life = m_life.watch();
    auto setting = setupHolding(std::move(owner), bypassSetupFailureCooldown);
    co_await std::move(setting);
    if (life.gone()) co_return;
    // No cache fallback and no cooldown: a cached group list would prove nothing about the core's
    // present state.
    auto refreshing = m_groups->refresh(false, true);
    const bool fresh = co_await std::move(refreshing);
    if (life.gone()) co_return;
    // Computed again after the awaits. setupHolding can return without an error and without
    // recording a state, for instance when there is no current profile, and the profile can change
    // meanwhile; the comparison catches both.
    const SetupState wanted = m_state.coreSetup().getSetupState(m_state.config().currentProfileId);
    if (!fresh || m_state.lastSetupState != wanted)
        throw StateError(QStringLiteral("Profile apply verification failed"));
    co_await updateProviders();
    if (life.gone()) co_return;
    addCheckIpNumDebounce();
}

void AppController::applyProfileDebounce() {
    m_services.debouncer.call(
        FunctionTag::applyProfile, guarded([this] {
            // The comparison is made inside the gate, not when the timer is set. A setup that
            // finished while this one waited has already updated lastSetupState, so the same state
            // is not applied twice.
            auto gated = m_gate.run(GateOwner::outside(), [this](GateOwner owner) -> QCoro::Task<> {
                const SetupState wanted =
                    m_state.coreSetup().getSetupState(m_state.config().currentProfileId);
                if (!wanted.needSetup(m_state.lastSetupState)) co_return;
                co_await applyProfile(std::move(owner), true);
            });
            detach(std::move(gated), QStringLiteral("Debounced profile apply failed"));
        }));
}

QCoro::Task<> AppController::updateProviders() {
    const auto life = m_life.watch();
    auto reading = core().getExternalProviders();
    std::vector<ExternalProvider> providers = co_await std::move(reading);
    if (life.gone()) co_return;
    cells().notifier(providersProvider)->setValue(std::move(providers));
}

QCoro::Task<> AppController::setupClashConfig() {
    std::function<QCoro::Task<>()> action = [this]() -> QCoro::Task<> {
        co_await setupCoreConfig(GateOwner::outside());
    };
    auto running = safeRun(std::move(action), true);
    co_await std::move(running);
}

// Takes the gate and leaves the work to setupHolding. Code already inside the gate passes on the
// owner it was given, as the restart path does when it comes back here through initCore and
// applyProfile.
QCoro::Task<> AppController::setupCoreConfig(GateOwner owner) {
    auto gated = m_gate.run(std::move(owner), [this](GateOwner inner) -> QCoro::Task<> {
        co_await setupHolding(std::move(inner));
    });
    co_await std::move(gated);
}

// Requires the gate to be held. Only failures inside the try block below count towards the
// cooldown; a missing file, a missing sign-in or refused TUN rights throw before it and leave the
// counter alone.
QCoro::Task<> AppController::setupHolding(GateOwner owner, bool bypassFailureCooldown) {
    // A blocked call neither raises the counter nor renews the failure time, so repeated attempts
    // cannot prolong the pause. Once it has passed the counter restarts at 0, and the full number
    // of failures is needed to block again.
    if (!bypassFailureCooldown && m_setupFailures >= kMaxSetupFailures) {
        const bool recent = m_lastSetupFailureAt &&
                            m_lastSetupFailureAt->secsTo(appClock().now()) < kSetupFailureCooldown.count();
        if (recent) {
            commonPrint().log(QStringLiteral("[配置防护] 配置失败次数过多(") +
                                  QString::number(m_setupFailures) + QStringLiteral("次)，暂停配置30秒"),
                              LogLevel::warning);
            throw AppException(ControllerNotices::setupBlocked);
        }
        m_setupFailures = 0;
        commonPrint().log(QStringLiteral("[配置防护] 重置失败计数器"), LogLevel::debug);
    }
    const Profile *current = m_state.config().currentProfile();
    if (!current) {
        commonPrint().log(QStringLiteral("[配置防护] 当前没有订阅配置，跳过 Clash 核心配置"),
                          LogLevel::warning);
        co_return;
    }
    const auto life = m_life.watch();
    // Copied because the pointer leads into the configuration, which may change during the awaits
    // below.
    const Profile profile = *current;
    ProfileExtension file(profile, core());
    const std::optional<GlobalUserState> user = account();
    // Signed in, the file is checked and updated first. Signed out, an existing file is still
    // used; a missing one asks for sign-in if the profile has a URL, and otherwise ends in the
    // missing-file error below.
    if (user && user->isLoggedIn) {
        co_await file.checkAndUpdate();
        if (life.gone()) co_return;
    } else if (!file.check() && !profile.url.isEmpty()) {
        throw AppException(QStringLiteral("请先登录后再使用订阅功能"));
    }
    if (!file.check()) {
        commonPrint().log(QStringLiteral("[配置防护] 订阅配置文件不存在，跳过核心配置"), LogLevel::warning);
        throw AppException(QStringLiteral("订阅配置文件不存在，请重新获取配置"));
    }
    const bool wantTun = m_state.config().patchClashConfig.tun.enable;
    auto asking = requestAdmin(wantTun, owner);
    const Result<bool> rights = co_await std::move(asking);
    if (life.gone()) co_return;
    if (rights.isError()) {
        if (!rights.message.isEmpty()) throw AppException(rights.message);
        // Granted just now: the restart inside set the core up already.
        co_return;
    }

    std::exception_ptr error;
    try {
        ClashConfig patch = m_state.config().patchClashConfig;
        // The core gets the TUN state that requestAdmin put in force. Only this copy is changed,
        // not the saved setting.
        patch.tun.enable = cells().read(realTunEnableProvider);
        // Taken before the await, so that lastSetupState records what was sent even if settings
        // change while the core works. A later needSetup comparison can then notice the
        // difference.
        const SetupState wanted = m_state.coreSetup().getSetupState(profile.id);
        auto setting = m_state.coreSetup().setupConfig(std::move(patch), wanted);
        const QString answer = co_await std::move(setting);
        if (life.gone()) co_return;
        // The core reports a refusal as text. Throwing it inside the try makes it count as a setup
        // failure like any exception.
        if (!answer.isEmpty()) throw AppException(answer);
        m_state.lastSetupState = wanted;
        if (m_setupFailures > 0)
            commonPrint().log(QStringLiteral("[配置防护] 配置成功，重置失败计数器"), LogLevel::debug);
        m_setupFailures = 0;
        m_lastSetupFailureAt.reset();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) co_return;
    ++m_setupFailures;
    m_lastSetupFailureAt = appClock().now();
    commonPrint().logError(QStringLiteral("[配置防护] 配置异常 (") + QString::number(m_setupFailures) + u'/' +
                               QString::number(kMaxSetupFailures) + u')',
                           error);
    std::rethrow_exception(error);
}

// Success means the caller may go on with the TUN state now in force. An error with text is a
// refusal; an error with empty text means the core was restarted and set up here, so the caller
// has nothing left to send.
QCoro::Task<Result<bool>> AppController::requestAdmin(bool enableTun, GateOwner owner) {
    const bool inForce = cells().read(realTunEnableProvider);
    if (enableTun && !inForce) {
        const auto life = m_life.watch();
        auto asking = m_hooks.authorizeCore();
        const CoreAuthorization answer = co_await std::move(asking);
        if (life.gone()) co_return Result<bool>::error(QStringLiteral("the controller ended"));
        if (answer.code == AuthorizeCode::error) {
            if (!answer.message.isEmpty()) commonPrint().log(answer.message, LogLevel::warning);
            // Only the state in force is cleared. The saved setting stays on, so the next setup or
            // push asks for the rights again.
            cells().notifier(realTunEnableProvider)->setValue(false);
            co_return Result<bool>::error(ControllerNotices::tunRefused);
        }
        if (answer.code == AuthorizeCode::success) {
            // The owner is handed on because the restart enters the gate again while the caller
            // still holds it.
            auto restarting = restartCore(std::move(owner));
            co_await std::move(restarting);
            co_return Result<bool>::error(QString());
        }
    }
    // Reached when TUN is being turned off, is already in force, or the authorization answer was
    // neither an error nor a success.
    cells().notifier(realTunEnableProvider)->setValue(enableTun);
    co_return Result<bool>::success(enableTun);
}

QCoro::Task<> AppController::updateClashConfig() {
    std::function<QCoro::Task<>()> action = [this]() -> QCoro::Task<> {
        co_await pushCoreConfig(GateOwner::outside());
    };
    auto running = safeRun(std::move(action), true);
    co_await std::move(running);
}

QCoro::Task<> AppController::pushCoreConfig(GateOwner owner) {
    auto gated = m_gate.run(std::move(owner), [this](GateOwner inner) -> QCoro::Task<> {
        co_await pushHolding(std::move(inner));
    });
    co_await std::move(gated);
}

// Runs with the gate held. After a restart inside requestAdmin the message is empty, so nothing is
// pushed and nothing is thrown.
QCoro::Task<> AppController::pushHolding(GateOwner owner) {
    const auto life = m_life.watch();
    UpdateParams params = cells().read(updateParamsProvider);
    auto asking = requestAdmin(params.tun.enable, std::move(owner));
    const Result<bool> rights = co_await std::move(asking);
    if (life.gone()) co_return;
    QString result;
    if (rights.isError()) {
        result = rights.message;
    } else {
        // The parameters were read before the rights were settled, so their TUN flag is replaced
        // by the one in force.
        params.tun.enable = cells().read(realTunEnableProvider);
        auto pushing = core().updateConfig(std::move(params));
        result = co_await std::move(pushing);
    }
    if (!result.isEmpty()) throw AppException(result);
}

// Changes the configuration cell and sends nothing to the core itself. Global mode also makes
// GLOBAL the current group.
bool AppController::changeMode(Mode mode) {
    cells().notifier(patchClashConfigProvider)->updateState([mode](ClashConfig config) {
        config.mode = mode;
        return config;
    });
    if (mode == Mode::global) updateCurrentGroupName(QStringLiteral("GLOBAL"));
    addCheckIpNumDebounce();
    return true;
}

// Steps through the modes in a ring: rule, global, direct, then rule again.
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

// Records the wish only; requestAdmin decides later whether TUN comes into force.
bool AppController::setTunEnabled(bool enable) {
    cells().notifier(patchClashConfigProvider)->updateState([enable](ClashConfig config) {
        config.tun.enable = enable;
        return config;
    });
    return true;
}

bool AppController::updateTun() {
    // Toggles the saved wish, not the state in force. After a refusal the wish is on while TUN is
    // off, so the next toggle turns the wish off.
    return setTunEnabled(!m_state.config().patchClashConfig.tun.enable);
}

} // namespace mv

namespace mv {

// --- Groups -------------------------------------------------------------------------------

QCoro::Task<bool> AppController::updateGroups(bool allowCacheFallback, bool bypassCooldown) {
    return m_groups->refresh(allowCacheFallback, bypassCooldown);
}

void AppController::updateGroupsDebounce() {
    // Debounced under its own tag, so it does not displace a pending profile apply.
    m_services.debouncer.call(FunctionTag::updateGroups, guarded([this] {
                                  detach(updateGroups(), QStringLiteral("Group refresh failed"));
                              }));
}

} // namespace mv
