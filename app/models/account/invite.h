/*
 * Holds the invitation data as plain values that the record macro ties to JSON. Each struct names
 * its fields a second time in MV_RECORD and uses snake-case keys, so monthFillInviteCount travels
 * as month_fill_invite_count. Each also sets kAllRequired, so the zero defaults serve a freshly
 * built value and do not stand in for a missing key. InviteRewardConfig nests InviteRewardItem;
 * the other structs stand alone.
 */
#pragma once
// Invitation statistics, progress toward the next reward, reward tiers, the
// invited users and the rewards received.
#include "common/record.h"

#include <vector>

namespace mv {

// The same four counters over two spans, the month and the half year; nothing here derives one
// span from the other. GlobalUserState holds this as an optional, so "not loaded" stays distinct
// from all zeros.
struct InviteStats {
    qint64 monthFillInviteCount = 0;
    qint64 monthValidInviteCount = 0;
    qint64 monthNormalPoints = 0;
    qint64 monthCommissionPoints = 0;
    qint64 halfYearFillInviteCount = 0;
    qint64 halfYearValidInviteCount = 0;
    qint64 halfYearNormalPoints = 0;
    qint64 halfYearCommissionPoints = 0;
    QString myInviteCode;

    bool operator==(const InviteStats &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
// A field added to the struct but not to this list would still count in operator==, yet would not
// be read or written.
MV_RECORD(InviteStats, monthFillInviteCount, monthValidInviteCount, monthNormalPoints, monthCommissionPoints,
          halfYearFillInviteCount, halfYearValidInviteCount, halfYearNormalPoints, halfYearCommissionPoints,
          myInviteCode)

struct InviteProgress {
    qint64 currentCount = 0;    ///< valid invitations so far
    qint64 nextRewardCount = 0; ///< count at which the next reward unlocks
    QString nextRewardDesc;
    // Nothing here checks it against currentCount and nextRewardCount, so the three can disagree.
    qint64 progress = 0; ///< carried as sent

    bool operator==(const InviteProgress &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(InviteProgress, currentCount, nextRewardCount, nextRewardDesc, progress)

/// One reward tier.
struct InviteRewardItem {
    qint64 requiredCount = 0; ///< valid invitations this month needed
    qint64 rewardType = 0;    ///< the backend's numbering
    qint64 planDays = 0;
    qint64 planFlow = 0;
    qint64 points = 0;
    QString description;
    qint64 status = 0; ///< 1 claimed, 0 not claimed

    bool operator==(const InviteRewardItem &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(InviteRewardItem, requiredCount, rewardType, planDays, planFlow, points, description, status)

struct InviteRewardConfig {
    // Sits under the key "list" of an object; a bare array is not this struct's form.
    std::vector<InviteRewardItem> list;

    bool operator==(const InviteRewardConfig &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(InviteRewardConfig, list)

/// One invited user.
struct InviteItem {
    qint64 inviteLogId = 0;
    qint64 beInviteUserId = 0;
    QString beInviteAccount;
    // Number and text are separate fields, here and for the reward status; no mapping between them
    // is kept.
    qint64 inviteStatus = 0;
    QString inviteStatusText;
    qint64 rewardStatus = 0;
    QString rewardStatusText;
    QString createdAt;

    bool operator==(const InviteItem &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(InviteItem, inviteLogId, beInviteUserId, beInviteAccount, inviteStatus, inviteStatusText,
          rewardStatus, rewardStatusText, createdAt)

/// One reward received.
struct RewardRecordItem {
    qint64 rewardLogId = 0;
    qint64 rewardType = 0;
    QString rewardTitle;
    QString rewardDesc;
    qint64 rewardStatus = 0;
    QString createdAt;

    bool operator==(const RewardRecordItem &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(RewardRecordItem, rewardLogId, rewardType, rewardTitle, rewardDesc, rewardStatus, createdAt)

} // namespace mv
