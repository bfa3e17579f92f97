#pragma once
// What one core setup of a profile is built from, and the rule that decides
// whether the core must be configured again.
#include "common/record.h"
#include "enum/enum.h"
#include "models/dns.h"
#include "models/rule.h"

#include <optional>
#include <vector>

namespace mv {

struct SetupState {
    std::optional<QString> profileId;
    /// Milliseconds since 1970-01-01 UTC.
    std::optional<qint64> profileLastUpdateDate;
    OverwriteType overwriteType = OverwriteType::standard;
    std::vector<Rule> addedRules;
    std::optional<QString> scriptContent;
    bool overrideDns = false;
    Dns dns;
    /// Always empty on this platform.
    QStringList appAccelerationRules;
    bool operator==(const SetupState &) const = default;

    /// Whether the core must be configured again to reach this state from
    /// `last` (nullptr: nothing was set up yet). A change of the overwrite
    /// type always needs a setup, since the rules and the script are applied
    /// by different means; within one type only the part that type applies
    /// counts; the DNS counts only while it overrides the profile's own.
    bool needSetup(const SetupState *last) const;
    bool needSetup(const std::optional<SetupState> &last) const { return needSetup(last ? &*last : nullptr); }
};
MV_RECORD(SetupState, profileId, profileLastUpdateDate, overwriteType, addedRules, scriptContent, overrideDns,
          dns, appAccelerationRules)

} // namespace mv
