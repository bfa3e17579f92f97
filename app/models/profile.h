#pragma once
// A subscription profile: the metadata of a core configuration whose YAML
// lives in its own file, named after the profile's id.
#include "common/record.h"
#include "enum/enum.h"
#include "models/date_time.h"
#include "models/rule.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace mv {

class AppPath;

/// Traffic and expiry figures of a subscription (bytes; expiry in seconds
/// since the epoch, 0 for none).
struct SubscriptionInfo {
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;

    bool operator==(const SubscriptionInfo &) const = default;
};
MV_RECORD(SubscriptionInfo, upload, download, total, expire)

struct StandardOverwrite {
    std::vector<Rule> addedRules;
    /// Ids of global rules left out for this profile.
    QStringList disabledRuleIds;
    bool operator==(const StandardOverwrite &) const = default;
};
MV_RECORD(StandardOverwrite, addedRules, disabledRuleIds)

struct ScriptOverwrite {
    std::optional<QString> scriptId;
    bool operator==(const ScriptOverwrite &) const = default;
};
MV_RECORD(ScriptOverwrite, scriptId)

/// How the rules of the built core configuration are changed for a profile.
struct Overwrite {
    OverwriteType type = OverwriteType::standard;
    StandardOverwrite standardOverwrite;
    ScriptOverwrite scriptOverwrite;
    bool operator==(const Overwrite &) const = default;
};
MV_RECORD(Overwrite, type, standardOverwrite, scriptOverwrite)

struct OverrideRule {
    OverrideRuleType type = OverrideRuleType::added;
    std::vector<Rule> overrideRules;
    std::vector<Rule> addedRules;
    bool operator==(const OverrideRule &) const = default;
};
MV_RECORD(OverrideRule, type, overrideRules, addedRules)

struct OverrideData {
    bool enable = false;
    OverrideRule rule;
    bool operator==(const OverrideData &) const = default;
};
MV_RECORD(OverrideData, enable, rule)

struct Profile {
    /// Names the profile's file; must be a safe file name to be used as one.
    QString id;
    std::optional<QString> label;
    std::optional<QString> currentGroupName;
    /// Non-empty for a profile whose file may be fetched again.
    QString url;
    /// Local time of the last successful update, kept to the microsecond.
    std::optional<DateTime> lastUpdateDate;
    std::chrono::microseconds autoUpdateDuration{0};
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    /// Group name → name of the proxy the user chose in it.
    std::map<QString, QString> selectedMap;
    std::set<QString> unfoldSet;
    OverrideData overrideData;
    Overwrite overwrite;
    /// Transient; never stored.
    bool isUpdating = false;

    bool operator==(const Profile &) const = default;
    static constexpr std::string_view kRequired[] = {"id", "autoUpdateDuration"};
    static constexpr std::string_view kNotInJson[] = {"isUpdating"};

    /// A new profile for `url`: a fresh unique id, updated automatically
    /// every day, nothing selected.
    static Profile normal(const QString &url = QString(), std::optional<QString> label = std::nullopt);

    /// "profiles/<id>.yaml" under the home folder; throws InvalidArgumentError
    /// when the id is not a single safe file name.
    QString filePath(const AppPath &paths) const;
};
MV_RECORD(Profile, id, label, currentGroupName, url, lastUpdateDate, autoUpdateDuration, subscriptionInfo,
          autoUpdate, selectedMap, unfoldSet, overrideData, overwrite, isUpdating)

/// Stored as local time without a zone; a stored time with a zone is read
/// and turned into local time.
template<> struct FieldCodec<&Profile::lastUpdateDate> {
    static Json encode(const std::optional<DateTime> &d) { return d ? toJson(d->toLocal()) : Json(nullptr); }
    static std::optional<DateTime> decode(const Json &j, const std::string &path) {
        return JsonCodec<DateTime>::decode(j, path).toLocal();
    }
};

/// The first profile with this id, or nullptr.
const Profile *getProfile(const std::vector<Profile> &profiles, const QString &id);

} // namespace mv
