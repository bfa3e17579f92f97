#pragma once
// Reactions to the application's state: the lifecycle (rendering and the
// public-IP check on return to the foreground), the IP-check counter, saving
// the configuration, reloading the groups, and the system DNS fallback while
// a TUN connection runs.
#include "providers/cell_container.h"

#include <QObject>

namespace mv {

class DesktopActions;
class DetectionState;
class MacOS;
class Render;

class AppStateManager : public QObject {
    Q_OBJECT

public:
    /// `dns`: the system DNS changer, where the platform has one.
    AppStateManager(Render *render, CellContainer &cells, DesktopActions &actions, DetectionState &detection,
                    MacOS *dns);

    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    Render *m_render;
    DetectionState &m_detection;
    TimerHandle m_checkAfterFrame;
    std::vector<Subscription> m_subscriptions;
};

} // namespace mv
