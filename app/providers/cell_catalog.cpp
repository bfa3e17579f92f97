/*
 * Hands the descriptors of the state cells to the registry in one pass, grouped by role. Single
 * cells go through addCell and families through addFamily, so each call has to match how the cell
 * was declared. A descriptor is only a handle: the live cell comes into being when a CellContainer
 * is first asked for it.
 */
#include "providers/cell_catalog.h"

#include "providers/cell_registry.h"
#include "providers/proxy_selectors.h"

namespace mv {

// The list is kept by hand. A new cell that QML has to find by its name needs its own line here,
// in the form that fits its declaration.
void registerStateCells() {
    // Runtime state.
    CellRegistry::addCell(realTunEnableProvider);
    CellRegistry::addCell(logsProvider);
    CellRegistry::addCell(requestsProvider);
    CellRegistry::addCell(providersProvider);
    CellRegistry::addCell(systemBrightnessProvider);
    CellRegistry::addCell(trafficsProvider);
    CellRegistry::addCell(totalTrafficProvider);
    CellRegistry::addCell(localIpProvider);
    CellRegistry::addCell(runTimeProvider);
    CellRegistry::addCell(viewSizeProvider);
    CellRegistry::addCell(sideWidthProvider);
    CellRegistry::addCell(initProvider);
    CellRegistry::addCell(currentPageLabelProvider);
    CellRegistry::addCell(sortNumProvider);
    CellRegistry::addCell(checkIpNumProvider);
    CellRegistry::addCell(backBlockProvider);
    CellRegistry::addCell(loadingProvider);
    CellRegistry::addCell(versionProvider);
    CellRegistry::addCell(groupsProvider);
    CellRegistry::addCell(delayDataSourceProvider);
    CellRegistry::addCell(coreStatusProvider);
    // A family is one declaration with many members, told apart by their argument: equal arguments
    // denote the same live cell, different ones separate cells. The name alone therefore does not
    // pick out a member.
    CellRegistry::addFamily(queryProvider);
    CellRegistry::addFamily(selectedItemsProvider);
    CellRegistry::addCell(viewWidthProvider);
    CellRegistry::addCell(viewModeProvider);
    CellRegistry::addCell(isMobileViewProvider);
    // Configuration.
    CellRegistry::addCell(appSettingProvider);
    CellRegistry::addCell(windowSettingProvider);
    CellRegistry::addCell(vpnSettingProvider);
    CellRegistry::addCell(networkSettingProvider);
    CellRegistry::addCell(themeSettingProvider);
    CellRegistry::addCell(profilesProvider);
    CellRegistry::addCell(currentProfileIdProvider);
    CellRegistry::addCell(overrideDnsProvider);
    CellRegistry::addCell(hotKeyActionsProvider);
    CellRegistry::addCell(proxiesStyleSettingProvider);
    CellRegistry::addCell(scriptsProvider);
    CellRegistry::addCell(rulesProvider);
    CellRegistry::addCell(patchClashConfigProvider);
    // Derived state.
    CellRegistry::addCell(isStartProvider);
    CellRegistry::addCell(contentWidthProvider);
    CellRegistry::addCell(overlayTopOffsetProvider);
    CellRegistry::addCell(currentProfileProvider);
    // One member per argument, unlike currentProfileProvider above, which is a single cell.
    CellRegistry::addFamily(profileProvider);
    CellRegistry::addCell(selectedMapProvider);
    CellRegistry::addCell(currentGroupsStateProvider);
    CellRegistry::addCell(proxyStateProvider);
    CellRegistry::addCell(trayStateProvider);
    CellRegistry::addCell(trayTitleStateProvider);
    CellRegistry::addCell(dashboardStateProvider);
    CellRegistry::addCell(checkIpProvider);
    CellRegistry::addCell(layoutChangeProvider);
    CellRegistry::addFamily(genColorSchemeProvider);
    CellRegistry::addCell(autoSetSystemDnsStateProvider);
    CellRegistry::addCell(needUpdateGroupsProvider);
    // Proxy views.
    CellRegistry::addFamily(filterGroupsStateProvider);
    CellRegistry::addCell(getProxiesColumnsProvider);
    CellRegistry::addCell(proxiesTabStateProvider);
    CellRegistry::addCell(proxiesTabControllerStateProvider);
    // The remaining entries are all families, so each needs an argument before it denotes a cell.
    CellRegistry::addFamily(getRealTestUrlProvider);
    CellRegistry::addFamily(realSelectedProxyStateProvider);
    CellRegistry::addFamily(getDelayProvider);
    CellRegistry::addFamily(getProxyNameProvider);
    CellRegistry::addFamily(getSelectedProxyNameProvider);
}

} // namespace mv
