#pragma once
// The runtime state shared by the screens, the tray and the managers. It
// lives only in memory: no JSON form, never persisted.
#include "common/record.h"
#include "enum/enum.h"
#include "models/core_log.h"
#include "models/core_provider.h"
#include "models/delay_state.h"
#include "models/delay_table.h"
#include "models/group.h"
#include "models/tracker_info.h"
#include "models/traffic.h"
#include "utils/fixed_list.h"
#include "utils/snapshot.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace mv {

/// The system's light or dark appearance.
MV_ENUM(Brightness, light, dark)

struct ViewSize {
    double width = 0;
    double height = 0;
    bool operator==(const ViewSize &) const = default;
};
MV_RECORD(ViewSize, width, height)

struct AppState {
    static constexpr std::size_t kMaxRequests = 1000;
    static constexpr std::size_t kMaxLogs = 1000;
    static constexpr std::size_t kMaxTraffics = 30;

    bool isInit = false;
    /// While true, back and close requests do nothing.
    bool backBlock = false;
    PageLabel pageLabel = PageLabel::dashboard;
    /// Raised after each delay test so lists sorted by delay sort again.
    qint64 sortNum = 0;
    ViewSize viewSize;
    double sideWidth = 0;
    /// Shared with every copy of the record; a result changes one entry in place.
    DelayData delayMap;
    /// Compares by identity: a reload hands over a new list.
    Snapshot<std::vector<Group>> groups;
    /// Raised whenever the public IP must be queried again.
    qint64 checkIpNum = 0;
    Brightness brightness = Brightness::light;
    /// Milliseconds since the connection started; none while stopped.
    std::optional<qint64> runTime;
    std::vector<ExternalProvider> providers;
    std::optional<QString> localIp;
    /// The bounded lists compare by identity: a change installs a new list.
    FixedList<TrackerInfo> requests{kMaxRequests};
    /// Major version of the operating system (0 when unknown).
    int version = 0;
    FixedList<Log> logs{kMaxLogs};
    FixedList<Traffic> traffics{kMaxTraffics};
    Traffic totalTraffic;
    bool realTunEnable = false;
    bool loading = false;
    std::map<QueryTag, QString> queryMap;
    std::map<QString, std::set<QString>> selectedItemsMap;
    CoreStatus coreStatus = CoreStatus::connecting;

    bool operator==(const AppState &) const = default;

    /// The initial state: the platform's brightness and the system's major
    /// version as read at start.
    static AppState initial(Brightness brightness, int version);

    /// mobile up to 600 wide, laptop up to 840, desktop beyond (and for a
    /// width that is not a number).
    ViewMode viewMode() const;
    /// The search text of a list; empty when none was typed.
    QString query(QueryTag tag) const;
    /// The selection of a list; empty when nothing is selected.
    std::set<QString> selectedItems(const QString &key) const;
    /// The view width less the side panel.
    double contentWidth() const { return viewSize.width - sideWidth; }
};
MV_RECORD(AppState, isInit, backBlock, pageLabel, sortNum, viewSize, sideWidth, delayMap, groups, checkIpNum,
          brightness, runTime, providers, localIp, requests, version, logs, traffics, totalTraffic,
          realTunEnable, loading, queryMap, selectedItemsMap, coreStatus)

/// Text form of a bounded list: its items, oldest first.
template<class T> struct JsonCodec<FixedList<T>> {
    static QString text(const FixedList<T> &list) { return toText(list.list()); }
};

/// Text and QML forms of a shared value: those of the value.
template<class T> struct JsonCodec<Snapshot<T>> {
    static QString text(const Snapshot<T> &v) { return toText(*v); }
    static QVariant variant(const Snapshot<T> &v) { return toVariant(*v); }
};

template<> struct JsonCodec<GroupList> {
    static QString text(const GroupList &v) { return toText(*v); }
    static QVariant variant(const GroupList &v) { return toVariant(*v); }
};

template<> struct JsonCodec<DelayData> {
    static QString text(const DelayData &d) { return toText(d.toMap()); }
    static QVariant variant(const DelayData &d) { return toVariant(d.toMap()); }
};

template<> struct JsonCodec<std::map<QueryTag, QString>> {
    static QString text(const std::map<QueryTag, QString> &map);
};

} // namespace mv
