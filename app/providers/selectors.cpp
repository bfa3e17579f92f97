/*
 * Computes derived cells by combining configuration and runtime cells inside lambdas. A lambda
 * reads its inputs through ref.watch, often narrowed with select, and returns a freshly built
 * value. Some cells build on others: the current profile feeds the selection map, and that map
 * joins the filtered groups in the tray state, while the dashboard state feeds the IP check. Two
 * families, the colour scheme and the setup state, also read stateRecords() directly. Such a read
 * registers no dependency, so only the watches beside it decide when they are recomputed.
 */
#include "providers/selectors.h"

#include <algorithm>

namespace mv {

// Scans in list order and returns a copy of the first match, so with duplicate ids the earlier
// profile wins. A missing id gives an empty result without looking at the list.
std::optional<Profile> findProfile(const std::vector<Profile> &profiles, const std::optional<QString> &id) {
    if (!id) return std::nullopt;
    for (const auto &p : profiles)
        if (p.id == *id) return p;
    return std::nullopt;
}

// Passed directly as a selection by updateParamsProvider, so only the fields copied here can
// trigger that cell; an edit to the DNS part of the configuration, for instance, leaves the result
// equal. A field added to UpdateParams has to be copied here too, or it keeps its default.
UpdateParams updateParamsOf(const ClashConfig &c) {
    UpdateParams p;
    p.tun = c.tun;
    p.mixedPort = c.mixedPort;
    p.allowLan = c.allowLan;
    p.findProcessMode = c.findProcessMode;
    p.mode = c.mode;
    p.logLevel = c.logLevel;
    p.ipv6 = c.ipv6;
    p.tcpConcurrent = c.tcpConcurrent;
    p.externalController = c.externalController;
    p.unifiedDelay = c.unifiedDelay;
    return p;
}

QColor seedColor(const std::optional<qint64> &primaryColor, Brightness brightness,
                 const StateRecords &records) {
    // The narrowing keeps the low 32 bits as alpha, red, green, blue. 4284960932 is 0xFF6750A4, an
    // opaque colour too large for a signed 32-bit value, and -1 becomes opaque white. fromRgba
    // keeps the alpha byte, which the plain QRgb constructor of QColor would ignore.
    if (primaryColor) return QColor::fromRgba(QRgb(quint32(*primaryColor)));
    // An entry that exists but holds an invalid colour counts as absent, so the search moves on to
    // the accent colour.
    if (auto it = records.corePalette.find(brightness);
        it != records.corePalette.end() && it->second.isValid())
        return it->second;
    return records.accentColor.isValid() ? records.accentColor : StateRecords::kFallbackAccent;
}

namespace {
// Reduces the running time to a flag before cells compare it. While the time moves from 1000 to
// 2000 the flag stays true, so cells watching it through this function are not recomputed. A
// stored time of 0 still counts as set.
bool isSet(const std::optional<qint64> &runTime) {
    return runTime.has_value();
}
} // namespace

const Cell<bool> isStartProvider = computedCell(
    QStringLiteral("isStartProvider"), [](CellRef &ref) { return ref.watch(runTimeProvider.select(isSet)); });

// A view of 1000 with a side panel of 80 gives 920. The difference is not clamped, so it goes
// negative when the panel is wider than the view.
const Cell<double> contentWidthProvider =
    computedCell(QStringLiteral("contentWidthProvider"),
                 [](CellRef &ref) { return ref.watch(viewWidthProvider) - ref.watch(sideWidthProvider); });

const Cell<double> overlayTopOffsetProvider =
    computedCell(QStringLiteral("overlayTopOffsetProvider"), [](CellRef &ref) {
        constexpr double kBase = 56;
        constexpr double kHeaderHeight = 28;
        const bool mobile = ref.watch(isMobileViewProvider);
        const int version = ref.watch(versionProvider);
        ref.watch(viewSizeProvider); // a resize recomputes
        // The && binds tighter than the ?:, so both conditions must hold for the header height to
        // be added: version 14 on a mobile view gives 84, version 10 on the same view gives 56.
        return version > 10 && mobile ? kBase + kHeaderHeight : kBase;
    });

const Cell<Config> configStateProvider =
    computedCell(QStringLiteral("configStateProvider"), [](CellRef &ref) {
        // Starts from a default Config and fills it field by field, so a field without a line here
        // would keep its default whatever its cell holds. The cells are watched whole, because
        // every part of them ends up in the result.
        Config c;
        c.appSetting = ref.watch(appSettingProvider);
        c.profiles = ref.watch(profilesProvider);
        c.hotKeyActions = ref.watch(hotKeyActionsProvider);
        c.currentProfileId = ref.watch(currentProfileIdProvider);
        c.overrideDns = ref.watch(overrideDnsProvider);
        c.dav = ref.watch(appDAVSettingProvider);
        c.networkProps = ref.watch(networkSettingProvider);
        c.vpnProps = ref.watch(vpnSettingProvider);
        c.themeProps = ref.watch(themeSettingProvider);
        c.proxiesStyle = ref.watch(proxiesStyleSettingProvider);
        c.windowProps = ref.watch(windowSettingProvider);
        c.patchClashConfig = ref.watch(patchClashConfigProvider);
        c.scripts = ref.watch(scriptsProvider);
        c.rules = ref.watch(rulesProvider);
        return c;
    });

const Cell<std::optional<Profile>> currentProfileProvider =
    computedCell(QStringLiteral("currentProfileProvider"), [](CellRef &ref) {
        // The id is watched first and captured by value in the selection below. Switching profiles
        // therefore runs the lookup with the new id, while an edit to some other profile selects
        // an equal value and passes unnoticed.
        const std::optional<QString> id = ref.watch(currentProfileIdProvider);
        return ref.watch(
            profilesProvider.select([id](const std::vector<Profile> &ps) { return findProfile(ps, id); }));
    });

const ComputedFamily<std::optional<Profile>, QString> profileProvider =
    computedFamily<QString>(QStringLiteral("profileProvider"), [](CellRef &ref, const QString &id) {
        // Does the same lookup for a fixed id, independent of which profile is current. Removing
        // that profile from the list turns the value empty instead of failing.
        return ref.watch(profilesProvider.select(
            [id](const std::vector<Profile> &ps) { return findProfile(ps, std::optional<QString>(id)); }));
    });

const Cell<std::map<QString, QString>> selectedMapProvider =
    computedCell(QStringLiteral("selectedMapProvider"), [](CellRef &ref) {
        // Without a current profile the result is an empty map, so readers need no separate case
        // for it. Changes to the profile's other fields stop at this selection.
        return ref.watch(currentProfileProvider.select([](const std::optional<Profile> &p) {
            return p ? p->selectedMap : std::map<QString, QString>();
        }));
    });

const Cell<GroupsState> currentGroupsStateProvider =
    computedCell(QStringLiteral("currentGroupsStateProvider"), [](CellRef &ref) {
        // Only the mode is selected, so changing a port does not run the grouping again. A change
        // of either the mode or the groups does.
        const Mode mode =
            ref.watch(patchClashConfigProvider.select([](const ClashConfig &c) { return c.mode; }));
        // A reload that only moved current members compares equal here, so
        // nothing is copied or rebuilt for it.
        const GroupList groups = ref.watch(
            groupsProvider.select([](const Snapshot<std::vector<Group>> &g) { return GroupList(g); }));
        return GroupsState::forMode(mode, *groups);
    });

const Cell<UpdateParams> updateParamsProvider =
    computedCell(QStringLiteral("updateParamsProvider"), [](CellRef &ref) {
        const RouteMode routeMode =
            ref.watch(networkSettingProvider.select([](const NetworkProps &n) { return n.routeMode; }));
        UpdateParams params = ref.watch(patchClashConfigProvider.select(updateParamsOf));
        // Resolves the stored TUN settings against the route mode. This works on the local copy,
        // so the configuration cell keeps the stored settings, and a change of route mode alone is
        // enough to produce new parameters.
        params.tun = params.tun.getRealTun(routeMode);
        return params;
    });

const Cell<ProxyState> proxyStateProvider =
    computedCell(QStringLiteral("proxyStateProvider"), [](CellRef &ref) {
        ProxyState s;
        s.isStart = ref.watch(runTimeProvider.select(isSet));
        // Both fields travel in one tuple, so a single watch covers them and the comparison sees
        // them together.
        const auto network = ref.watch(networkSettingProvider.select([](const NetworkProps &n) {
            return VM2<bool, QStringList>{n.systemProxy, n.bypassDomain};
        }));
        s.systemProxy = network.a;
        s.bassDomain = network.b;
        s.port = ref.watch(patchClashConfigProvider.select([](const ClashConfig &c) { return c.mixedPort; }));
        return s;
    });

// Gathers everything the tray shows into one value. Tuple members are filled by position, so the
// order inside the braces must match the a, b, c reads that follow. tunEnable is the stored
// switch, not the value resolved against the route mode that updateParamsProvider yields.
const Cell<TrayState> trayStateProvider = computedCell(QStringLiteral("trayStateProvider"), [](CellRef &ref) {
    TrayState s;
    s.isStart = ref.watch(runTimeProvider.select(isSet));
    s.systemProxy =
        ref.watch(networkSettingProvider.select([](const NetworkProps &n) { return n.systemProxy; }));
    const auto patch = ref.watch(patchClashConfigProvider.select([](const ClashConfig &c) {
        return VM3<Mode, qint64, bool>{c.mode, c.mixedPort, c.tun.enable};
    }));
    s.mode = patch.a;
    s.port = patch.b;
    s.tunEnable = patch.c;
    const auto app = ref.watch(appSettingProvider.select([](const AppSettingProps &a) {
        return VM3<bool, std::optional<QString>, bool>{a.autoLaunch, a.locale, a.showTrayTitle};
    }));
    s.autoLaunch = app.a;
    s.locale = app.b;
    s.showTrayTitle = app.c;
    s.groups = ref.watch(currentGroupsStateProvider).value;
    s.brightness = ref.watch(systemBrightnessProvider);
    s.selectedMap = ref.watch(selectedMapProvider);
    return s;
});

const Cell<TrayTitleState> trayTitleStateProvider =
    computedCell(QStringLiteral("trayTitleStateProvider"), [](CellRef &ref) {
        TrayTitleState s;
        s.showTrayTitle =
            ref.watch(appSettingProvider.select([](const AppSettingProps &a) { return a.showTrayTitle; }));
        // Takes the last entry of the list. The empty check comes first because the index would
        // otherwise be -1; an empty list gives a default Traffic instead. The entry is watched
        // even while the title is hidden.
        s.traffic = ref.watch(trafficsProvider.select([](const FixedList<Traffic> &list) {
            return list.isEmpty() ? Traffic() : list[list.size() - 1];
        }));
        return s;
    });

const Cell<DashboardState> dashboardStateProvider =
    computedCell(QStringLiteral("dashboardStateProvider"), [](CellRef &ref) {
        DashboardState s;
        s.dashboardWidgets =
            ref.watch(appSettingProvider.select([](const AppSettingProps &a) { return a.dashboardWidgets; }));
        s.contentWidth = ref.watch(contentWidthProvider);
        return s;
    });

const Cell<VM2<qint64, bool>> checkIpProvider =
    computedCell(QStringLiteral("checkIpProvider"), [](CellRef &ref) {
        // The counter is part of the result so that raising it notifies listeners even when
        // nothing else moved: (3, true) becomes (4, true).
        const qint64 n = ref.watch(checkIpNumProvider);
        // Reduces the dashboard state to one flag. That state also carries the content width, so
        // without this selection every resize would reach the IP check.
        const bool detection = ref.watch(dashboardStateProvider.select([](const DashboardState &d) {
            return std::find(d.dashboardWidgets.begin(), d.dashboardWidgets.end(),
                             DashboardWidget::networkDetection) != d.dashboardWidgets.end();
        }));
        return VM2<qint64, bool>{n, detection};
    });

const Cell<VM2<double, TextScale>> layoutChangeProvider =
    computedCell(QStringLiteral("layoutChangeProvider"), [](CellRef &ref) {
        // Uses the full view width rather than contentWidthProvider, so a change of the side panel
        // alone does not count as a layout change.
        const double width = ref.watch(viewWidthProvider);
        const TextScale scale =
            ref.watch(themeSettingProvider.select([](const ThemeProps &t) { return t.textScale; }));
        return VM2<double, TextScale>{width, scale};
    });

const ComputedFamily<ColorScheme, Brightness> genColorSchemeProvider = computedFamily<Brightness>(
    QStringLiteral("genColorSchemeProvider"), [](CellRef &ref, const Brightness &brightness) {
        const auto theme = ref.watch(themeSettingProvider.select([](const ThemeProps &t) {
            return VM2<std::optional<qint64>, SchemeVariant>{t.primaryColor, t.schemeVariant};
        }));
        // The palette and accent colour come from the records without a watch. A later change to
        // them alone does not rebuild the scheme; a change of primary colour or variant does.
        return ColorScheme::fromSeed(seedColor(theme.a, brightness, stateRecords()), brightness, theme.b);
    });

const Cell<VM4<std::optional<QString>, QString, std::optional<Dns>, bool>> needSetupProvider =
    computedCell(QStringLiteral("needSetupProvider"), [](CellRef &ref) {
        // v.c stays empty while the override is off, so editing the patch DNS then leaves the
        // tuple equal and signals no new setup. Turning the override on brings the DNS into the
        // comparison.
        VM4<std::optional<QString>, QString, std::optional<Dns>, bool> v;
        v.a = ref.watch(currentProfileIdProvider);
        v.b = QString();
        // The patch DNS matters only while it overrides the profile's.
        if (ref.watch(overrideDnsProvider))
            v.c = ref.watch(patchClashConfigProvider.select([](const ClashConfig &c) { return c.dns; }));
        v.d =
            ref.watch(networkSettingProvider.select([](const NetworkProps &n) { return n.appendSystemDns; }));
        return v;
    });

const ComputedFamily<SetupState, QString> setupStateProvider =
    computedFamily<QString>(QStringLiteral("setupStateProvider"), [](CellRef &ref, const QString &id) {
        // The results of these watches are discarded: they only declare what makes the snapshot
        // stale, and its contents come from the records below. The profile is narrowed to three
        // fields, so choosing another node in its selection map does not rebuild the setup. If the
        // snapshot comes to depend on another input, that input needs a watch here as well.
        ref.watch(profileProvider(id).select([](const std::optional<Profile> &p) {
            return p ? std::optional(VM3<QString, std::optional<DateTime>, Overwrite>{
                           p->id, p->lastUpdateDate, p->overwrite})
                     : std::nullopt;
        }));
        ref.watch(patchClashConfigProvider.select([](const ClashConfig &c) { return c.dns; }));
        ref.watch(overrideDnsProvider);
        ref.watch(scriptsProvider);
        ref.watch(rulesProvider);
        return setupStateFor(stateRecords().config, id);
    });

const Cell<VM2<bool, bool>> autoSetSystemDnsStateProvider =
    computedCell(QStringLiteral("autoSetSystemDnsStateProvider"), [](CellRef &ref) {
        const bool running = ref.watch(runTimeProvider.select(isSet));
        const bool realTun = ref.watch(realTunEnableProvider);
        const bool autoDns = ref.watch(
            networkSettingProvider.select([](const NetworkProps &n) { return n.autoSetSystemDns; }));
        // All inputs are watched before the && is evaluated, so its short-circuit cannot skip a
        // dependency. With the connection stopped and TUN on, the first member is false.
        return VM2<bool, bool>{running && realTun, autoDns};
    });

const Cell<VM3<bool, qint64, ProxiesSortType>> needUpdateGroupsProvider =
    computedCell(QStringLiteral("needUpdateGroupsProvider"), [](CellRef &ref) {
        // Moving between two pages that are not the proxies page keeps this false and triggers
        // nothing.
        const bool proxiesPage = ref.watch(
            currentPageLabelProvider.select([](const PageLabel &p) { return p == PageLabel::proxies; }));
        const qint64 sortNum = ref.watch(sortNumProvider);
        const auto sortType =
            ref.watch(proxiesStyleSettingProvider.select([](const ProxiesStyle &s) { return s.sortType; }));
        return VM3<bool, qint64, ProxiesSortType>{proxiesPage, sortNum, sortType};
    });

} // namespace mv
