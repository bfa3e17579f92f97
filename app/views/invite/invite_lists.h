#pragma once
// The rows of the invite centre's lists: the reward tiers with the action
// each one offers, and the rewards received.
#include "models/account/invite.h"
#include "views/models/row_list_model.h"

#include <QtQml/qqmlregistration.h>

namespace mv {

class InviteTierListModel : public mv::RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the invite centre")

public:
    /// What a tier's button does.
    enum Action {
        Claimed, ///< "已领取", muted, no action
        Claim,   ///< "领取奖励": the reward-choice dialog
        Invite,  ///< "去邀请": the share dialog
    };
    Q_ENUM(Action)
    enum Role { DescriptionRole = Qt::UserRole + 1, RequiredCountRole, ActionRole };

    struct Row {
        InviteRewardItem tier;
        Action action = Invite;
        bool operator==(const Row &) const = default;
    };

    using RowListModel::RowListModel;

    /// The button of a tier with `currentCount` valid invitations.
    static Action actionOf(const InviteRewardItem &tier, qint64 currentCount);

    void setTiers(const std::vector<InviteRewardItem> &tiers, qint64 currentCount);
    const std::vector<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Row> m_rows;
};

class RewardRecordListModel : public mv::RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the reward records sheet")

public:
    enum Role { TitleRole = Qt::UserRole + 1, CreatedAtRole, DescriptionRole };

    using RowListModel::RowListModel;

    void setRecords(std::vector<RewardRecordItem> records);
    const std::vector<RewardRecordItem> &records() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<RewardRecordItem> m_rows;
};

} // namespace mv
