#pragma once
// One state cell per field of the configuration. Each mirrors its field of
// `stateRecords().config`: an accepted change is written into that field at
// once (the other fields stay as the record holds them at that moment), so
// the record and the live cells never disagree. Saving is the controller's,
// driven by `configStateProvider`.
#include "providers/cell_container.h"
#include "providers/state_records.h"

namespace mv {

/// Mirrors one field of the configuration.
template<class T, T Config::*Field> class ConfigField : public MirrorNotifier<T> {
public:
    T build() override { return stateRecords().config.*Field; }
    /// Sets the result of `builder` applied to the current value. A builder
    /// that throws changes nothing.
    template<class F> void updateState(F &&builder) { this->update(std::forward<F>(builder)); }

protected:
    void onUpdate(const T &value) override { stateRecords().config.*Field = value; }
};

using AppSetting = ConfigField<AppSettingProps, &Config::appSetting>;
using WindowSetting = ConfigField<WindowProps, &Config::windowProps>;
using VpnSetting = ConfigField<VpnProps, &Config::vpnProps>;
using NetworkSetting = ConfigField<NetworkProps, &Config::networkProps>;
using ThemeSetting = ConfigField<ThemeProps, &Config::themeProps>;
using CurrentProfileId = ConfigField<std::optional<QString>, &Config::currentProfileId>;
using AppDAVSetting = ConfigField<std::optional<DAV>, &Config::dav>;
using OverrideDns = ConfigField<bool, &Config::overrideDns>;
using HotKeyActions = ConfigField<std::vector<HotKeyAction>, &Config::hotKeyActions>;
using ProxiesStyleSetting = ConfigField<ProxiesStyle, &Config::proxiesStyle>;
using Scripts = ConfigField<std::vector<Script>, &Config::scripts>;
using Rules = ConfigField<std::vector<Rule>, &Config::rules>;
using PatchClashConfig = ConfigField<ClashConfig, &Config::patchClashConfig>;

class Profiles : public ConfigField<std::vector<Profile>, &Config::profiles> {
public:
    /// Replaces the profile with the same id in place, or appends it; the
    /// stored copy's label is made unique among the other profiles and its
    /// updating flag is cleared.
    void setProfile(const Profile &profile);
    /// The label to store for `label` of profile `id`: while another profile
    /// bears the wanted label ("label", or the id when there is none), the
    /// next counter form of it ("Work" → "Work(1)" → "Work(2)").
    static std::optional<QString> uniqueLabel(const std::vector<Profile> &profiles,
                                              const std::optional<QString> &label, const QString &id);
};

inline const auto appSettingProvider = notifierCell<AppSetting>(QStringLiteral("appSettingProvider"));
inline const auto windowSettingProvider =
    notifierCell<WindowSetting>(QStringLiteral("windowSettingProvider"));
inline const auto vpnSettingProvider = notifierCell<VpnSetting>(QStringLiteral("vpnSettingProvider"));
inline const auto networkSettingProvider =
    notifierCell<NetworkSetting>(QStringLiteral("networkSettingProvider"));
inline const auto themeSettingProvider = notifierCell<ThemeSetting>(QStringLiteral("themeSettingProvider"));
inline const auto profilesProvider = notifierCell<Profiles>(QStringLiteral("profilesProvider"));
inline const auto currentProfileIdProvider =
    notifierCell<CurrentProfileId>(QStringLiteral("currentProfileIdProvider"));
inline const auto appDAVSettingProvider =
    notifierCell<AppDAVSetting>(QStringLiteral("appDAVSettingProvider"));
inline const auto overrideDnsProvider = notifierCell<OverrideDns>(QStringLiteral("overrideDnsProvider"));
inline const auto hotKeyActionsProvider =
    notifierCell<HotKeyActions>(QStringLiteral("hotKeyActionsProvider"));
inline const auto proxiesStyleSettingProvider =
    notifierCell<ProxiesStyleSetting>(QStringLiteral("proxiesStyleSettingProvider"));
inline const auto scriptsProvider = notifierCell<Scripts>(QStringLiteral("scriptsProvider"));
inline const auto rulesProvider = notifierCell<Rules>(QStringLiteral("rulesProvider"));
inline const auto patchClashConfigProvider =
    notifierCell<PatchClashConfig>(QStringLiteral("patchClashConfigProvider"));

} // namespace mv
