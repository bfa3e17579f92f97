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
    followDelays(cells()->read(delayDataSourceProvider));
}

void ProxyMemberListModel::setGroupName(const QString &name) {
    if (name == m_groupName) return;
    m_groupName = name;
    Q_EMIT groupNameChanged();
    update();
}

void ProxyMemberListModel::followDelays(const DelayData &delays) {
    const bool newTable = !delays.sameTable(m_delays);
    m_delays = delays;
    if (!newTable && m_delayLink.isOpen()) return;
    m_delayLink =
        m_delays.table().onChanges([this](const DelayTable::Batch &batch) { applyDelayBatch(batch); });
    std::vector<int> all(m_rows.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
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
        const QString url = group->testUrl && !group->testUrl->isEmpty() ? *group->testUrl : m_testUrl;
        QSet<QString> groupNames;
        groupNames.reserve(qsizetype(m_groups->size()));
        for (const Group &g : *m_groups)
            groupNames.insert(g.name);
        next.reserve(group->all.size());
        std::vector<std::size_t> nested;
        std::vector<QString> nestedNames;
        for (const Proxy &p : group->all) {
            const bool isGroup = groupNames.contains(p.name);
            if (isGroup) {
                nested.push_back(next.size());
                nestedNames.push_back(p.name);
            }
            next.push_back(Row{p.name, p.type, isGroup, p.name == selectedName, {url, p.name}});
        }
        // A nested group shows the delay of the node it leads to.
        const auto resolved = computeRealSelectedProxyStates(nestedNames, *m_groups, m_selected);
        for (std::size_t i = 0; i < nested.size(); ++i) {
            const SelectedProxyState &s = resolved[i];
            next[nested[i]].delayKey = {s.testUrl && !s.testUrl->isEmpty() ? *s.testUrl : url, s.proxyName};
        }
    }
    // The delay index changes only when a row reads its delay elsewhere.
    bool sameIndex = next.size() == m_rows.size();
    for (std::size_t i = 0; sameIndex && i < next.size(); ++i)
        sameIndex = next[i].delayKey.name == m_rows[i].delayKey.name;
    applyRows(
        m_rows, std::move(next), [](const Row &r) { return r.name; }, &changedRoles);
    if (!sameIndex) indexRows();
    if (selectedName != m_selectedName) {
        m_selectedName = selectedName;
        Q_EMIT selectedNameChanged();
    }
}

QList<int> ProxyMemberListModel::changedRoles(const Row &a, const Row &b) {
    QList<int> roles;
    if (a.type != b.type) roles << TypeRole;
    if (a.delayKey != b.delayKey) roles << DelayRole;
    if (a.selected != b.selected) roles << SelectedRole;
    if (a.isGroup != b.isGroup) roles << IsGroupRole;
    return roles;
}

void ProxyMemberListModel::indexRows() {
    m_rowsByNode.clear();
    m_rowsByNode.reserve(qsizetype(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_rowsByNode.insert(m_rows[i].delayKey.name, int(i));
}

void ProxyMemberListModel::applyDelayBatch(const DelayTable::Batch &batch) {
    std::vector<int> rows;
    for (const DelayEntryKey &key : batch) {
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
