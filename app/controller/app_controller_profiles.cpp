// The parts of the profile set the start-up sequence and the mode switch use.
#include "controller/app_controller.h"

#include "common/common_print.h"
#include "platform/detached.h"
#include "profile/file_replacement.h"
#include "profile/profile_extension.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"

namespace mv {

void AppController::updateCurrentGroupName(const QString &name) {
    const Profile *current = m_state.config().currentProfile();
    if (!current || current->currentGroupName == name) return;
    Profile changed = *current;
    changed.currentGroupName = name;
    cells().notifier(profilesProvider)->setProfile(changed);
}

QCoro::Task<> AppController::_checkAndAddDefaultProfile() {
    // There is no built-in subscription to add: the account's own profile
    // arrives with the account's subscription.
    if (m_state.config().profiles.empty())
        commonPrint().log(QStringLiteral("[APP] 默认订阅链接为空，跳过添加"));
    co_return;
}

QCoro::Task<> AppController::ensureDefaultProfile() {
    co_await _checkAndAddDefaultProfile();
}

void AppController::listenProfilesAutoFix() {
    profilesAutoFixSubscription.reset();
    profilesAutoFixSubscription = cells().listen<std::vector<Profile>>(
        profilesProvider, [this, alive = std::weak_ptr<bool>(m_alive)](const std::vector<Profile> *previous,
                                                                       const std::vector<Profile> &next) {
            const auto held = alive.lock();
            if (!held || !*held || !previous || previous->empty() || !next.empty()) return;
            commonPrint().log(QStringLiteral("[APP] 节点被清空，自动补默认节点"));
            if (addingDefaultProfile) return;
            addingDefaultProfile = true;
            auto adding = [](AppController *self, std::weak_ptr<bool> alive) -> QCoro::Task<> {
                std::exception_ptr error;
                try {
                    co_await self->_checkAndAddDefaultProfile();
                } catch (...) {
                    error = std::current_exception();
                }
                const auto held = alive.lock();
                if (held && *held) self->addingDefaultProfile = false;
                if (error) std::rethrow_exception(error);
            };
            detach(adding(this, alive), QStringLiteral("Default profile check failed"));
        });
}

void AppController::setProfile(const Profile &profile) {
    cells().notifier(profilesProvider)->setProfile(profile);
}

QCoro::Task<bool> AppController::addProfile(Profile profile) {
    setProfile(profile);
    auto repairing = repairCurrentProfileSelection(profile.id, {});
    const bool changed = co_await std::move(repairing);
    co_return changed;
}

QCoro::Task<bool> AppController::repairCurrentProfileSelection(std::optional<QString> preferredId,
                                                               StillCurrent canRepair) {
    if (canRepair && !canRepair()) co_return false;
    std::vector<QString> ids;
    for (const Profile &profile : m_state.config().profiles)
        ids.push_back(profile.id);
    const std::optional<QString> current = m_state.config().currentProfileId;
    const std::optional<QString> resolved = resolveCurrentProfileId(current, preferredId, ids);
    if (resolved == current) co_return false;
    if (canRepair && !canRepair()) co_return false;
    cells().notifier(currentProfileIdProvider)->setValue(resolved);
    m_state.lastSetupState.reset();
    co_return true;
}

QCoro::Task<bool> AppController::addFetchedProfile(Profile profile, QByteArray bytes,
                                                   StillCurrent stillCurrent, bool applyNow) {
    auto result = std::make_shared<bool>(false);
    auto gated = _runWithCoreConfigurationGate(
        [this, profile, bytes, stillCurrent, applyNow, result](GateOwner) -> QCoro::Task<> {
            std::function<QCoro::Task<>()> adding = [this, profile, bytes, stillCurrent,
                                                     result]() -> QCoro::Task<> {
                return _addFetchedProfileUnlocked(profile, bytes, stillCurrent, result);
            };
            if (applyNow) {
                auto explicitRun = _runExplicitProfileUpdateTransaction(adding);
                co_await std::move(explicitRun);
            } else {
                auto running = adding();
                co_await std::move(running);
            }
        });
    co_await std::move(gated);
    co_return *result;
}

QCoro::Task<> AppController::_addFetchedProfileUnlocked(Profile profile, QByteArray bytes,
                                                        StillCurrent stillCurrent,
                                                        std::shared_ptr<bool> result) {
    auto wanted = [this, &stillCurrent] {
        return (!stillCurrent || stillCurrent()) && m_state.config().profiles.empty();
    };
    if (!wanted()) co_return;
    ProfileExtension file(profile, core());
    auto saving = file.saveSubscriptionUpdate(bytes);
    const Profile updated = co_await std::move(saving);
    if (wanted()) {
        auto adding = addProfile(updated);
        co_await std::move(adding);
        *result = true;
        co_return;
    }
    // No longer wanted (a sign-out meanwhile): no file is left behind.
    try {
        deleteQuietly(file.filePath());
        file.deleteStagedUpdateFiles();
    } catch (const std::exception &) {
    }
}

void AppController::handleChangeProfile() {
    cells().notifier(delayDataSourceProvider)->setValue(DelayData());
    detach(safeRun([this]() -> QCoro::Task<> { co_await applyProfile(); }, true),
           QStringLiteral("Profile change apply failed"));
    cells().notifier(logsProvider)->setValue(FixedList<Log>(kChangedProfileListCapacity));
    cells().notifier(requestsProvider)->setValue(FixedList<TrackerInfo>(kChangedProfileListCapacity));
}

} // namespace mv
