#pragma once
// The nodes of one proxy group as the node list shows them:
//
//   ProxyNodeListModel { id: nodes; groupName: "节点选择"; filterText: search.text }
//   ListView { model: nodes; delegate: ProxyCard { required property string name
//                                                   required property var delay
//                                                   required property bool selected } }
//
// Rows come from a ProxyMemberListModel of the group (so a reload, a new
// selection or a delay result reaches the view as row changes, never as a
// reset), without DIRECT, REJECT and action types, filtered by a search text
// and optionally sorted by delay or name. The auto-connect entry in front of
// the nodes is not a row: the list shows it as its header, from
// `hasAutoConnect`, `autoConnectDelay` and `autoConnectSelected`.
#include "views/models/proxy_member_list_model.h"

#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace mv {

class ProxyNodeListModel : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString groupName READ groupName WRITE setGroupName NOTIFY groupNameChanged)
    /// Rows whose name contains this text, case aside; empty: every row.
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)
    Q_PROPERTY(SortMode sortMode READ sortMode WRITE setSortMode NOTIFY sortModeChanged)
    /// The node the group shows as selected; empty when none.
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectedNameChanged)
    /// The node stored as chosen automatically ("is_connect"); when it is the
    /// selected node, the auto-connect entry carries the mark instead of it.
    Q_PROPERTY(
        QString autoConnectName READ autoConnectName WRITE setAutoConnectName NOTIFY autoConnectNameChanged)
    Q_PROPERTY(bool hasAutoConnect READ hasAutoConnect NOTIFY autoConnectChanged)
    Q_PROPERTY(QString autoConnectEntryName READ autoConnectEntryName NOTIFY groupNameChanged)
    /// Undefined when no server node of the group was tested.
    Q_PROPERTY(QVariant autoConnectDelay READ autoConnectDelayValue NOTIFY autoConnectChanged)
    Q_PROPERTY(bool autoConnectSelected READ autoConnectSelected NOTIFY autoConnectChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum class SortMode { Default, Delay, Name };
    Q_ENUM(SortMode)
    using Role = ProxyMemberListModel::Role;

    explicit ProxyNodeListModel(QObject *parent = nullptr, CellContainer *container = nullptr);

    QString groupName() const { return m_members->groupName(); }
    void setGroupName(const QString &name) { m_members->setGroupName(name); }
    QString filterText() const { return m_filterText; }
    void setFilterText(const QString &text);
    SortMode sortMode() const { return m_sortMode; }
    void setSortMode(SortMode mode);
    QString selectedName() const { return m_members->selectedName(); }
    QString autoConnectName() const { return m_autoConnectName; }
    void setAutoConnectName(const QString &name);
    bool hasAutoConnect() const { return m_hasAutoConnect; }
    QString autoConnectEntryName() const;
    /// Brings a pending change of delays in first.
    std::optional<int> autoConnectDelay() const;
    QVariant autoConnectDelayValue() const;
    bool autoConnectSelected() const { return m_autoConnectSelected; }
    int count() const { return rowCount(); }

    /// The members the list shows, in the group's order (filter aside).
    std::vector<Proxy> listedNodes() const;
    ProxyMemberListModel &members() const { return *m_members; }
    QVariant data(const QModelIndex &index, int role) const override;
    Q_INVOKABLE int indexOf(const QString &name) const;

Q_SIGNALS:
    void groupNameChanged();
    void filterTextChanged();
    void sortModeChanged();
    void selectedNameChanged();
    void autoConnectNameChanged();
    void autoConnectChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void updateAutoConnect();
    /// Delay results come in scattered row changes: the whole group is
    /// looked at again once, after the changes of this turn.
    void scheduleAutoConnect();
    void updateAutoMark();
    std::optional<int> sourceDelay(int sourceRow) const;

    ProxyMemberListModel *m_members;
    QString m_filterText;
    SortMode m_sortMode = SortMode::Default;
    QString m_autoConnectName;
    bool m_hasAutoConnect = false;
    std::optional<int> m_autoConnectDelay;
    bool m_autoConnectPending = false;
    bool m_autoConnectSelected = false;
    int m_lastCount = 0;
};

} // namespace mv
