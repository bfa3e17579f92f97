/*
 * Derives what the node page shows from the groups, the current profile and the settings. Two
 * plain functions do the filtering and the column arithmetic, while the cells watch their inputs
 * and combine them. Groups and search text run through the filtered groups into the tab state, and
 * from there into the tab names. A node's delay takes another path: the test URL and the node a
 * name leads to are resolved first, then one entry is looked up in the delay table.
 */
#include "providers/proxy_selectors.h"

#include "core/proxy_selection.h"

#include <cmath>

namespace mv {

// Only member names are compared with the query: a group whose own name matches but whose members
// do not is left out. Groups and members keep their order.
GroupsState filterGroups(const GroupsState &groups, const QString &query) {
    if (query.isEmpty()) return groups;
    std::vector<Group> matching;
    for (const Group &g : groups.value) {
        // The group is copied whole so that its other fields survive; only the member list is
        // rebuilt.
        Group copy = g;
        copy.all.clear();
        for (const Proxy &p : g.all)
            if (p.name.contains(query, Qt::CaseInsensitive)) copy.all.push_back(p);
        // This also drops a group that had no members to begin with, which an empty query would
        // have kept.
        if (!copy.all.empty()) matching.push_back(std::move(copy));
    }
    GroupsState out;
    out.value = GroupList(std::move(matching));
    return out;
}

// A width of 900 gives 900 / 250 = 3.6, rounded up to 4: loose answers 3, standard 4 and tight 5.
// The layout's step comes after the clamp, so the result can reach 1 or 1001.
qint64 proxiesColumns(double contentWidth, ProxiesLayout layout) {
    constexpr double kCardWidth = 250;
    constexpr qint64 kMinimum = 2;
    constexpr qint64 kMaximum = 1000; // no screen is that wide; keeps the cast bounded
    qint64 n = kMinimum;
    // A NaN, infinite, zero or negative width keeps the minimum. The quotient is capped before the
    // cast because converting a double beyond the range of qint64 is undefined.
    if (std::isfinite(contentWidth) && contentWidth > 0)
        n = std::clamp<qint64>(qint64(std::ceil(std::min(contentWidth / kCardWidth, double(kMaximum)))),
                               kMinimum, kMaximum);
    switch (layout) {
    case ProxiesLayout::loose:
        return n - 1;
    case ProxiesLayout::tight:
        return n + 1;
    case ProxiesLayout::standard:
        break;
    }
    return n;
}

const ComputedFamily<GroupsState, QString> filterGroupsStateProvider = computedFamily<QString>(
    QStringLiteral("filterGroupsStateProvider"), [](CellRef &ref, const QString &query) {
        return filterGroups(ref.watch(currentGroupsStateProvider), query);
    });

const Cell<qint64> getProxiesColumnsProvider =
    computedCell(QStringLiteral("getProxiesColumnsProvider"), [](CellRef &ref) {
        const double width = ref.watch(contentWidthProvider);
        const ProxiesLayout layout =
            ref.watch(proxiesStyleSettingProvider.select([](const ProxiesStyle &s) { return s.layout; }));
        return proxiesColumns(width, layout);
    });

const Cell<ProxiesTabState> proxiesTabStateProvider =
    computedCell(QStringLiteral("proxiesTabStateProvider"), [](CellRef &ref) {
        ProxiesTabState s;
        const QString query = ref.watch(queryProvider(QueryTag::proxies));
        // The search text is itself the family argument, so a new query makes this cell watch
        // another member of the family.
        s.groups = ref.watch(filterGroupsStateProvider(query)).value;
        s.currentGroupName = ref.watch(currentProfileProvider.select(
            [](const std::optional<Profile> &p) { return p ? p->currentGroupName : std::nullopt; }));
        s.proxyCardType =
            ref.watch(proxiesStyleSettingProvider.select([](const ProxiesStyle &st) { return st.cardType; }));
        s.columns = ref.watch(getProxiesColumnsProvider);
        return s;
    });

const Cell<VM2<QStringList, std::optional<QString>>> proxiesTabControllerStateProvider =
    computedCell(QStringLiteral("proxiesTabControllerStateProvider"), [](CellRef &ref) {
        // Takes just the names and the current group, so a new column count or card type changes
        // the tab state but leaves this value equal.
        return ref.watch(proxiesTabStateProvider.select([](const ProxiesTabState &s) {
            VM2<QStringList, std::optional<QString>> v;
            for (const Group &g : s.groups)
                v.a << g.name;
            v.b = s.currentGroupName;
            return v;
        }));
    });

const ComputedFamily<QString, std::optional<QString>> getRealTestUrlProvider =
    computedFamily<std::optional<QString>>(
        QStringLiteral("getRealTestUrlProvider"), [](CellRef &ref, const std::optional<QString> &url) {
            const QString fallback =
                ref.watch(appSettingProvider.select([](const AppSettingProps &a) { return a.testUrl; }));
            return url && !url->isEmpty() ? *url : fallback;
        });

const ComputedFamily<SelectedProxyState, QString> realSelectedProxyStateProvider = computedFamily<QString>(
    QStringLiteral("realSelectedProxyStateProvider"), [](CellRef &ref, const QString &name) {
        return computeRealSelectedProxyState(name, ref.watch(groupsProvider), ref.watch(selectedMapProvider));
    });

const ComputedFamily<std::optional<int>, DelayKey> getDelayProvider =
    computedFamily<DelayKey>(QStringLiteral("getDelayProvider"), [](CellRef &ref, const DelayKey &key) {
        const QString realUrl = ref.watch(getRealTestUrlProvider(key.testUrl));
        const SelectedProxyState selected = ref.watch(realSelectedProxyStateProvider(key.proxyName));
        // The URL that comes with the selected node wins over the one in the key, which in turn
        // wins over the application's. An empty URL counts as none at each step.
        const QString url = selected.testUrl && !selected.testUrl->isEmpty() ? *selected.testUrl : realUrl;
        const QString name = selected.proxyName;
        return ref.watch(
            delayDataSourceProvider.select([url, name](const DelayData &d) { return d.value(url, name); }));
    });

const ComputedFamily<std::optional<QString>, QString> getProxyNameProvider =
    computedFamily<QString>(QStringLiteral("getProxyNameProvider"), [](CellRef &ref, const QString &group) {
        return ref.watch(selectedMapProvider.select(
            [group](const std::map<QString, QString> &m) -> std::optional<QString> {
                // A group without an entry answers none, which stays distinct from an entry
                // holding an empty name.
                auto it = m.find(group);
                return it == m.end() ? std::nullopt : std::optional<QString>(it->second);
            }));
    });

const ComputedFamily<std::optional<QString>, QString> getSelectedProxyNameProvider = computedFamily<QString>(
    QStringLiteral("getSelectedProxyNameProvider"), [](CellRef &ref, const QString &groupName) {
        const std::optional<QString> stored = ref.watch(getProxyNameProvider(groupName));
        const auto group = ref.watch(
            groupsProvider.select([groupName](const std::vector<Group> &gs) -> std::optional<Group> {
                // The pointer refers into the list passed to the selector, so the group is copied
                // out before the selector returns.
                const Group *g = getGroup(gs, groupName);
                return g ? std::optional<Group>(*g) : std::nullopt;
            }));
        if (!group) return std::optional<QString>();
        // No stored selection and a stored empty name look the same from here on: both are passed
        // as an empty string.
        return std::optional<QString>(getCurrentSelectedName(*group, stored.value_or(QString())));
    });

} // namespace mv
