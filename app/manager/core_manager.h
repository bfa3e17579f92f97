#pragma once
// Reactions to the core and to what its setup depends on: the one listener
// of the core's events (log lines, delay results, connections, loaded
// providers, crashes), a profile change that needs a new setup, and live
// parameters that need a push.
#include "core/core_event_manager.h"
#include "providers/cell_container.h"

namespace mv {

class CoreController;

class CoreManager : public CoreEventListener {
public:
    static constexpr std::chrono::milliseconds kGroupRefreshDelay{5000};

    CoreManager(CoreEventManager &events, CoreController *core,
                CellContainer &cells = *CellContainer::instance());
    ~CoreManager() override;
    CoreManager(const CoreManager &) = delete;
    CoreManager &operator=(const CoreManager &) = delete;

    /// A failure line (level error, or a warning the failure test accepts)
    /// keeps only its classified summary; any other line its sanitised tag.
    /// Only lines of level error reach the in-app log list.
    void onLog(const Log &log) override;
    void onDelay(const Delay &delay) override;
    void onRequest(const TrackerInfo &connection) override;
    void onLoaded(const QString &providerName) override;
    /// A notice unless a restart was expected or the client is in the
    /// background. The connection's end is the controller's
    /// (`AppController`'s crash sequence), not this manager's.
    void onCrash(const CoreCrash &crash) override;

    /// The line as stored: its payload sanitised or summarised.
    static Log sanitizedLog(const Log &log);

private:
    CoreEventManager &m_events;
    CoreController *m_core;
    CellContainer &m_cells;
    Subscription m_needSetup;
    Subscription m_updateParams;
    /// The lists this manager feeds, kept built while nobody shows them: a
    /// hidden window would otherwise rebuild them around every event.
    KeepAliveLink m_requestsHeld;
    KeepAliveLink m_logsHeld;
};

} // namespace mv
