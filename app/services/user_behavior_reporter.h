#pragma once
// The behaviour-reporting hooks of the account session. This client collects
// and sends nothing: the session-ready hook has no effect, and the sign-out
// hook only clears the (always empty) queue and removes the two preference
// keys an earlier version may have left.
#include "common/clock.h"
#include "common/service_slot.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <set>
#include <vector>

namespace mv {

class PreferencesStore;

class UserBehaviorReporter {
public:
    static inline const QString kQueueKey = QStringLiteral("user_behavior_queue_v1");
    static inline const QString kDeviceSnapshotKey = QStringLiteral("user_behavior_device_snapshot_sent_v1");

    /// A signed-in session became usable. Reporting is switched off: nothing
    /// is collected, no timer starts, nothing is sent.
    QCoro::Task<> onAuthenticatedSessionReady();
    /// The stored sign-in was cleared: stops the timers, forgets the queue and
    /// removes the reporter's preference keys. Never fails.
    QCoro::Task<> onLoggedOut();

    /// Whether reporting is switched on (never, in this client).
    bool enabled() const { return false; }
    std::size_t queuedEvents() const { return m_queue.size(); }

private:
    void stopTimers();
    void stopCollectionTimers();

    std::vector<QString> m_queue;
    std::set<QString> m_sentKeys;
    TimerHandle m_uploadTimer;
    TimerHandle m_snapshotTimer;
    TimerHandle m_activityTimer;
};
/// The application context's instance.
UserBehaviorReporter &userBehaviorReporter();
MV_SERVICE_SLOT(UserBehaviorReporter);

} // namespace mv
