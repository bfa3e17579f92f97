#pragma once
// What one core setup of a profile is built from, and the rule that decides
// whether the core must be configured again.
#include "common/record.h"
#include "enum/enum.h"
#include "models/clash_config.h"
#include "models/dns.h"
#include "models/rule.h"

#include <optional>
#include <vector>

namespace mv {

struct Config;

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
    // The patch keys the core setup writes and the runtime update does not
    // push: changing one of them needs a new setup.
    OrderedMap<QString> hosts;
    GeoXUrl geoXUrl;
    std::optional<QString> globalUa;
    qint64 port = 0;
    qint64 socksPort = 0;
    qint64 redirPort = 0;
    qint64 tproxyPort = 0;
    qint64 keepAliveInterval = 30;
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    bool operator==(const SetupState &) const = default;

    /// What a setup of `profileId` is built from, read from `config`. Never
    /// fails: an unknown or absent id gives a state without the profile's
    /// fields, with the standard overwrite type and the global rules only.
    /// The update date is kept as UTC milliseconds, so a change of time zone
    /// alone changes nothing.
    static SetupState fromConfig(const Config &config, const std::optional<QString> &profileId);

    /// Whether the core must be configured again to reach this state from
    /// `last` (nullptr: nothing was set up yet). A change of the overwrite
    /// type always needs a setup, since the rules and the script are applied
    /// by different means; within one type only the part that type applies
    /// counts; the DNS counts only while it overrides the profile's own.
    bool needSetup(const SetupState *last) const;
    bool needSetup(const std::optional<SetupState> &last) const { return needSetup(last ? &*last : nullptr); }
};
MV_RECORD(SetupState, profileId, profileLastUpdateDate, overwriteType, addedRules, scriptContent, overrideDns,
          dns, appAccelerationRules, hosts, geoXUrl, globalUa, port, socksPort, redirPort, tproxyPort,
          keepAliveInterval, geodataLoader)

} // namespace mv
