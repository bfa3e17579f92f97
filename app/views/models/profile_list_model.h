#pragma once
// The profiles as rows, for the profiles screen:
//
//   ProfileListModel { id: profiles }
//   ListView { model: profiles; delegate: ProfileItem { required property string label
//                                                        required property bool current } }
//
// Follows the stored profiles and the current profile id; a change to one
// profile (an update finishing, a new label) changes that row only.
#include "views/models/row_list_model.h"

#include "models/profile.h"

#include <QtQml/qqmlregistration.h>

namespace mv {

class ProfileListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        /// The label, or the id when the profile has none.
        LabelRole,
        /// Empty for a profile made from a file.
        UrlRole,
        /// Local time of the last update; undefined before the first.
        LastUpdateDateRole,
        AutoUpdateRole,
        /// Minutes between automatic updates.
        AutoUpdateMinutesRole,
        /// Traffic and expiry figures (upload, download, total, expire);
        /// undefined when the subscription sent none.
        SubscriptionInfoRole,
        IsUpdatingRole,
        /// The profile in use.
        CurrentRole,
    };
    Q_ENUM(Role)

    explicit ProfileListModel(QObject *parent = nullptr, CellContainer *container = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// The row of the profile with `id`; -1 when there is none.
    Q_INVOKABLE int indexOf(const QString &id) const;

private:
    struct Row {
        Profile profile;
        bool current = false;
    };
    static QList<int> changedRoles(const Row &shown, const Row &next);
    void update();

    std::vector<Profile> m_profiles;
    std::optional<QString> m_currentId;
    std::vector<Row> m_rows;
};

} // namespace mv
