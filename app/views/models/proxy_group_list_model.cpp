/*
 * Builds one row per proxy group from two cells, the group list and the recorded selections. A
 * change in either cell stores the new value and runs update(), which rebuilds every row and
 * leaves it to applyRows to tell the views what differs. The group name is the key that pairs old
 * rows with new ones, so changedRoles compares only the other fields.
 */
#include "views/models/proxy_group_list_model.h"

#include "providers/proxy_selectors.h"

namespace mv {

ProxyGroupListModel::ProxyGroupListModel(QObject *parent, CellContainer *container)
    : RowListModel(parent, container) {
    if (!cells()) return;
    using Groups = Snapshot<std::vector<Group>>;
    using Selected = std::map<QString, QString>;
    keep(cells()->listen<Groups>(groupsProvider, [this](const Groups *, const Groups &groups) {
        m_groups = groups;
        update();
    }));
    keep(cells()->listen<Selected>(selectedMapProvider, [this](const Selected *, const Selected &selected) {
        m_selected = selected;
        update();
    }));
    // Both values are read before the single update(), so the first rows never mix groups with
    // selections that have not been loaded.
    m_groups = cells()->read(groupsProvider);
    m_selected = cells()->read(selectedMapProvider);
    update();
}

void ProxyGroupListModel::update() {
    std::vector<Row> next;
    next.reserve(m_groups->size());
    for (const Group &g : *m_groups) {
        const auto recorded = m_selected.find(g.name);
        // A group without a recorded selection passes an empty string, leaving the choice of name
        // to getCurrentSelectedName.
        next.push_back(
            Row{g.name, g.type,
                getCurrentSelectedName(g, recorded == m_selected.end() ? QString() : recorded->second),
                int(g.all.size()), g.hidden, g.testUrl.value_or(QString()), g.icon});
    }
    applyRows(
        m_rows, std::move(next), [](const Row &r) { return r.name; }, &changedRoles);
}

QList<int> ProxyGroupListModel::changedRoles(const Row &a, const Row &b) {
    QList<int> roles;
    // A field added to Row needs a line here; otherwise its change is stored but no view is told.
    if (a.type != b.type) roles << TypeRole;
    if (a.now != b.now) roles << NowRole;
    if (a.memberCount != b.memberCount) roles << MemberCountRole;
    if (a.hidden != b.hidden) roles << HiddenRole;
    if (a.testUrl != b.testUrl) roles << TestUrlRole;
    if (a.icon != b.icon) roles << IconRole;
    return roles;
}

int ProxyGroupListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProxyGroupListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case TypeRole:
        return enumWireText(row.type);
    case NowRole:
        return row.now;
    case MemberCountRole:
        return row.memberCount;
    case HiddenRole:
        // An invalid variant keeps an unreported flag distinct from a reported false.
        return row.hidden ? QVariant(*row.hidden) : QVariant();
    case TestUrlRole:
        return row.testUrl;
    case IconRole:
        return row.icon;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProxyGroupListModel::roleNames() const {
    return {
        {NameRole, "name"},     {TypeRole, "type"},       {NowRole, "now"},  {MemberCountRole, "memberCount"},
        {HiddenRole, "hidden"}, {TestUrlRole, "testUrl"}, {IconRole, "icon"}};
}

int ProxyGroupListModel::indexOf(const QString &name) const {
    // With repeated names the first row wins.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].name == name) return int(i);
    return -1;
}

} // namespace mv
