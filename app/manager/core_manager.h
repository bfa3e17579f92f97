#pragma once
// Reactions to the core and to what its setup depends on: the one listener
// of the core's events (log lines, delay results, connections, loaded
// providers, crashes), a profile change that needs a new setup, and live
// parameters that need a push.
#include "common/lifetime.h"
#include "core/core_event_manager.h"
#include "providers/cell_container.h"

namespace mv {

class CoreController;
class DesktopActions;
class Debouncer;
class GlobalState;

class CoreManager : public CoreEventListener {
public:
    static constexpr std::chrono::milliseconds kGroupRefreshDelay{5000};

    struct Services {
        CoreEventManager &events;
        /// None in tests that feed the events by hand.
        CoreController *core = nullptr;
        CellContainer &cells;
        DesktopActions &actions;
        Debouncer &debouncer;
        /// Where the crash notice goes and whether a restart was expected.
        GlobalState *state = nullptr;
    };

    explicit CoreManager(Services services);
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
    /// Asks for the groups again once the core has been quiet a while.
    void refreshGroupsLater(FunctionTag tag);

    CoreEventManager &m_events;
    CoreController *m_core;
    CellContainer &m_cells;
    DesktopActions &m_actions;
    Debouncer &m_debouncer;
    GlobalState *m_state;
    /// Lets a provider look-up that outlives this manager end quietly.
    Lifetime m_life;
    Subscription m_needSetup;
    Subscription m_updateParams;
    /// The lists this manager feeds, kept built while nobody shows them: a
    /// hidden window would otherwise rebuild them around every event.
    KeepAliveLink m_requestsHeld;
    KeepAliveLink m_logsHeld;
};

} // namespace mv
