#pragma once
// The whole persisted user configuration, one JSON document under the
// preferences key "config". Writing it gives exactly its 14 keys in order;
// other keys of a stored document are ignored and disappear at the next save.
#include "common/patch.h"
#include "common/record.h"
#include "models/app_setting_props.h"
#include "models/appearance_props.h"
#include "models/clash_config.h"
#include "models/dav.h"
#include "models/hot_key_action.h"
#include "models/network_props.h"
#include "models/profile.h"
#include "models/rule.h"
#include "models/script.h"
#include "models/window_props.h"

#include <optional>
#include <vector>

namespace mv {

struct ConfigChanges;

struct Config {
    AppSettingProps appSetting;
    std::vector<Profile> profiles;
    std::vector<HotKeyAction> hotKeyActions;
    std::optional<QString> currentProfileId;
    /// The DNS section of `patchClashConfig` replaces the profile's own.
    bool overrideDns = false;
    std::optional<DAV> dav;
    NetworkProps networkProps;
    VpnProps vpnProps;
    ThemeProps themeProps = defaultThemeProps();
    ProxiesStyle proxiesStyle;
    WindowProps windowProps;
    /// The user's patch laid over every profile's core configuration.
    ClashConfig patchClashConfig;
    std::vector<Script> scripts;
    /// Global rules, added to the rules of every profile with a standard overwrite.
    std::vector<Rule> rules;

    bool operator==(const Config &) const = default;

    /// Loads a stored document: migrates older layouts in `json` itself
    /// (errors there are swallowed and stop the migration where they
    /// happened), decodes, and switches the log viewer off. Throws DecodeError
    /// naming the key when a value has the wrong type.
    static Config compatibleFromJson(Json &json);
    /// Plain decoding: no migration, no normalisation.
    static Config fromJson(const Json &json);
    Json toJson() const;

    /// A copy with the given fields replaced. `currentProfileId` and `dav`
    /// tell "not passed" (kept) from an explicit null (cleared).
    Config copyWith(const ConfigChanges &changes) const;

    /// The profile whose id is `currentProfileId`, or nullptr.
    const Profile *currentProfile() const;
    /// `currentProfileId` made valid for `profiles`: kept when listed, else
    /// the first profile's id, none without profiles.
    Config normalizeProfileSelection() const;
    /// The log viewer switched off, every other field kept.
    Config normalizeRuntimeLogging() const;
};
MV_RECORD(Config, appSetting, profiles, hotKeyActions, currentProfileId, overrideDns, dav, networkProps,
          vpnProps, themeProps, proxiesStyle, windowProps, patchClashConfig, scripts, rules)

struct ConfigChanges {
    std::optional<AppSettingProps> appSetting;
    std::optional<std::vector<Profile>> profiles;
    std::optional<std::vector<HotKeyAction>> hotKeyActions;
    Patch<QString> currentProfileId;
    std::optional<bool> overrideDns;
    Patch<DAV> dav;
    std::optional<NetworkProps> networkProps;
    std::optional<VpnProps> vpnProps;
    std::optional<ThemeProps> themeProps;
    std::optional<ProxiesStyle> proxiesStyle;
    std::optional<WindowProps> windowProps;
    std::optional<ClashConfig> patchClashConfig;
    std::optional<std::vector<Script>> scripts;
    std::optional<std::vector<Rule>> rules;
};

/// The profile to select among `profileIds`: none without profiles; `current`
/// when it is listed; else the first.
std::optional<QString> resolveCurrentProfileId(const std::optional<QString> &current,
                                               const std::vector<QString> &profileIds);

template<> struct FieldCodec<&Config::appSetting> {
    static Json encode(const AppSettingProps &v) { return mv::toJson(v); }
    static AppSettingProps decode(const Json &j, const std::string &path);
};

template<> struct FieldCodec<&Config::themeProps> {
    static Json encode(const ThemeProps &v) { return mv::toJson(v); }
    static ThemeProps decode(const Json &j, const std::string &path);
};

} // namespace mv
