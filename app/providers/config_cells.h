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

// The cells are defined in config_cells.cpp: each one's element code is emitted there
// once, instead of in every file that includes this header.

extern const NotifierCell<AppSetting> appSettingProvider;
extern const NotifierCell<WindowSetting> windowSettingProvider;
extern const NotifierCell<VpnSetting> vpnSettingProvider;
extern const NotifierCell<NetworkSetting> networkSettingProvider;
extern const NotifierCell<ThemeSetting> themeSettingProvider;
extern const NotifierCell<Profiles> profilesProvider;
extern const NotifierCell<CurrentProfileId> currentProfileIdProvider;
extern const NotifierCell<AppDAVSetting> appDAVSettingProvider;
extern const NotifierCell<OverrideDns> overrideDnsProvider;
extern const NotifierCell<HotKeyActions> hotKeyActionsProvider;
extern const NotifierCell<ProxiesStyleSetting> proxiesStyleSettingProvider;
extern const NotifierCell<Scripts> scriptsProvider;
extern const NotifierCell<Rules> rulesProvider;
extern const NotifierCell<PatchClashConfig> patchClashConfigProvider;

} // namespace mv
