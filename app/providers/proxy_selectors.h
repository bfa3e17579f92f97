#pragma once
// What the node-selection page and the proxy cards show: the groups as tabs
// and the column count, each group's selected node, the node a group leads to
// through nested groups, the test URL that applies and the node's delay. All
// read-only computed cells; families are keyed by node or group name, so a
// new delay or selection rebuilds only the cards that show it.
#include "models/delay_state.h"
#include "providers/selectors.h"

namespace mv {

/// A node (or group) and the test URL asked for.
struct DelayKey {
    QString proxyName;
    std::optional<QString> testUrl;
    bool operator==(const DelayKey &) const = default;
};
MV_RECORD(DelayKey, proxyName, testUrl)

/// The groups whose members' names contain `query` (case-insensitive), with
/// only those members; all groups unchanged for an empty query.
GroupsState filterGroups(const GroupsState &groups, const QString &query);
/// Columns of the node grid for a content width: at least 2 (before the
/// layout's adjustment); a width that is not a finite number counts as 0.
qint64 proxiesColumns(double contentWidth, ProxiesLayout layout);

extern const ComputedFamily<GroupsState, QString> filterGroupsStateProvider;
extern const Cell<qint64> getProxiesColumnsProvider;
extern const Cell<ProxiesTabState> proxiesTabStateProvider;
/// a: the tab names; b: the current group's name.
extern const Cell<VM2<QStringList, std::optional<QString>>> proxiesTabControllerStateProvider;
/// The URL when given and not empty, else the application's test URL.
extern const ComputedFamily<QString, std::optional<QString>> getRealTestUrlProvider;
extern const ComputedFamily<SelectedProxyState, QString> realSelectedProxyStateProvider;
/// The delay of the node a name leads to, under the test URL that applies.
extern const ComputedFamily<std::optional<int>, DelayKey> getDelayProvider;
/// The selection stored for a group in the current profile.
extern const ComputedFamily<std::optional<QString>, QString> getProxyNameProvider;
/// The member shown as selected in a group; none for a group the core does not report.
extern const ComputedFamily<std::optional<QString>, QString> getSelectedProxyNameProvider;

} // namespace mv
