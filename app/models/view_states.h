#pragma once
// Small records that the computed state cells build from the configuration
// and the runtime state, so that a listener wakes only when the part it
// depends on really changes. None has a JSON form.
#include "common/record.h"
#include "enum/enum.h"
#include "models/app_state.h"
#include "models/group.h"
#include "models/ip_info.h"
#include "models/traffic.h"

#include <map>
#include <optional>
#include <vector>

namespace mv {

/// What the system-proxy manager needs.
struct ProxyState {
    /// The connection runs.
    bool isStart = false;
    bool systemProxy = false;
    /// The bypass list handed to the system proxy.
    QStringList bassDomain;
    qint64 port = 0;
    bool operator==(const ProxyState &) const = default;
};
MV_RECORD(ProxyState, isStart, systemProxy, bassDomain, port)

/// The tray menu's inputs.
struct TrayState {
    Mode mode = Mode::rule;
    qint64 port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    bool isStart = false;
    std::optional<QString> locale;
    Brightness brightness = Brightness::light;
    GroupList groups;
    std::map<QString, QString> selectedMap;
    bool showTrayTitle = false;
    bool operator==(const TrayState &) const = default;
};
MV_RECORD(TrayState, mode, port, autoLaunch, systemProxy, tunEnable, isStart, locale, brightness, groups,
          selectedMap, showTrayTitle)

struct TrayTitleState {
    Traffic traffic;
    bool showTrayTitle = false;
    bool operator==(const TrayTitleState &) const = default;

    /// The newest sample of `traffics`, or 0 up and 0 down before the first.
    static TrayTitleState fromSamples(const FixedList<Traffic> &traffics, bool showTrayTitle);
};
MV_RECORD(TrayTitleState, traffic, showTrayTitle)

/// The groups to show. Every group's and member's current member is blanked,
/// so that a change of a current member alone makes no new record.
struct GroupsState {
    GroupList value;
    bool operator==(const GroupsState &) const = default;

    /// None in direct mode, all in global mode; in rule mode those whose
    /// `hidden` is exactly false and whose name is not "GLOBAL".
    static GroupsState forMode(Mode mode, const std::vector<Group> &groups);
};
MV_RECORD(GroupsState, value)

/// The proxies page.
struct ProxiesTabState {
    GroupList groups;
    std::optional<QString> currentGroupName;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    qint64 columns = 0;
    bool operator==(const ProxiesTabState &) const = default;
};
MV_RECORD(ProxiesTabState, groups, currentGroupName, proxyCardType, columns)

struct DashboardState {
    std::vector<DashboardWidget> dashboardWidgets;
    double contentWidth = 0;
    bool operator==(const DashboardState &) const = default;
};
MV_RECORD(DashboardState, dashboardWidgets, contentWidth)

/// The public-IP check: loading with no answer while it runs or after it
/// failed; its answer once finished; neither when it got no answer.
struct NetworkDetectionState {
    bool isLoading = false;
    std::optional<IpInfo> ipInfo;
    bool operator==(const NetworkDetectionState &) const = default;
};
MV_RECORD(NetworkDetectionState, isLoading, ipInfo)

} // namespace mv
