#pragma once
// Keeps the geo-database auto-update service told whether the core is ready
// (initialised and connected) and whether the user wants the databases kept
// fresh. Re-told on mount, whenever the application comes back to the
// foreground and on every change of what it watches; pauses the service
// when unmounted.
#include "providers/cell_container.h"

#include <QObject>

namespace mv {

class GeoAutoUpdateService;

class GeoUpdateManager : public QObject {
    Q_OBJECT

public:
    explicit GeoUpdateManager(GeoAutoUpdateService &service, CellContainer &cells);
    ~GeoUpdateManager() override;

    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    void syncService();

    GeoAutoUpdateService &m_service;
    CellContainer &m_cells;
    std::vector<Subscription> m_subscriptions;
};

} // namespace mv
