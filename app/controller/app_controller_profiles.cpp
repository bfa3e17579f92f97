// The parts of the profile set the start-up sequence and the mode switch use.
#include "controller/app_controller.h"

#include "common/common_print.h"
#include "providers/config_cells.h"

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

QCoro::Task<> AppController::_promotePendingProfileUpdates(GateOwner) {
    // Staged subscription updates are promoted by the profile update
    // transaction; without one there is nothing staged to promote.
    co_return;
}

} // namespace mv
