/*
 * Joins the stored profiles and the current profile id into rows for QML. Either cell changing
 * stores its new value and calls update(), which rebuilds the rows and hands them to applyRows.
 * Rows are matched by profile id, and changedRoles() names what differs between the shown and the
 * new row.
 */
#include "views/models/profile_list_model.h"

#include "providers/config_cells.h"

#include <chrono>

namespace mv {

ProfileListModel::ProfileListModel(QObject *parent, CellContainer *container)
    : RowListModel(parent, container) {
    // Without a container there is nothing to follow, and the model stays empty.
    if (!cells()) return;
    using Profiles = std::vector<Profile>;
    using Id = std::optional<QString>;
    keep(cells()->listen<Profiles>(profilesProvider, [this](const Profiles *, const Profiles &profiles) {
        m_profiles = profiles;
        update();
    }));
    keep(cells()->listen<Id>(currentProfileIdProvider, [this](const Id *, const Id &id) {
        m_currentId = id;
        update();
    }));
    // Both starting values are read before update(), so one pass can build the rows with their
    // current mark.
    m_profiles = cells()->read(profilesProvider);
    m_currentId = cells()->read(currentProfileIdProvider);
    update();
}

void ProfileListModel::update() {
    std::vector<Row> next;
    next.reserve(m_profiles.size());
    for (const Profile &p : m_profiles)
        next.push_back(Row{p, m_currentId == p.id});
    applyRows(
        m_rows, std::move(next), [](const Row &r) { return r.profile.id; }, &changedRoles);
}

// Compares two rows with the same id, which is why IdRole is not tested. When the current profile
// moves from one row to another and nothing else changes, those two rows report CurrentRole and
// the others an empty list. A role added to data() needs its test here too.
QList<int> ProfileListModel::changedRoles(const Row &shown, const Row &next) {
    const Profile &a = shown.profile;
    const Profile &b = next.profile;
    QList<int> roles;
    if (a.label != b.label) roles << LabelRole;
    if (a.url != b.url) roles << UrlRole;
    if (a.lastUpdateDate != b.lastUpdateDate) roles << LastUpdateDateRole;
    if (a.autoUpdate != b.autoUpdate) roles << AutoUpdateRole;
    if (a.autoUpdateDuration != b.autoUpdateDuration) roles << AutoUpdateMinutesRole;
    if (a.subscriptionInfo != b.subscriptionInfo) roles << SubscriptionInfoRole;
    if (a.isUpdating != b.isUpdating) roles << IsUpdatingRole;
    if (shown.current != next.current) roles << CurrentRole;
    return roles;
}

int ProfileListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProfileListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = m_rows[std::size_t(index.row())];
    const Profile &p = row.profile;
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        // Only an absent label gives way to the id; a label that is set but empty is returned as
        // it is.
        return p.label.value_or(p.id);
    case IdRole:
        return p.id;
    case UrlRole:
        return p.url;
    case LastUpdateDateRole:
        return p.lastUpdateDate ? QVariant(p.lastUpdateDate->toQDateTime()) : QVariant();
    case AutoUpdateRole:
        return p.autoUpdate;
    case AutoUpdateMinutesRole:
        // The cast drops the fraction, so 90 seconds would read as 1 minute.
        return qint64(std::chrono::duration_cast<std::chrono::minutes>(p.autoUpdateDuration).count());
    case SubscriptionInfoRole:
        return p.subscriptionInfo ? QVariant(toVariantMap(*p.subscriptionInfo)) : QVariant();
    case IsUpdatingRole:
        return p.isUpdating;
    case CurrentRole:
        return row.current;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProfileListModel::roleNames() const {
    // QML reserves the word id, so a delegate reads the profile's id as profileId. These names are
    // what delegates bind to, and renaming one breaks them.
    return {{IdRole, "profileId"},
            {LabelRole, "label"},
            {UrlRole, "url"},
            {LastUpdateDateRole, "lastUpdateDate"},
            {AutoUpdateRole, "autoUpdate"},
            {AutoUpdateMinutesRole, "autoUpdateMinutes"},
            {SubscriptionInfoRole, "subscriptionInfo"},
            {IsUpdatingRole, "isUpdating"},
            {CurrentRole, "current"}};
}

// Searches the shown rows from the top and returns the first match. The result is a position, not
// a lasting handle: a later update() may move the profile.
int ProfileListModel::indexOf(const QString &id) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].profile.id == id) return int(i);
    return -1;
}

} // namespace mv
