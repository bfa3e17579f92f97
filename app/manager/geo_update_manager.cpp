/*
 * Funnels the application's return to the foreground and changes of three watched cells into
 * syncService(), which reads the current values and configures the update service. Because the
 * values are read anew each time, it does not matter which event came first or triggered the call.
 */
#include "manager/geo_update_manager.h"

#include "platform/detached.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "services/geo_auto_update_service.h"

#include <QGuiApplication>

namespace mv {

GeoUpdateManager::GeoUpdateManager(GeoAutoUpdateService &service, CellContainer &cells)
    : m_service(service), m_cells(cells) {
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                &GeoUpdateManager::onApplicationStateChanged);
    // The setting is delivered at once, which tells the service at mount.
    m_subscriptions.push_back(cells.listen<AppSettingProps>(
        appSettingProvider,
        [this](const AppSettingProps *previous, const AppSettingProps &next) {
            // Only this one field counts; changes to other application settings do not configure
            // the service again.
            if (previous && previous->geoAutoUpdate == next.geoAutoUpdate) return;
            syncService();
        },
        true));
    m_subscriptions.push_back(
        cells.listen<bool>(initProvider, [this](const bool *previous, const bool &next) {
            if (previous && *previous == next) return;
            syncService();
        }));
    m_subscriptions.push_back(cells.listen<CoreStatus>(
        coreStatusProvider, [this](const CoreStatus *previous, const CoreStatus &next) {
            if (previous && *previous == next) return;
            syncService();
        }));
}

GeoUpdateManager::~GeoUpdateManager() {
    // Subscriptions go first, so no cell change can configure the service again after the pause.
    // The service must still exist at this point.
    m_subscriptions.clear();
    m_service.pause();
}

void GeoUpdateManager::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) syncService();
}

void GeoUpdateManager::syncService() {
    // Both conditions are needed: a connected core before initialisation has finished still counts
    // as not ready.
    const bool coreReady =
        m_cells.read(initProvider) && m_cells.read(coreStatusProvider) == CoreStatus::connected;
    const bool autoUpdate = m_cells.read(appSettingProvider).geoAutoUpdate;
    // A VPN of the system's own is never reported as connected here.
    detach(m_service.configure(coreReady, autoUpdate, false), QStringLiteral("Geo auto update check failed"));
}

} // namespace mv
