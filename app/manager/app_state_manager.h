#pragma once
// Reactions to the application's state: the lifecycle (rendering and the
// public-IP check on return to the foreground), the IP-check counter, saving
// the configuration, reloading the groups, and the system DNS fallback while
// a TUN connection runs.
#include "providers/cell_container.h"

#include <QObject>

namespace mv {

class Render;

class AppStateManager : public QObject {
    Q_OBJECT

public:
    explicit AppStateManager(Render *render = nullptr, CellContainer &cells = *CellContainer::instance());

    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    Render *m_render;
    TimerHandle m_checkAfterFrame;
    std::vector<Subscription> m_subscriptions;
};

} // namespace mv
