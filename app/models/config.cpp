/*
 * Loads, saves and adjusts the whole stored configuration. Loading an older document first
 * rearranges its JSON in place, then decodes it, then switches runtime logging off. The
 * normalising methods leave the object itself unchanged and return a new one, built through
 * copyWith when something has to differ.
 */
#include "models/config.h"

#include <algorithm>

namespace mv {

namespace {

/// Moves settings that older versions kept elsewhere into today's places.
/// Throws (and so stops) at the first value of an unexpected shape; what was
/// changed before stays changed.
void migrateLegacyLayout(Json &json) {
    if (!json.is_object()) return;
    // Access control once lived at the top level, switched by "isAccessControl".
    if (const auto ac = json.find("accessControl"); ac != json.end() && !ac->is_null()) {
        // The old switch moves inside the object: "isAccessControl": true becomes "enable": true.
        // Without the old key, "enable" is set to null, even over an existing value.
        const auto flag = json.find("isAccessControl");
        (*ac)["enable"] = flag == json.end() ? Json(nullptr) : *flag; // a text or a list throws here
        // The copy is made after "enable" is set, so the nested object carries the switch too.
        // Without a "vpnProps" value nothing is copied.
        if (const auto vpn = json.find("vpnProps"); vpn != json.end() && !vpn->is_null())
            (*vpn)["accessControl"] = *ac;
    }
    // Scripts once lived in a "scriptProps" object.
    const auto scripts = json.find("scripts");
    // Scripts already in today's place win; the old object is looked at only when they are missing
    // or null.
    if (scripts == json.end() || scripts->is_null()) {
        if (const auto props = json.find("scriptProps"); props != json.end() && !props->is_null()) {
            if (!props->is_object()) throw DecodeError("scriptProps: expected object");
            // Taken as a separate value before json gains a key, so the insertion cannot disturb
            // what is being read. A missing inner key gives null.
            Json moved = props->value("scripts", Json(nullptr));
            json["scripts"] = std::move(moved);
        }
    }
}

void requireObject(const Json &j, const std::string &path) {
    if (!j.is_object()) record_detail::throwKind(path, "object", j);
}

} // namespace

AppSettingProps FieldCodec<&Config::appSetting>::decode(const Json &j, const std::string &path) {
    // Checked first because safeFromJson would accept null and return defaults.
    requireObject(j, path);
    return AppSettingProps::safeFromJson(j, path);
}

ThemeProps FieldCodec<&Config::themeProps>::decode(const Json &j, const std::string &path) {
    requireObject(j, path);
    return ThemeProps::safeFromJson(j);
}

Config Config::compatibleFromJson(Json &json) {
    try {
        migrateLegacyLayout(json);
    } catch (...) {
        // An older layout that cannot be migrated is left as far as it got.
    }
    // Outside the try block, so a failure to decode still reaches the caller. The caller's json
    // keeps the migrated layout.
    return fromJson(json).normalizeRuntimeLogging();
}

Config Config::fromJson(const Json &json) {
    return mv::fromJson<Config>(json);
}

Json Config::toJson() const {
    return mv::toJson(*this);
}

Config Config::copyWith(const ConfigChanges &c) const {
    Config out = *this;
    if (c.appSetting) out.appSetting = *c.appSetting;
    if (c.profiles) out.profiles = *c.profiles;
    if (c.hotKeyActions) out.hotKeyActions = *c.hotKeyActions;
    // For this field "none" is a value of its own, so a plain optional could not tell "leave as it
    // is" from "clear"; the patch type carries that difference.
    out.currentProfileId = c.currentProfileId.applyTo(currentProfileId);
    if (c.overrideDns) out.overrideDns = *c.overrideDns;
    out.dav = c.dav.applyTo(dav);
    if (c.networkProps) out.networkProps = *c.networkProps;
    if (c.vpnProps) out.vpnProps = *c.vpnProps;
    if (c.themeProps) out.themeProps = *c.themeProps;
    if (c.proxiesStyle) out.proxiesStyle = *c.proxiesStyle;
    if (c.windowProps) out.windowProps = *c.windowProps;
    if (c.patchClashConfig) out.patchClashConfig = *c.patchClashConfig;
    if (c.scripts) out.scripts = *c.scripts;
    if (c.rules) out.rules = *c.rules;
    return out;
}

const Profile *Config::currentProfile() const {
    if (!currentProfileId) return nullptr;
    return getProfile(profiles, *currentProfileId);
}

std::optional<QString> resolveCurrentProfileId(const std::optional<QString> &current,
                                               const std::vector<QString> &profileIds) {
    if (profileIds.empty()) return std::nullopt;
    // With profiles a and b, a current id of b stays, while c or no id at all gives a.
    if (current && std::find(profileIds.begin(), profileIds.end(), *current) != profileIds.end())
        return current;
    return profileIds.front();
}

Config Config::normalizeProfileSelection() const {
    std::vector<QString> ids;
    ids.reserve(profiles.size());
    for (const Profile &p : profiles)
        ids.push_back(p.id);
    const auto resolved = resolveCurrentProfileId(currentProfileId, ids);
    // Covers the case of no profiles and no selection as well, where both sides are empty.
    if (resolved == currentProfileId) return *this;
    // An empty result must be passed as an explicit patch holding nullopt, so that a stale id is
    // cleared when no profiles remain.
    return copyWith(
        {.currentProfileId = resolved ? Patch<QString>(*resolved) : Patch<QString>(std::nullopt)});
}

Config Config::normalizeRuntimeLogging() const {
    // Only the log switch is reset; the other settings are carried over through the copy below.
    if (!appSetting.openLogs) return *this;
    AppSettingProps settings = appSetting;
    settings.openLogs = false;
    return copyWith({.appSetting = settings});
}

} // namespace mv
