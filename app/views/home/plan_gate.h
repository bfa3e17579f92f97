#pragma once
// The account-rights gates in front of connecting, choosing a node and
// testing delays, and the plan figures the home tab shows. Pure decisions
// over the account state and the current time; the callers show the notice
// and open the plans page.
#include "models/account/global_user_state.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace mv {

/// What the plan gate decided: go on, or refuse with one notice and maybe
/// the plans page.
struct PlanGateDecision {
    bool allowed = false;
    /// Source text of the notice (empty when allowed).
    QString notice;
    bool openPlans = false;
    bool operator==(const PlanGateDecision &) const = default;
};

/// The subscription figures of a signed-in account with user information,
/// absent figures read as the gates read them.
struct PlanQuota {
    qint64 quota = 0;
    qint64 used = 0;
    qint64 expiredAt = 0;
    /// Expiry above 0 and `now` not before it.
    bool expired(const QDateTime &now) const;
};

/// The figures, or nothing when the account has no user or subscription information.
std::optional<PlanQuota> planQuota(const GlobalUserState &user);

/// Guards connecting and choosing a node.
PlanGateDecision checkVipAndFlow(const GlobalUserState &user, const QDateTime &now);

/// Why a delay test is refused, or nothing when it may run.
std::optional<QString> getSpeedTestBlockReason(const GlobalUserState &user, bool running,
                                               const QDateTime &now);

/// The plan button's figures.
struct PlanButtonFigures {
    bool vip = false;
    /// Remaining traffic in GiB, one decimal ("7.0").
    QString remaining;
    int daysLeft = 0;
    bool operator==(const PlanButtonFigures &) const = default;
};
PlanButtonFigures planButtonFigures(const GlobalUserState &user, const QDateTime &now);

} // namespace mv
