/*
 * Keeps the sign-out cleanup in a fixed order: the timers are cancelled first, then the state in
 * memory is emptied, and the stored keys go last. The session-ready hook ends at once.
 */
#include "services/user_behavior_reporter.h"

#include "common/app_exception.h"
#include "platform/preferences.h"

namespace mv {

MV_DEFINE_SERVICE_SLOT(UserBehaviorReporter)

UserBehaviorReporter &userBehaviorReporter() {
    return serviceSlot<UserBehaviorReporter>().require("UserBehaviorReporter");
}

QCoro::Task<> UserBehaviorReporter::onAuthenticatedSessionReady() {
    if (!enabled()) co_return;
}

QCoro::Task<> UserBehaviorReporter::onLoggedOut() {
    stopTimers();
    m_sentKeys.clear();
    m_queue.clear();
    try {
        PreferencesStore *store = preferences().store();
        // Without a store the hook simply ends here; the timers and the memory are already
        // cleared.
        if (!store) co_return;
        store->remove(kQueueKey);
        store->remove(kDeviceSnapshotKey);
    } catch (...) {
        // Best effort: a store that cannot be written keeps keys nothing reads.
    }
    co_return;
}

void UserBehaviorReporter::stopTimers() {
    m_uploadTimer.cancel();
    stopCollectionTimers();
}

void UserBehaviorReporter::stopCollectionTimers() {
    m_snapshotTimer.cancel();
    m_activityTimer.cancel();
}

} // namespace mv
