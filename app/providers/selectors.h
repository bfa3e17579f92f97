#pragma once
// Derived state: read-only computed cells over the runtime and configuration
// cells, each yielding exactly what the managers, the tray, the controller and
// the theme react to. Every cell depends only on the parts of its inputs it
// uses (selections), and every result compares by value, so a listener hears
// of a change only when the derived value itself differs.
#include "models/core_params.h"
#include "models/setup_state.h"
#include "models/view_states.h"
#include "models/view_tuples.h"
#include "providers/color_scheme.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"

namespace mv {

/// The profile with `id` in `profiles`, if any.
std::optional<Profile> findProfile(const std::vector<Profile> &profiles, const std::optional<QString> &id);
/// The groups with every current selection blanked (theirs and their members').
/// The runtime parameters for the core from the patch configuration, with the
/// TUN settings as stored.
UpdateParams updateParamsOf(const ClashConfig &config);
/// The seed colour of the colour scheme for `brightness`: the theme's primary
/// colour when set, else the system palette's primary colour, else the
/// system accent colour.
QColor seedColor(const std::optional<qint64> &primaryColor, Brightness brightness,
                 const StateRecords &records);

/// The connection runs (the running time is set).
extern const Cell<bool> isStartProvider;
/// The view width less the side panel.
extern const Cell<double> contentWidthProvider;
/// Where notices are placed: 56, or 84 on a mobile view of a system whose
/// major version is above 10.
extern const Cell<double> overlayTopOffsetProvider;
/// The configuration assembled from the fourteen configuration cells.
extern const Cell<Config> configStateProvider;
extern const Cell<std::optional<Profile>> currentProfileProvider;
extern const ComputedFamily<std::optional<Profile>, QString> profileProvider;
/// The current profile's selections (group name → node name).
extern const Cell<std::map<QString, QString>> selectedMapProvider;
extern const Cell<GroupsState> currentGroupsStateProvider;
extern const Cell<UpdateParams> updateParamsProvider;
extern const Cell<ProxyState> proxyStateProvider;
extern const Cell<TrayState> trayStateProvider;
extern const Cell<TrayTitleState> trayTitleStateProvider;
extern const Cell<DashboardState> dashboardStateProvider;
/// a: the IP-check counter; b: the network-detection card is on the dashboard.
extern const Cell<VM2<qint64, bool>> checkIpProvider;
/// a: the view width; b: the text-scale setting.
extern const Cell<VM2<double, TextScale>> layoutChangeProvider;
extern const ComputedFamily<ColorScheme, Brightness> genColorSchemeProvider;
/// a: the current profile id; b: always empty; c: the patch DNS while it
/// overrides the profile's; d: whether the system DNS is appended.
extern const Cell<VM4<std::optional<QString>, QString, std::optional<Dns>, bool>> needSetupProvider;
extern const ComputedFamily<SetupState, QString> setupStateProvider;
/// a: TUN really on while the connection runs; b: the automatic system DNS switch.
extern const Cell<VM2<bool, bool>> autoSetSystemDnsStateProvider;
/// a: the proxies page is shown; b: the sort counter; c: the sort type.
extern const Cell<VM3<bool, qint64, ProxiesSortType>> needUpdateGroupsProvider;

} // namespace mv
