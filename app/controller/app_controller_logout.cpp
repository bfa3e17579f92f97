// Profiles at sign-out: the account's profiles are detached at once, so that
// nothing can connect with them, and their files are removed later, once the
// connection is confirmed stopped.
#include "controller/app_controller.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "providers/config_cells.h"

namespace mv {

std::vector<QString> AppController::detachProfilesForLogout() {
    invalidateProfileUpdateRequests();
    std::vector<QString> ids;
    for (const Profile &profile : m_state.config().profiles)
        ids.push_back(profile.id);
    cells().notifier(profilesProvider)->setValue(std::vector<Profile>{});
    cells().notifier(currentProfileIdProvider)->setValue(std::nullopt);
    m_state.lastSetupState.reset();
    return ids;
}

QCoro::Task<> AppController::cleanupDetachedProfilesAfterLogout(std::vector<QString> profileIds) {
    // A connection that ran must be confirmed stopped by the core before its
    // profile files go: a core still proxying keeps using them.
    const bool wasRunning = m_state.isStart();
    const auto life = m_life.watch();
    auto stopping = updateStatus(false);
    co_await std::move(stopping);
    if (life.gone()) co_return;
    if (m_state.isStart() || (wasRunning && !m_lastStopConfirmed))
        throw StateError(QStringLiteral("VPN stop was not confirmed"));

    std::exception_ptr error;
    try {
        auto gated = m_gate.run(GateOwner::outside(), [this, profileIds](GateOwner) -> QCoro::Task<> {
            const auto life = m_life.watch();
            for (const QString &id : profileIds) {
                if (isProfileListed(id)) continue; // signed in again and brought back
                std::exception_ptr failure;
                try {
                    auto clearing = m_state.coreSetup().clearEffect(id);
                    co_await std::move(clearing);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (life.gone()) co_return;
                if (failure)
                    commonPrint().logError(QStringLiteral("Clean detached profile after logout failed"),
                                           failure);
            }
        });
        co_await std::move(gated);
    } catch (...) {
        error = std::current_exception();
    }
    if (error && !life.gone())
        commonPrint().logError(QStringLiteral("Queue detached profile cleanup failed"), error);
}

} // namespace mv
