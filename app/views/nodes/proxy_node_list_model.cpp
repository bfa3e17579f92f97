/*
 * Presents one proxy group's members as filtered, optionally sorted rows, and derives from the
 * same members the state of an auto-connect entry that is not itself a row. The source model
 * signals drive both. Structural changes recompute the entry at once, while delay and type changes
 * are gathered into one queued pass. The entry's mark depends on the group's selection and the
 * stored automatic name, and data() uses it to take the mark off the matching row.
 */
#include "views/nodes/proxy_node_list_model.h"

#include "common/extensions.h"
#include "views/nodes/node_choice.h"

namespace mv {

ProxyNodeListModel::ProxyNodeListModel(QObject *parent, CellContainer *container)
    : QSortFilterProxyModel(parent), m_members(new ProxyMemberListModel(this, container)) {
    // A new delay or selection re-sorts or re-filters only what it concerns.
    setDynamicSortFilter(true);
    // Set before the connections below, because Qt runs direct connections in the order they were
    // made. The proxy's own row mapping is therefore updated before the handlers here read it.
    setSourceModel(m_members);
    connect(m_members, &ProxyMemberListModel::groupNameChanged, this, &ProxyNodeListModel::groupNameChanged);
    // The mark compares the selected name with the stored automatic one, so a new selection can
    // move it between a row and the entry.
    connect(m_members, &ProxyMemberListModel::selectedNameChanged, this, [this] {
        Q_EMIT selectedNameChanged();
        updateAutoMark();
    });
    // An empty role list means in Qt that anything may have changed. The type counts too, since it
    // decides which members are listed and whose delays are used.
    connect(m_members, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles.isEmpty() || roles.contains(Role::DelayRole) || roles.contains(Role::TypeRole))
                    scheduleAutoConnect();
            });
    // updateAutoConnect() returns early when presence and delay are unchanged, so the mark is
    // checked separately.
    auto reshaped = [this] {
        updateAutoConnect();
        updateAutoMark();
    };
    connect(m_members, &QAbstractItemModel::rowsInserted, this, reshaped);
    connect(m_members, &QAbstractItemModel::rowsRemoved, this, reshaped);
    connect(m_members, &QAbstractItemModel::rowsMoved, this, reshaped);
    connect(m_members, &QAbstractItemModel::layoutChanged, this, reshaped);
    connect(m_members, &QAbstractItemModel::modelReset, this, reshaped);
    // A re-sort or an equal-sized reset also lands here; comparing with the last count keeps
    // countChanged for real changes.
    auto counted = [this] {
        if (rowCount() == m_lastCount) return;
        m_lastCount = rowCount();
        Q_EMIT countChanged();
    };
    connect(this, &QAbstractItemModel::rowsInserted, this, counted);
    connect(this, &QAbstractItemModel::rowsRemoved, this, counted);
    connect(this, &QAbstractItemModel::modelReset, this, counted);
    connect(this, &QAbstractItemModel::layoutChanged, this, counted);
    // Takes in whatever the source already holds, since its earlier signals had no listener here.
    reshaped();
}

void ProxyNodeListModel::setFilterText(const QString &text) {
    if (text == m_filterText) return;
    m_filterText = text;
    Q_EMIT filterTextChanged();
    // A typed text narrows or widens the rows: removals and insertions only.
    invalidateRowsFilter();
}

void ProxyNodeListModel::setSortMode(SortMode mode) {
    if (mode == m_sortMode) return;
    m_sortMode = mode;
    Q_EMIT sortModeChanged();
    // Column -1 makes the proxy return to the source order, which is the group's own.
    if (mode == SortMode::Default)
        sort(-1);
    else
        sort(0);
    // Going from Delay to Name keeps column 0 and ascending order, a case in which sort(0) can
    // return without work. Invalidating makes lessThan() run again under the new mode.
    invalidate();
}

void ProxyNodeListModel::setAutoConnectName(const QString &name) {
    if (name == m_autoConnectName) return;
    m_autoConnectName = name;
    Q_EMIT autoConnectNameChanged();
    updateAutoMark();
}

QString ProxyNodeListModel::autoConnectEntryName() const {
    return groupName() + kAutoConnectSuffix;
}

// The flag folds a burst into one pass: forty delay changes in one turn queue a single call. That
// call tests the flag again because a reshape or a read of autoConnectDelay() may have done the
// work meanwhile.
void ProxyNodeListModel::scheduleAutoConnect() {
    if (m_autoConnectPending) return;
    m_autoConnectPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_autoConnectPending) updateAutoConnect();
        },
        Qt::QueuedConnection);
}

// This getter can emit autoConnectChanged, because it runs the pending pass before it answers.
std::optional<int> ProxyNodeListModel::autoConnectDelay() const {
    if (m_autoConnectPending) const_cast<ProxyNodeListModel *>(this)->updateAutoConnect();
    return m_autoConnectDelay;
}

// Returns the stored value without running a pending pass, so a binding that reads it triggers no
// signal. The queued pass notifies later, and an invalid QVariant reaches QML as undefined.
QVariant ProxyNodeListModel::autoConnectDelayValue() const {
    return m_autoConnectDelay ? QVariant(*m_autoConnectDelay) : QVariant();
}

// A missing delay stays distinct from 0, which toInt() would otherwise make of it.
std::optional<int> ProxyNodeListModel::sourceDelay(int sourceRow) const {
    const QVariant v = m_members->data(m_members->index(sourceRow), Role::DelayRole);
    if (!v.isValid()) return std::nullopt;
    return v.toInt();
}

// The row number belongs to the source, so the lookups go to m_members and not through this proxy.
bool ProxyNodeListModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const {
    const QModelIndex at = m_members->index(sourceRow);
    const QString name = m_members->data(at, Role::NameRole).toString();
    if (!isListedNode(name, m_members->data(at, Role::TypeRole).toString())) return false;
    return m_filterText.isEmpty() || name.contains(m_filterText, Qt::CaseInsensitive);
}

bool ProxyNodeListModel::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    if (m_sortMode == SortMode::Name)
        return QString::localeAwareCompare(m_members->data(left, Role::NameRole).toString(),
                                           m_members->data(right, Role::NameRole).toString()) < 0;
    // Measured delays first, fastest first; then under test, untested, failed.
    auto rank = [this](const QModelIndex &at) -> std::pair<int, int> {
        // Pairs compare by group first and delay second: measured nodes at 45 and 128 give {0, 45}
        // and {0, 128}, and an untested one gives {2, 0} and follows both. Reading *delay relies
        // on levelOf() giving Fast or Slow just for a delay that is present.
        const auto delay = sourceDelay(at.row());
        switch (NodeDelay::levelOf(delay)) {
        case NodeDelay::Fast:
        case NodeDelay::Slow:
            return {0, *delay};
        case NodeDelay::Testing:
            return {1, 0};
        case NodeDelay::Untested:
            return {2, 0};
        case NodeDelay::Failed:
            return {3, 0};
        }
        return {4, 0};
    };
    const auto a = rank(left);
    const auto b = rank(right);
    if (a != b) return a < b;
    // Equal ranks keep the group's order, so untested nodes do not shuffle.
    return left.row() < right.row();
}

QVariant ProxyNodeListModel::data(const QModelIndex &index, int role) const {
    // While the auto-connect entry holds the mark, the selected node's row answers false, so the
    // list does not show two marks.
    if (role == Role::SelectedRole && m_autoConnectSelected &&
        QSortFilterProxyModel::data(index, Role::NameRole).toString() == m_members->selectedName())
        return false;
    return QSortFilterProxyModel::data(index, role);
}

// Reads the source directly, so neither the search text nor the sort mode affects the result. Just
// name and type are filled in.
std::vector<Proxy> ProxyNodeListModel::listedNodes() const {
    std::vector<Proxy> nodes;
    const int n = m_members->rowCount();
    nodes.reserve(std::size_t(n));
    for (int row = 0; row < n; ++row) {
        const QModelIndex at = m_members->index(row);
        Proxy p;
        p.name = m_members->data(at, Role::NameRole).toString();
        p.type = m_members->data(at, Role::TypeRole).toString();
        if (isListedNode(p.name, p.type)) nodes.push_back(std::move(p));
    }
    return nodes;
}

void ProxyNodeListModel::updateAutoConnect() {
    // Cleared before the signals below, so a change they cause can schedule a new pass.
    m_autoConnectPending = false;
    bool has = false;
    bool firstSeen = false;
    std::vector<std::optional<int>> delays;
    const int n = m_members->rowCount();
    for (int row = 0; row < n; ++row) {
        const QModelIndex at = m_members->index(row);
        const QString name = m_members->data(at, Role::NameRole).toString();
        const QString type = m_members->data(at, Role::TypeRole).toString();
        // The first listed member alone decides: a group that already starts with
        // kAutoConnectName, or lists nothing, gets no extra entry.
        if (!firstSeen && isListedNode(name, type)) {
            firstSeen = true;
            has = name != kAutoConnectName;
        }
        // Delays are gathered by server type, a different test from the one for listed rows.
        if (isProxyServerType(type)) delays.push_back(sourceDelay(row));
    }
    // The namespace prefix selects the free function; the bare name would find the member getter.
    const std::optional<int> delay = has ? mv::autoConnectDelay(delays) : std::nullopt;
    if (has == m_hasAutoConnect && delay == m_autoConnectDelay) return;
    m_hasAutoConnect = has;
    m_autoConnectDelay = delay;
    Q_EMIT autoConnectChanged();
    updateAutoMark();
}

void ProxyNodeListModel::updateAutoMark() {
    const QString selected = m_members->selectedName();
    // The empty check matters when nothing is selected: two empty names would otherwise match and
    // mark the entry.
    const bool marked = m_hasAutoConnect && !m_autoConnectName.isEmpty() && m_autoConnectName == selected;
    if (marked == m_autoConnectSelected) return;
    m_autoConnectSelected = marked;
    Q_EMIT autoConnectChanged();
    // The source knows nothing of this override, so the proxy announces the row's changed
    // SelectedRole itself. A row hidden by the filter gives -1 and needs no signal.
    const int row = indexOf(selected);
    if (row >= 0) Q_EMIT dataChanged(index(row, 0), index(row, 0), {Role::SelectedRole});
}

// Returns a proxy row, or -1 both for a name outside the group and for one that is filtered out.
int ProxyNodeListModel::indexOf(const QString &name) const {
    const int source = m_members->indexOf(name);
    if (source < 0) return -1;
    return mapFromSource(m_members->index(source)).row();
}

} // namespace mv
