#pragma once
// The members of one proxy group as rows, each with its latest delay:
//
//   ProxyMemberListModel { id: members; groupName: "节点选择" }
//   GridView { model: members; delegate: ProxyCard { required property string name
//                                                     required property var delay } }
//
// Follows the groups, the current profile's selections, the application's
// test URL and the delays. A member's delay is that of the node it leads to
// (through nested groups) under the test URL that applies, as the delay
// selectors define it. Delay results reach the model in batches, at most one
// per frame, and change only the delay role of the rows they concern.
#include "views/models/row_list_model.h"

#include "models/delay_table.h"
#include "models/group.h"
#include "utils/snapshot.h"

#include <QMultiHash>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <map>

namespace mv {

class ProxyMemberListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT
    /// The group whose members are shown; empty or unknown: no rows.
    Q_PROPERTY(QString groupName READ groupName WRITE setGroupName NOTIFY groupNameChanged)
    /// The member shown as selected in the group; empty when none.
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectedNameChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        /// The member's kind as the core reports it.
        TypeRole,
        /// Milliseconds, -1 for a failed test; undefined when none is known.
        DelayRole,
        /// The member shown as selected in the group.
        SelectedRole,
        /// The member is itself a group.
        IsGroupRole,
    };
    Q_ENUM(Role)

    explicit ProxyMemberListModel(QObject *parent = nullptr, CellContainer *container = nullptr);

    QString groupName() const { return m_groupName; }
    void setGroupName(const QString &name);
    QString selectedName() const { return m_selectedName; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// The row of the member named `name`; -1 when there is none.
    Q_INVOKABLE int indexOf(const QString &name) const;

Q_SIGNALS:
    void groupNameChanged();
    void selectedNameChanged();

private:
    struct Row {
        QString name;
        QString type;
        bool isGroup = false;
        bool selected = false;
        /// Where the member's delay is read.
        DelayEntryKey delayKey;
    };
    static QList<int> changedRoles(const Row &shown, const Row &next);
    void update();
    /// Whether `group` lists the members shown, in the same order.
    bool sameMembers(const Group &group) const;
    /// Where each nested group among `rows` reads its delay, by row.
    std::vector<std::pair<std::size_t, DelayEntryKey>> nestedDelayKeys(const std::vector<Row> &rows) const;
    void refreshInPlace(const QString &selectedName);
    void followDelays(const DelayData &delays);
    void applyDelayBatch(const DelayTable::Batch &batch);
    void indexRows();

    QString m_groupName;
    QString m_selectedName;
    Snapshot<std::vector<Group>> m_groups;
    std::map<QString, QString> m_selected;
    QString m_testUrl;
    DelayData m_delays;
    DelayTable::Link m_delayLink;
    std::vector<Row> m_rows;
    /// The group names and the test URL the rows were built with.
    QStringList m_groupNames;
    QString m_rowsUrl;
    /// Node name → rows whose delay is read under that name.
    QMultiHash<QString, int> m_rowsByNode;
};

} // namespace mv
