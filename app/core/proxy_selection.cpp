/*
 * Answers questions about proxy groups from snapshots the caller passes in: which GLOBAL member
 * leads to a real server, how members sort, where a chain of selections ends, and which switches
 * select a node. The functions that follow names put a GroupIndex over the groups and walk it with
 * isSafeReference or resolve; no result is kept between calls. Choosing a node runs from
 * buildProxySelectionCandidates through findProxySelectionCandidate to buildProxySelectionPlan.
 * Once the steps are carried out or undone, isProxySelectionPlanApplied or
 * isProxySelectionPlanRolledBack compares the plan with freshly read groups.
 */
#include "core/proxy_selection.h"

#include "common/extensions.h"

#include <QHash>

#include <algorithm>

namespace mv {

namespace {

/// Groups by name (the first of a name wins), built once per question.
class GroupIndex {
public:
    // Stores pointers into `groups`, so the vector must outlive the index and must not be changed
    // while it is in use.
    explicit GroupIndex(const std::vector<Group> &groups) {
        m_byName.reserve(qsizetype(groups.size()));
        for (const auto &g : groups)
            if (!m_byName.contains(g.name)) m_byName.insert(g.name, &g);
    }
    const Group *find(const QString &name) const { return m_byName.value(name, nullptr); }

private:
    QHash<QString, const Group *> m_byName;
};

QString nowOf(const Group &g) {
    return g.now.value_or(QString());
}

// An empty string means nothing is recorded for the group; callers treat it like an empty
// selection.
QString selectedFor(const SelectedMap &selected, const QString &group) {
    const auto it = selected.find(group);
    return it == selected.end() ? QString() : it->second;
}

// Gives nullptr when GLOBAL is missing and also when it is not a selector, since the callers plan
// or judge a manual choice in it.
const Group *globalSelector(const GroupIndex &index) {
    const Group *global = index.find(kGlobalGroupName);
    return global && global->type == GroupType::Selector ? global : nullptr;
}

// Walks down from `member` and answers true only if the walk ends at servers. `visited` is passed
// by value, so it holds the groups on the current path only: two groups that share a third one are
// not taken for a cycle.
bool isSafeReference(const Proxy &member, const GroupIndex &index, std::set<QString> visited) {
    if (isUnsafeProxyLeaf(member.name) || isUnsafeProxyType(member.type)) return false;
    const Group *group = index.find(member.name);
    // No such group: a server type ends the walk well, while a group type means a group that is
    // absent from the list, which cannot be followed.
    if (!group) return !isProxyGroupTypeText(member.type);
    if (visited.contains(group->name)) return false; // a cycle never leads to a node
    visited.insert(group->name);
    if (group->type == GroupType::Selector) {
        // A selector is judged by its current member alone; unsafe members that are not selected
        // do not count against it.
        const QString now = nowOf(*group).trimmed();
        if (now.isEmpty()) return false;
        const Proxy *current = getGroupMember(*group, now);
        return current && isSafeReference(*current, index, visited);
    }
    // all_of is true for an empty range, so a group without members has to be refused first. In
    // groups other than selectors one unsafe member is enough to refuse the whole group.
    if (group->all.empty()) return false;
    return std::all_of(group->all.begin(), group->all.end(),
                       [&](const Proxy &p) { return isSafeReference(p, index, visited); });
}

// Steps from group to selected member until the name is no group, nothing is selected or a group
// comes round again. With G selecting H and H selecting n1, the result is n1 with H's test URL.
SelectedProxyState resolve(const QString &name, const GroupIndex &index, const SelectedMap &selected) {
    SelectedProxyState state{name, false, std::nullopt};
    std::set<QString> passed;
    while (true) {
        if (state.proxyName.isEmpty()) return state;
        state.group = true;
        const Group *group = index.find(state.proxyName);
        if (!group) return state;
        // Selections that name each other (a stale selected map) end here.
        if (!passed.insert(group->name).second) return state;
        const QString next = getCurrentSelectedName(*group, selectedFor(selected, group->name));
        if (next.isEmpty()) return state;
        state.proxyName = next;
        // Overwritten at each step, even by an absent URL, so the result carries the URL of the
        // last group stepped through and not of an outer one.
        state.testUrl = group->testUrl;
    }
}

DelayState delayState(const DelayMap &delayMap, const GroupIndex &index, const QString &name,
                      const SelectedMap &selected, const QString &defaultTestUrl) {
    const SelectedProxyState s = resolve(name, index, selected);
    // The URL decides which delay table is read, so the same node can have different delays in
    // different groups.
    const QString url = s.testUrl && !s.testUrl->isEmpty() ? *s.testUrl : defaultTestUrl;
    // A URL without a table, a name missing from it and an empty value all read as 0, which
    // compareDelayState places between measured and failed delays.
    int delay = 0;
    if (const auto byUrl = delayMap.find(url); byUrl != delayMap.end()) {
        if (const auto d = byUrl->second.find(s.proxyName); d != byUrl->second.end())
            delay = d->second.value_or(0);
    }
    return DelayState{delay, s.group};
}

} // namespace

bool isUnsafeProxyLeaf(const QString &name) {
    static const QStringList unsafe = {QString(),
                                       QStringLiteral("DIRECT"),
                                       QStringLiteral("REJECT"),
                                       QStringLiteral("REJECT-DROP"),
                                       QStringLiteral("PASS"),
                                       QStringLiteral("COMPATIBLE")};
    // An empty QString equals a null one, so a name of blanks alone matches the first item; "
    // direct " matches DIRECT.
    return unsafe.contains(name.trimmed().toUpper());
}

bool isProxyGroupTypeText(const QString &type) {
    const QString t = type.trimmed().toUpper();
    for (const GroupType g : enumValues<GroupType>())
        if (t == enumWireText(g).toUpper()) return true;
    return false;
}

bool isUnsafeProxyType(const QString &type) {
    // An unknown type counts as unsafe, because it is found in neither list.
    return !isProxyServerType(type) && !isProxyGroupTypeText(type);
}

bool isAutoConnectLeaf(const Proxy &proxy) {
    return !isUnsafeProxyLeaf(proxy.name) && isProxyServerType(proxy.type);
}

// Matches the exact name and returns the first hit. The pointer goes into `group.all` and is lost
// when that list changes.
const Proxy *getGroupMember(const Group &group, const QString &name) {
    for (const auto &p : group.all)
        if (p.name == name) return &p;
    return nullptr;
}

bool isSafeProxyReference(const Proxy &member, const std::vector<Group> &groups, std::set<QString> visited) {
    return isSafeReference(member, GroupIndex(groups), std::move(visited));
}

bool isSafeGlobalMember(const Group &global, const QString &memberName, const std::vector<Group> &groups) {
    const Proxy *member = getGroupMember(global, memberName);
    // GLOBAL starts out as visited, so a member whose path leads back to GLOBAL is refused as a
    // cycle.
    return member && isSafeReference(*member, GroupIndex(groups), {global.name});
}

std::optional<QString> findSafeGlobalProxySelection(const std::vector<Group> &groups,
                                                    const SelectedMap &selected, const DelayMap &delayMap) {
    const GroupIndex index(groups);
    const Group *global = globalSelector(index);
    if (!global || global->all.empty()) return std::nullopt;

    // The order of `sequence` is the order of preference: the recorded GLOBAL choice, the one the
    // core reports, members recorded in other groups, names with a positive delay, then GLOBAL's
    // members as listed. Names that are not in GLOBAL are passed over below.
    QStringList sequence{selectedFor(selected, kGlobalGroupName), nowOf(*global)};
    for (const auto &[group, member] : selected)
        sequence << member;
    // Measured names come in the order of the delay map, not fastest first.
    for (const auto &[url, delays] : delayMap)
        for (const auto &[name, delay] : delays)
            if (delay.value_or(0) > 0) sequence << name;
    for (const auto &p : global->all)
        sequence << p.name;

    std::set<QString> seen;
    for (const QString &name : sequence) {
        // Names often occur in several of the sources; a repeated one has already been refused, so
        // the walk is not made twice.
        if (!seen.insert(name).second) continue;
        const Proxy *member = getGroupMember(*global, name);
        if (member && isSafeReference(*member, index, {global->name})) return name;
    }
    return std::nullopt;
}

// Judges the recorded choice alone. What the core currently reports for GLOBAL is not used as a
// substitute.
bool hasSafeGlobalProxySelection(const std::vector<Group> &groups, const SelectedMap &selected) {
    const auto entry = selected.find(kGlobalGroupName);
    if (entry == selected.end()) return false;
    const GroupIndex index(groups);
    const Group *global = globalSelector(index);
    if (!global) return false;
    const Proxy *member = getGroupMember(*global, entry->second);
    return member && isSafeReference(*member, index, {global->name});
}

std::vector<Group> computeSort(const QString &testUrl, const DelayMap &delayMap,
                               const std::vector<Group> &groups, const SelectedMap &selected,
                               ProxiesSortType sortType) {
    std::vector<Group> sorted = groups;
    if (sortType == ProxiesSortType::none) return sorted;
    // The index must point into `groups`, not `sorted`, whose members are moved about below while
    // delayState still looks groups up.
    const GroupIndex index(groups);
    for (Group &g : sorted) {
        if (sortType == ProxiesSortType::name) {
            // Plain QString comparison by character code, so "Z" comes before "a"; stable sorting
            // keeps equal names in the core's order.
            std::stable_sort(g.all.begin(), g.all.end(),
                             [](const Proxy &a, const Proxy &b) { return a.name < b.name; });
            continue;
        }
        const QString url = g.testUrl && !g.testUrl->isEmpty() ? *g.testUrl : testUrl;
        // Keys are computed once per member before sorting, as each one needs a walk through the
        // selections that would otherwise be repeated in every comparison.
        std::vector<std::pair<DelayState, Proxy>> keyed;
        keyed.reserve(g.all.size());
        for (auto &p : g.all)
            keyed.emplace_back(delayState(delayMap, index, p.name, selected, url), std::move(p));
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
            return compareDelayState(a.first, b.first) < 0;
        });
        for (std::size_t i = 0; i < keyed.size(); ++i)
            g.all[i] = std::move(keyed[i].second);
    }
    return sorted;
}

SelectedProxyState computeRealSelectedProxyState(const QString &name, const std::vector<Group> &groups,
                                                 const SelectedMap &selected) {
    return resolve(name, GroupIndex(groups), selected);
}

std::vector<SelectedProxyState> computeRealSelectedProxyStates(const std::vector<QString> &names,
                                                               const std::vector<Group> &groups,
                                                               const SelectedMap &selected) {
    const GroupIndex index(groups);
    std::vector<SelectedProxyState> out;
    out.reserve(names.size());
    for (const QString &name : names)
        out.push_back(resolve(name, index, selected));
    return out;
}

DelayState computeProxyDelayState(const DelayMap &delayMap, const std::vector<Group> &groups,
                                  const QString &name, const SelectedMap &selected,
                                  const QString &defaultTestUrl) {
    return delayState(delayMap, GroupIndex(groups), name, selected, defaultTestUrl);
}

std::vector<ProxySelectionCandidate> buildProxySelectionCandidates(const std::vector<Group> &groups) {
    std::vector<ProxySelectionCandidate> out;
    const GroupIndex index(groups);
    const Group *global = globalSelector(index);
    if (!global) return out;

    std::set<QString> seen;
    for (const auto &p : global->all)
        if (isAutoConnectLeaf(p) && seen.insert(p.name).second) out.push_back({kGlobalGroupName, p});
    if (!out.empty()) return out;

    // No server sits in GLOBAL itself: take the servers of its selectors,
    // but only those that exactly one selector holds.
    std::vector<ProxySelectionCandidate> all;
    // A set of group names, so a node listed twice in one selector still has one holder. Counting
    // needs all selectors read first, hence the second loop: S1 with a, b and S2 with b, c gives a
    // from S1 and c from S2, but not b.
    QHash<QString, std::set<QString>> holders;
    for (const auto &member : global->all) {
        const Group *inner = index.find(member.name);
        if (!inner || inner->type != GroupType::Selector) continue;
        for (const auto &p : inner->all) {
            if (!isAutoConnectLeaf(p)) continue;
            all.push_back({inner->name, p});
            holders[p.name].insert(inner->name);
        }
    }
    for (auto &c : all)
        if (holders.value(c.proxy.name).size() == 1 && seen.insert(c.proxy.name).second)
            out.push_back(std::move(c));
    return out;
}

std::optional<ProxySelectionCandidate>
findProxySelectionCandidate(const std::vector<ProxySelectionCandidate> &candidates, const QString &nodeName) {
    const ProxySelectionCandidate *found = nullptr;
    for (const auto &c : candidates) {
        if (c.proxy.name != nodeName) continue;
        // A second match makes the choice ambiguous, and nothing is returned rather than the first
        // one.
        if (found) return std::nullopt;
        found = &c;
    }
    return found ? std::optional(*found) : std::nullopt;
}

// Example: GLOBAL holds S and T and is on T, S holds a and b and is on b. Picking a in S gives the
// steps S from b to a, then GLOBAL from T to S, and records S as a and GLOBAL as S.
std::optional<ProxySelectionPlan> buildProxySelectionPlan(const std::vector<Group> &groups,
                                                          const QString &nodeName, const QString &groupName) {
    const QString node = nodeName.trimmed();
    if (isUnsafeProxyLeaf(node)) return std::nullopt;
    const GroupIndex index(groups);
    const Group *global = globalSelector(index);
    const Group *picked = index.find(groupName);
    if (!global || !picked) return std::nullopt;
    const Proxy *member = getGroupMember(*picked, node);
    if (!member || !isAutoConnectLeaf(*member)) return std::nullopt;

    // GLOBAL can reach the node directly or through the picked group. The second way needs a
    // selector, since only there can the node be chosen; in another kind of group the node must be
    // a member of GLOBAL itself.
    const bool isGlobal = groupName == kGlobalGroupName;
    const bool pickedIsSelector = picked->type == GroupType::Selector;
    const bool direct = getGroupMember(*global, node) != nullptr;
    const bool throughGroup = !isGlobal && pickedIsSelector && getGroupMember(*global, groupName) != nullptr;
    if (!direct && !throughGroup) return std::nullopt;

    ProxySelectionPlan plan;
    plan.groupName = groupName;
    plan.proxyName = node;
    // The direct way wins when both exist. A picked selector is still switched to the node then.
    plan.globalProxyName = direct ? node : groupName;
    plan.updatesGroupSelection = !isGlobal && pickedIsSelector;

    if (plan.updatesGroupSelection && nowOf(*picked) != node) {
        const QString previous = nowOf(*picked).trimmed();
        // A step without a valid previous member could not be undone, so the whole plan is
        // refused. The test is made only for groups that really have to switch.
        if (previous.isEmpty() || !getGroupMember(*picked, previous)) return std::nullopt;
        plan.steps.push_back({groupName, node, previous});
    }
    // Comes after the group's step so that GLOBAL, when it turns to the group, already finds the
    // node selected there.
    if (nowOf(*global) != plan.globalProxyName) {
        const QString previous = nowOf(*global).trimmed();
        if (previous.isEmpty() || !getGroupMember(*global, previous)) return std::nullopt;
        plan.steps.push_back({kGlobalGroupName, plan.globalProxyName, previous});
    }
    // Recorded even when no step is needed, so a plan with empty `steps` can still bring the
    // profile's selected map up to date.
    if (plan.updatesGroupSelection) plan.selections.insert_or_assign(groupName, node);
    plan.selections.insert_or_assign(kGlobalGroupName, plan.globalProxyName);
    return plan;
}

bool isProxySelectionPlanApplied(const ProxySelectionPlan &plan, const std::vector<Group> &freshGroups) {
    const Group *global = getGroup(freshGroups, kGlobalGroupName);
    // `now` is optional, and an absent value equals no name, so a group without a reported
    // selection counts as not applied.
    if (!global || global->now != plan.globalProxyName) return false;
    if (!plan.updatesGroupSelection) return true;
    const Group *picked = getGroup(freshGroups, plan.groupName);
    return picked && picked->now == plan.proxyName;
}

bool isProxySelectionPlanRolledBack(const ProxySelectionPlan &plan, const std::vector<Group> &freshGroups) {
    // Looks only at groups that had a step; a plan without steps therefore counts as rolled back
    // at once.
    return std::all_of(plan.steps.begin(), plan.steps.end(), [&](const ProxySelectionStep &step) {
        const Group *g = getGroup(freshGroups, step.groupName);
        return g && g->now == step.previousProxyName;
    });
}

} // namespace mv
