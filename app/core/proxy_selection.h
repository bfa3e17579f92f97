#pragma once
// Planning over the proxy groups the core reports, without state and without
// touching the core: which member of GLOBAL can be used safely, the order of
// each group's members, which node a group really resolves to, and how a
// chosen node is switched on as a reversible series of switch steps.
#include "common/ordered_map.h"
#include "enum/enum.h"
#include "models/delay_state.h"
#include "models/group.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace mv {

/// Group name → name of the member recorded as selected in it.
using SelectedMap = std::map<QString, QString>;

/// Measured delays first (lower first), then 0, then failed ones.
inline int compareDelayState(const DelayState &a, const DelayState &b) {
    return a.compareTo(b);
}

struct ProxySelectionCandidate {
    /// "GLOBAL", or a selector that is a member of GLOBAL.
    QString groupName;
    Proxy proxy;
    bool operator==(const ProxySelectionCandidate &) const = default;
};

struct ProxySelectionStep {
    QString groupName;
    QString proxyName;
    /// The group's member before the switch, trimmed: where a rollback goes.
    QString previousProxyName;
    bool operator==(const ProxySelectionStep &) const = default;
};

struct ProxySelectionPlan {
    QString groupName;
    QString proxyName;
    /// What GLOBAL must select: the node itself, or the picked group.
    QString globalProxyName;
    /// The picked group is a selector other than GLOBAL and switches too.
    bool updatesGroupSelection = false;
    /// In execution order: the picked group's step first, then GLOBAL's.
    std::vector<ProxySelectionStep> steps;
    /// What to record in the profile's selected map, in this order.
    OrderedMap<QString> selections;
    bool operator==(const ProxySelectionPlan &) const = default;
};

inline const QString kGlobalGroupName = QStringLiteral("GLOBAL");

// --- Safety -------------------------------------------------------------------

/// "", DIRECT, REJECT, REJECT-DROP, PASS or COMPATIBLE, blanks and case aside.
bool isUnsafeProxyLeaf(const QString &name);
/// A group kind's name, blanks and case aside.
bool isProxyGroupTypeText(const QString &type);
/// Neither a proxy server type nor a group kind.
bool isUnsafeProxyType(const QString &type);
/// A server node that automatic connection may pick.
bool isAutoConnectLeaf(const Proxy &proxy);
const Proxy *getGroupMember(const Group &group, const QString &name);
/// Whether `member` leads to a real server through every group on the way,
/// never to DIRECT or a blocking outbound, and without a cycle.
bool isSafeProxyReference(const Proxy &member, const std::vector<Group> &groups, std::set<QString> visited);
bool isSafeGlobalMember(const Group &global, const QString &memberName, const std::vector<Group> &groups);
std::optional<QString> findSafeGlobalProxySelection(const std::vector<Group> &groups,
                                                    const SelectedMap &selected,
                                                    const DelayMap &delayMap = {});
bool hasSafeGlobalProxySelection(const std::vector<Group> &groups, const SelectedMap &selected);

// --- Ordering and resolution --------------------------------------------------

std::vector<Group> computeSort(const QString &testUrl, const DelayMap &delayMap,
                               const std::vector<Group> &groups, const SelectedMap &selected,
                               ProxiesSortType sortType);
/// Follows the selections from `name` down to a node. A chain of selections
/// that comes back to a group it passed stops there.
SelectedProxyState computeRealSelectedProxyState(const QString &name, const std::vector<Group> &groups,
                                                 const SelectedMap &selected);
/// computeRealSelectedProxyState for each of `names`, over one index of the groups.
std::vector<SelectedProxyState> computeRealSelectedProxyStates(const std::vector<QString> &names,
                                                               const std::vector<Group> &groups,
                                                               const SelectedMap &selected);
DelayState computeProxyDelayState(const DelayMap &delayMap, const std::vector<Group> &groups,
                                  const QString &name, const SelectedMap &selected,
                                  const QString &defaultTestUrl);

// --- Node selection -------------------------------------------------------------

std::vector<ProxySelectionCandidate> buildProxySelectionCandidates(const std::vector<Group> &groups);
/// The one candidate of that node name; nothing when none or several.
std::optional<ProxySelectionCandidate>
findProxySelectionCandidate(const std::vector<ProxySelectionCandidate> &candidates, const QString &nodeName);
std::optional<ProxySelectionPlan> buildProxySelectionPlan(const std::vector<Group> &groups,
                                                          const QString &nodeName, const QString &groupName);
/// Carrying a plan out in the core: `executeProxySelectionPlan` and
/// `rollbackProxySelectionPlan` (core/proxy_switch.h).
bool isProxySelectionPlanApplied(const ProxySelectionPlan &plan, const std::vector<Group> &freshGroups);
bool isProxySelectionPlanRolledBack(const ProxySelectionPlan &plan, const std::vector<Group> &freshGroups);

} // namespace mv
