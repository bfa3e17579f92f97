/*
 * Feeds two flat lists to QML: the reward tiers, with a button action worked out from the
 * invitation count, and the rewards received. Each setter hands applyRows the new rows, a key that
 * tells rows apart and a function naming the roles that differ between two rows. data() then
 * answers from the stored rows.
 */
#include "views/invite/invite_lists.h"

namespace mv {

// Status 1 wins whatever the count, and the count matters only for status 0: with 5 required, a
// count of 5 gives Claim and 4 gives Invite. A status other than 0 or 1 gives Invite even when the
// count is reached.
InviteTierListModel::Action InviteTierListModel::actionOf(const InviteRewardItem &tier, qint64 currentCount) {
    if (tier.status == 1) return Claimed;
    if (tier.status == 0 && currentCount >= tier.requiredCount) return Claim;
    return Invite;
}

void InviteTierListModel::setTiers(const std::vector<InviteRewardItem> &tiers, qint64 currentCount) {
    std::vector<Row> next;
    next.reserve(tiers.size());
    // The action is stored with the row, so a new count reaches the buttons only through another
    // setTiers call.
    for (const InviteRewardItem &tier : tiers)
        next.push_back(Row{tier, actionOf(tier, currentCount)});
    applyRows(
        m_rows, std::move(next),
        [](const Row &r) { return QString::number(r.tier.requiredCount) + u'\n' + r.tier.description; },
        [](const Row &a, const Row &b) {
            // Count and description are part of the key, which leaves the action as the one
            // exposed value to compare.
            QList<int> roles;
            if (a.action != b.action) roles << ActionRole;
            return roles;
        });
}

int InviteTierListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant InviteTierListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case DescriptionRole:
        return row.tier.description;
    case RequiredCountRole:
        return row.tier.requiredCount;
    case ActionRole:
        return int(row.action);
    default:
        return {};
    }
}

QHash<int, QByteArray> InviteTierListModel::roleNames() const {
    return {{DescriptionRole, "description"}, {RequiredCountRole, "requiredCount"}, {ActionRole, "action"}};
}

void RewardRecordListModel::setRecords(std::vector<RewardRecordItem> records) {
    applyRows(
        m_rows, std::move(records),
        [](const RewardRecordItem &r) {
            return QString::number(r.rewardLogId) + u'\n' + r.createdAt + u'\n' + r.rewardTitle;
        },
        [](const RewardRecordItem &a, const RewardRecordItem &b) {
            // Title and time belong to the key, so a change in either makes a different row rather
            // than a changed role.
            QList<int> roles;
            if (a.rewardDesc != b.rewardDesc) roles << DescriptionRole;
            return roles;
        });
}

int RewardRecordListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RewardRecordListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const RewardRecordItem &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case TitleRole:
        return row.rewardTitle;
    case CreatedAtRole:
        return row.createdAt;
    case DescriptionRole:
        return row.rewardDesc;
    default:
        return {};
    }
}

QHash<int, QByteArray> RewardRecordListModel::roleNames() const {
    return {{TitleRole, "title"}, {CreatedAtRole, "createdAt"}, {DescriptionRole, "rewardDesc"}};
}

} // namespace mv
