#pragma once
// The events the proxy core pushes without being asked (log lines, delay
// results, connections, loaded providers) and the bridge's own crash event
// (the typed end of the core's connection), queued in the order they were
// sent and handed to the listeners one at a time on a later turn of the event
// loop.
#include "common/service_slot.h"
#include "core/core_ending.h"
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
    virtual void onCrash(const CoreCrash &crash) = 0;
};

class CoreEventManager : public QObject {
    Q_OBJECT
public:
    CoreEventManager();
    ~CoreEventManager() override;

    /// Queues the event and returns at once; it reaches the listeners later.
    /// A crash notes whether a restart was expected when it was sent.
    void sendEvent(CoreEvent event);
    /// Queues the bridge's crash event "socket done" for this end of the core.
    void sendEnding(const CoreEnding &ending);
    /// Appends a listener; adding one twice calls it twice.
    void addListener(CoreEventListener *listener);
    /// Removes one entry of the listener.
    void removeListener(CoreEventListener *listener);

    /// Reports one core log line to the diagnostics when it describes a
    /// failure: every error line, and warning lines that read as a failure.
    static void reportCoreLogEvent(const Log &log, const QStringList &originFrames);

    /// Announces a restart of the core started by the controller; crash
    /// events sent while the returned token is held are expected ones (no
    /// crash report, `CoreCrash::restartExpected` set). The restart keeps the
    /// token until it ends, however it ends.
    [[nodiscard]] RestartExpectation expectRestart() { return RestartExpectation(m_restarts); }
    /// Whether a restart announced through `expectRestart` is running.
    bool restartExpected() const { return *m_restarts > 0; }

    /// Events queued and not yet handed out.
    int queuedCount() const { return int(m_queue.size()); }

private:
    struct Queued {
        CoreEvent event;
        std::optional<CoreEnding> ending;
        bool restartExpected = false;
    };
    void enqueue(Queued queued);
    void drain();
    void handle(const Queued &queued);

    std::deque<Queued> m_queue;
    bool m_drainScheduled = false;
    std::vector<CoreEventListener *> m_listeners;
    /// Restarts announced and not yet ended.
    std::shared_ptr<int> m_restarts = std::make_shared<int>(0);
};

/// The application context's manager.
CoreEventManager &coreEventManager();
MV_SERVICE_SLOT(CoreEventManager);

} // namespace mv
