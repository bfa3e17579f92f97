#pragma once
// The events the proxy core pushes without being asked (log lines, delay
// results, connections, loaded providers) and the bridge's own crash event,
// queued in the order they were sent and handed to the listeners one at a
// time on a later turn of the event loop.
#include "common/service_slot.h"
#include "models/core_log.h"
#include "models/core_message.h"
#include "models/core_provider.h"
#include "models/tracker_info.h"

#include <QObject>
#include <QStringList>

#include <deque>
#include <vector>

namespace mv {

class CoreEventListener {
public:
    virtual ~CoreEventListener() = default;
    virtual void onLog(const Log &log) = 0;
    virtual void onDelay(const Delay &delay) = 0;
    virtual void onRequest(const TrackerInfo &connection) = 0;
    virtual void onLoaded(const QString &providerName) = 0;
    virtual void onCrash(const QString &message) = 0;
};

class CoreEventManager : public QObject {
    Q_OBJECT
public:
    CoreEventManager();
    ~CoreEventManager() override;

    /// Queues the event and returns at once; it reaches the listeners later.
    void sendEvent(CoreEvent event);
    /// Appends a listener; adding one twice calls it twice.
    void addListener(CoreEventListener *listener);
    /// Removes one entry of the listener.
    void removeListener(CoreEventListener *listener);

    /// Reports one core log line to the diagnostics when it describes a
    /// failure: every error line, and warning lines that read as a failure.
    static void reportCoreLogEvent(const Log &log, const QStringList &originFrames);

    /// The flag that marks a restart the controller started itself; it
    /// silences exactly one crash event. The global state attaches its own
    /// flag here; until then the manager keeps one.
    void attachRestartExpectedFlag(bool *flag);
    bool restartExpected() const { return *m_restartExpected; }
    void setRestartExpected(bool expected) { *m_restartExpected = expected; }

    /// Events queued and not yet handed out.
    int queuedCount() const { return int(m_queue.size()); }

private:
    void drain();
    void handle(const CoreEvent &event);

    std::deque<CoreEvent> m_queue;
    bool m_drainScheduled = false;
    std::vector<CoreEventListener *> m_listeners;
    bool m_ownRestartFlag = false;
    bool *m_restartExpected = &m_ownRestartFlag;
};

/// The application context's manager.
CoreEventManager &coreEventManager();
MV_SERVICE_SLOT(CoreEventManager);

} // namespace mv
