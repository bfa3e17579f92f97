/*
 * Shows the members of the group named by groupName and keeps each row tied to the delay entry it
 * displays. Changes to groups, selections, test URL or group name go through update(), which
 * either patches the rows in place or rebuilds them. Delays take another path: followDelays
 * subscribes to the current table, and applyDelayBatch uses m_rowsByNode to find the rows a batch
 * touches. That index holds row numbers, so it has to be renewed whenever rows or their delay
 * names shift.
 */
#include "views/models/proxy_member_list_model.h"

#include "core/proxy_selection.h"
#include "providers/proxy_selectors.h"

namespace mv {

ProxyMemberListModel::ProxyMemberListModel(QObject *parent, CellContainer *container)
    : RowListModel(parent, container) {
    if (!cells()) return;
    using Groups = Snapshot<std::vector<Group>>;
    using Selected = std::map<QString, QString>;
    const auto testUrl = getRealTestUrlProvider(std::nullopt);
    keep(cells()->listen<Groups>(groupsProvider, [this](const Groups *, const Groups &groups) {
        m_groups = groups;
        update();
    }));
    keep(cells()->listen<Selected>(selectedMapProvider, [this](const Selected *, const Selected &selected) {
        m_selected = selected;
        update();
    }));
    keep(cells()->listen<QString>(testUrl, [this](const QString *, const QString &url) {
        m_testUrl = url;
        update();
    }));
    // Each result changes the cell's handle; only a new table matters here,
    // the entries themselves arrive in batches.
    keep(cells()->listen<DelayData>(
        delayDataSourceProvider,
        [this](const DelayData *, const DelayData &delays) { followDelays(delays); }));
    m_groups = cells()->read(groupsProvider);
    m_selected = cells()->read(selectedMapProvider);
    m_testUrl = cells()->read(testUrl);
    // No update() is needed here: m_groupName is still empty, so there are no rows until
    // setGroupName runs.
    followDelays(cells()->read(delayDataSourceProvider));
}

void ProxyMemberListModel::setGroupName(const QString &name) {
    if (name == m_groupName) return;
    m_groupName = name;
    // Handlers of this signal read the new name but still the former rows, as update() comes
    // afterwards.
    Q_EMIT groupNameChanged();
    update();
}

void ProxyMemberListModel::followDelays(const DelayData &delays) {
    // The comparison has to precede the assignment below, which overwrites the old handle.
    const bool newTable = !delays.sameTable(m_delays);
    m_delays = delays;
    // With the same table and an open link the existing subscription goes on delivering batches,
    // so a second one is not opened.
    if (!newTable && m_delayLink.isOpen()) return;
    m_delayLink =
        m_delays.table().onChanges([this](const DelayTable::Batch &batch) { applyDelayBatch(batch); });
    std::vector<int> all(m_rows.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    // Another table may hold other values for every entry, so all rows are told to read their
    // delay again.
    rowsChanged(std::move(all), {DelayRole});
}

void ProxyMemberListModel::update() {
    std::vector<Row> next;
    QString selectedName;
    const Group *group = m_groupName.isEmpty() ? nullptr : getGroup(*m_groups, m_groupName);
    if (group) {
        const auto recorded = m_selected.find(group->name);
        selectedName =
            getCurrentSelectedName(*group, recorded == m_selected.end() ? QString() : recorded->second);
        // The group's own test URL wins unless it is absent or empty; then the application's URL
        // applies.
        const QString url = group->testUrl && !group->testUrl->isEmpty() ? *group->testUrl : m_testUrl;
        QStringList groupNames;
        groupNames.reserve(qsizetype(m_groups->size()));
        for (const Group &g : *m_groups)
            groupNames << g.name;
        // Group names decide isGroup and the URL is part of each delay key, so both must match the
        // last build, along with the members, before rows can be patched in place.
        if (sameMembers(*group) && groupNames == m_groupNames && url == m_rowsUrl) {
            // The common reload: nothing but selections can have moved, so the
            // rows are updated where they are, without building a new list.
            refreshInPlace(selectedName);
        } else {
            m_groupNames = groupNames;
            // Has to be set before nestedDelayKeys runs, since that method falls back to
            // m_rowsUrl.
            m_rowsUrl = url;
            const QSet<QString> isGroupName(groupNames.cbegin(), groupNames.cend());
            next.reserve(group->all.size());
            // Every row starts with a delay key under its own name; the loop after this replaces
            // the key of rows that are groups.
            for (const Proxy &p : group->all)
                next.push_back(
                    Row{p.name, p.type, isGroupName.contains(p.name), p.name == selectedName, {url, p.name}});
            for (auto &[i, key] : nestedDelayKeys(next))
                next[i].delayKey = std::move(key);
            // The delay index changes only when a row reads its delay elsewhere.
            bool sameIndex = next.size() == m_rows.size();
            // Compared before applyRows, which takes the contents of next. Only names matter,
            // position by position: the index stores no URL, so a changed URL alone leaves it
            // valid.
            for (std::size_t i = 0; sameIndex && i < next.size(); ++i)
                sameIndex = next[i].delayKey.name == m_rows[i].delayKey.name;
            applyRows(
                m_rows, std::move(next), [](const Row &r) { return r.name; }, &changedRoles);
            // Runs after applyRows because it numbers the rows as they now stand in m_rows.
            if (!sameIndex) indexRows();
        }
    } else {
        // The cleared name list cannot equal one that contains a group, so the next group found
        // takes the full build.
        m_groupNames.clear();
        m_rowsUrl.clear();
        applyRows(
            m_rows, std::move(next), [](const Row &r) { return r.name; }, &changedRoles);
        m_rowsByNode.clear();
    }
    // Announced last, so a handler that looks up the selected row finds the updated rows.
    if (selectedName != m_selectedName) {
        m_selectedName = selectedName;
        Q_EMIT selectedNameChanged();
    }
}

bool ProxyMemberListModel::sameMembers(const Group &group) const {
    if (group.all.size() != m_rows.size()) return false;
    // Compared by position, so the same members in another order count as different and lead to a
    // rebuild.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].name != group.all[i].name || m_rows[i].type != group.all[i].type) return false;
    return true;
}

std::vector<std::pair<std::size_t, DelayEntryKey>>
ProxyMemberListModel::nestedDelayKeys(const std::vector<Row> &rows) const {
    // A nested group shows the delay of the node it leads to.
    std::vector<std::size_t> nested;
    std::vector<QString> nestedNames;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].isGroup) {
            // The row number is kept beside the name because resolved results are matched to rows
            // by their place in this list.
            nested.push_back(i);
            nestedNames.push_back(rows[i].name);
        }
    std::vector<std::pair<std::size_t, DelayEntryKey>> keys;
    if (nested.empty()) return keys;
    const auto resolved = computeRealSelectedProxyStates(nestedNames, *m_groups, m_selected);
    keys.reserve(nested.size());
    for (std::size_t i = 0; i < nested.size(); ++i) {
        const SelectedProxyState &s = resolved[i];
        // If row 3 is a group leading to node A, and the resolved state has no test URL, the
        // result is row 3 paired with m_rowsUrl and A.
        keys.emplace_back(
            nested[i],
            DelayEntryKey{s.testUrl && !s.testUrl->isEmpty() ? *s.testUrl : m_rowsUrl, s.proxyName});
    }
    return keys;
}

void ProxyMemberListModel::refreshInPlace(const QString &selectedName) {
    std::vector<int> selectionChanged;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        const bool selected = row.name == selectedName;
        if (row.selected == selected) continue;
        row.selected = selected;
        selectionChanged.push_back(int(i));
    }
    rowsChanged(std::move(selectionChanged), {SelectedRole});

    // Nested groups may now lead to other nodes.
    std::vector<int> delayChanged;
    // The keys are a separate list computed before the loop, so changing rows inside it does not
    // disturb the iteration.
    for (auto &[i, key] : nestedDelayKeys(m_rows)) {
        Row &row = m_rows[i];
        if (row.delayKey == key) continue;
        if (row.delayKey.name != key.name) {
            // Removes just this row's pair; other rows reading the same node stay indexed. When
            // only the URL differs the index is left alone, but the row is still reported below.
            m_rowsByNode.remove(row.delayKey.name, int(i));
            m_rowsByNode.insert(key.name, int(i));
        }
        row.delayKey = std::move(key);
        delayChanged.push_back(int(i));
    }
    rowsChanged(std::move(delayChanged), {DelayRole});
}

QList<int> ProxyMemberListModel::changedRoles(const Row &a, const Row &b) {
    QList<int> roles;
    if (a.type != b.type) roles << TypeRole;
    // The whole key is compared, because the same node can have another delay under another URL.
    if (a.delayKey != b.delayKey) roles << DelayRole;
    if (a.selected != b.selected) roles << SelectedRole;
    if (a.isGroup != b.isGroup) roles << IsGroupRole;
    return roles;
}

void ProxyMemberListModel::indexRows() {
    m_rowsByNode.clear();
    m_rowsByNode.reserve(qsizetype(m_rows.size()));
    // One name may lead to several rows: if row 0 is node A and row 2 is a group leading to A,
    // both 0 and 2 are stored under A.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_rowsByNode.insert(m_rows[i].delayKey.name, int(i));
}

void ProxyMemberListModel::applyDelayBatch(const DelayTable::Batch &batch) {
    std::vector<int> rows;
    for (const DelayEntryKey &key : batch) {
        // Equal keys are adjacent in a QMultiHash, so the walk starts at the first match and stops
        // at another key. The URL check drops rows that read this node under a different URL.
        for (auto it = m_rowsByNode.constFind(key.name);
             it != m_rowsByNode.constEnd() && it.key() == key.name; ++it)
            if (m_rows[std::size_t(*it)].delayKey.url == key.url) rows.push_back(*it);
    }
    rowsChanged(std::move(rows), {DelayRole});
}

int ProxyMemberListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProxyMemberListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case TypeRole:
        return row.type;
    case DelayRole: {
        // Delays are looked up on request and not copied into rows, so a batch needs only a
        // signal.
        const auto delay = m_delays.value(row.delayKey.url, row.delayKey.name);
        return delay ? QVariant(*delay) : QVariant();
    }
    case SelectedRole:
        return row.selected;
    case IsGroupRole:
        return row.isGroup;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProxyMemberListModel::roleNames() const {
    return {{NameRole, "name"},
            {TypeRole, "type"},
            {DelayRole, "delay"},
            {SelectedRole, "selected"},
            {IsGroupRole, "isGroup"}};
}

int ProxyMemberListModel::indexOf(const QString &name) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].name == name) return int(i);
    return -1;
}

} // namespace mv
