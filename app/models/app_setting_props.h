#pragma once
// The application's own switches: the "appSetting" object of the stored
// configuration.
#include "common/record.h"
#include "enum/enum.h"

#include <optional>
#include <vector>

namespace mv {

/// The dashboard's cards when the user has not arranged them.
std::vector<DashboardWidget> defaultDashboardWidgets();
/// The delay-test URL when the user has not set one (a build setting).
QString defaultTestUrl();

/// The card list of a stored "dashboardWidgets" value: null gives the default
/// cards; a list whose every element names a card gives those cards in order
/// (duplicates kept); any element that names no card gives the default cards,
/// never a partial list. A value that is not a list throws DecodeError.
std::vector<DashboardWidget> dashboardWidgetsSafeFormJson(const Json &json, const std::string &path = {});

struct AppSettingProps {
    /// language, language_COUNTRY or language_Script_COUNTRY; none follows the system.
    std::optional<QString> locale;
    std::vector<DashboardWidget> dashboardWidgets = defaultDashboardWidgets();
    bool onlyStatisticsProxy = false;
    bool autoLaunch = false;
    bool silentLaunch = false;
    bool autoRun = false;
    /// The log switch of the running process; never stored as true.
    bool openLogs = false;
    bool closeConnections = true;
    QString testUrl = defaultTestUrl();
    bool isAnimateToPage = true;
    bool autoCheckUpdate = true;
    bool geoAutoUpdate = false;
    bool showLabel = false;
    bool disclaimerAccepted = false;
    bool minimizeOnExit = true;
    bool hidden = false;
    bool developerMode = false;
    RecoveryStrategy recoveryStrategy = RecoveryStrategy::compatible;
    bool showTrayTitle = true;

    bool operator==(const AppSettingProps &) const = default;

    /// The decoder the configuration document uses: null gives the defaults;
    /// otherwise the plain decoding (whose failures reach the caller) with the
    /// stored language migrated (languages served in Russian become "ru").
    static AppSettingProps safeFromJson(const Json &json, const std::string &path = {});
};
MV_RECORD(AppSettingProps, locale, dashboardWidgets, onlyStatisticsProxy, autoLaunch, silentLaunch, autoRun,
          openLogs, closeConnections, testUrl, isAnimateToPage, autoCheckUpdate, geoAutoUpdate, showLabel,
          disclaimerAccepted, minimizeOnExit, hidden, developerMode, recoveryStrategy, showTrayTitle)

template<> struct FieldCodec<&AppSettingProps::dashboardWidgets> {
    static Json encode(const std::vector<DashboardWidget> &v) { return toJson(v); }
    static std::vector<DashboardWidget> decode(const Json &j, const std::string &path) {
        return dashboardWidgetsSafeFormJson(j, path);
    }
};

} // namespace mv
