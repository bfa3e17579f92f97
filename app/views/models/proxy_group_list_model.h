#pragma once
// The proxy groups as rows, for the node-selection screens:
//
//   ProxyGroupListModel { id: groups }
//   ListView { model: groups; delegate: GroupTab { required property string name
//                                                   required property string now } }
//
// Follows the groups the core reported and the current profile's selections.
// A reload changes only the rows that differ (groups added, removed, moved,
// or with another member shown as selected); a new selection in one group is
// one dataChanged on that group's row.
#include "views/models/row_list_model.h"

#include "models/group.h"
#include "utils/snapshot.h"

#include <QtQml/qqmlregistration.h>

#include <map>

namespace mv {

class ProxyGroupListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        /// The kind in the core's form ("Selector", "URLTest" …).
        TypeRole,
        /// The member shown as selected: the core's pick for automatic groups,
        /// else the profile's selection, else the core's current member.
        NowRole,
        MemberCountRole,
        /// Null when the core did not say.
        HiddenRole,
        /// The group's own test URL; empty when it has none.
        TestUrlRole,
        IconRole,
    };
    Q_ENUM(Role)

    explicit ProxyGroupListModel(QObject *parent = nullptr, CellContainer *container = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// The row of the group named `name`; -1 when there is none.
    Q_INVOKABLE int indexOf(const QString &name) const;

private:
    struct Row {
        QString name;
        GroupType type = GroupType::Selector;
        QString now;
        int memberCount = 0;
        std::optional<bool> hidden;
        QString testUrl;
        QString icon;
    };
    static QList<int> changedRoles(const Row &shown, const Row &next);
    void update();

    Snapshot<std::vector<Group>> m_groups;
    std::map<QString, QString> m_selected;
    std::vector<Row> m_rows;
};

} // namespace mv
