#pragma once
// One state cell per field of the runtime record, and the operations that
// change those fields. Every cell mirrors its field of `stateRecords().appState`
// (see MirrorNotifier); all are auto-dispose and nothing here is persisted.
#include "providers/cell_container.h"
#include "providers/state_records.h"

#include <set>

namespace mv {

/// Mirrors one field of the runtime record.
template<class T, T AppState::*Field> class AppStateField : public MirrorNotifier<T> {
public:
    T build() override { return stateRecords().appState.*Field; }

protected:
    void onUpdate(const T &value) override { stateRecords().appState.*Field = value; }
};

using RealTunEnable = AppStateField<bool, &AppState::realTunEnable>;
using SystemBrightness = AppStateField<Brightness, &AppState::brightness>;
using TotalTraffic = AppStateField<Traffic, &AppState::totalTraffic>;
using LocalIp = AppStateField<std::optional<QString>, &AppState::localIp>;
/// Milliseconds since the connection started; none while stopped.
using RunTime = AppStateField<std::optional<qint64>, &AppState::runTime>;
using ViewSizeNotifier = AppStateField<ViewSize, &AppState::viewSize>;
using SideWidth = AppStateField<double, &AppState::sideWidth>;
using Init = AppStateField<bool, &AppState::isInit>;
using CurrentPageLabel = AppStateField<PageLabel, &AppState::pageLabel>;
using BackBlock = AppStateField<bool, &AppState::backBlock>;
using Version = AppStateField<int, &AppState::version>;
using Groups = AppStateField<Snapshot<std::vector<Group>>, &AppState::groups>;
using CoreStatusNotifier = AppStateField<CoreStatus, &AppState::coreStatus>;

class Logs : public AppStateField<FixedList<Log>, &AppState::logs> {
public:
    /// Appends `log` with its text passed through the sanitiser.
    void addLog(const Log &log);
};

class Requests : public AppStateField<FixedList<TrackerInfo>, &AppState::requests> {
public:
    void addRequest(const TrackerInfo &request);
};

class Traffics : public AppStateField<FixedList<Traffic>, &AppState::traffics> {
public:
    void addTraffic(const Traffic &sample);
    /// Empties the list (capacity kept).
    void clear();
};

class Providers : public AppStateField<std::vector<ExternalProvider>, &AppState::providers> {
public:
    /// Replaces the listed provider of the same name in place; an unlisted
    /// name, a missing provider or an unmounted cell change nothing.
    void setProvider(const std::optional<ExternalProvider> &provider);
    /// The list as the runtime record holds it now.
    std::vector<ExternalProvider> value() const { return stateRecords().appState.providers; }
};

/// A counter raised by one: the sort counter and the IP-check counter.
template<qint64 AppState::*Field> class Counter : public AppStateField<qint64, Field> {
public:
    /// Raises the counter; answers the value before.
    qint64 add() {
        const qint64 n = this->state();
        this->setValue(n + 1);
        return n;
    }
};
using SortNum = Counter<&AppState::sortNum>;
using CheckIpNum = Counter<&AppState::checkIpNum>;

class DelayDataSource : public AppStateField<DelayData, &AppState::delayMap> {
public:
    /// Stores the delay of `delay.name` under `delay.url` unless it is stored
    /// already (a missing entry counts as none). The entry changes in place in
    /// the shared table; the cell's new state is a handle at the new version.
    void setDelay(const Delay &delay);
};

/// The loading flag, kept raised at least 1 s after the latest start.
class Loading : public AppStateField<bool, &AppState::loading>, public std::enable_shared_from_this<Loading> {
public:
    static constexpr qint64 kMinimumMs = 1000;
    void start();
    void stop();

private:
    std::optional<qint64> m_startMs;
    TimerHandle m_pendingStop;
};

/// The search text of one list (family argument: the list's tag).
class Query : public MirrorNotifier<QString> {
public:
    QString build() override;

protected:
    void onUpdate(const QString &value) override;
};

/// The selected items of one list (family argument: the list's key).
class SelectedItems : public MirrorNotifier<std::set<QString>> {
public:
    std::set<QString> build() override;

protected:
    void onUpdate(const std::set<QString> &value) override;
};

inline const auto realTunEnableProvider =
    notifierCell<RealTunEnable>(QStringLiteral("realTunEnableProvider"));
inline const auto logsProvider = notifierCell<Logs>(QStringLiteral("logsProvider"));
inline const auto requestsProvider = notifierCell<Requests>(QStringLiteral("requestsProvider"));
inline const auto providersProvider = notifierCell<Providers>(QStringLiteral("providersProvider"));
inline const auto systemBrightnessProvider =
    notifierCell<SystemBrightness>(QStringLiteral("systemBrightnessProvider"));
inline const auto trafficsProvider = notifierCell<Traffics>(QStringLiteral("trafficsProvider"));
inline const auto totalTrafficProvider = notifierCell<TotalTraffic>(QStringLiteral("totalTrafficProvider"));
inline const auto localIpProvider = notifierCell<LocalIp>(QStringLiteral("localIpProvider"));
inline const auto runTimeProvider = notifierCell<RunTime>(QStringLiteral("runTimeProvider"));
inline const auto viewSizeProvider = notifierCell<ViewSizeNotifier>(QStringLiteral("viewSizeProvider"));
inline const auto sideWidthProvider = notifierCell<SideWidth>(QStringLiteral("sideWidthProvider"));
inline const auto initProvider = notifierCell<Init>(QStringLiteral("initProvider"));
inline const auto currentPageLabelProvider =
    notifierCell<CurrentPageLabel>(QStringLiteral("currentPageLabelProvider"));
inline const auto sortNumProvider = notifierCell<SortNum>(QStringLiteral("sortNumProvider"));
inline const auto checkIpNumProvider = notifierCell<CheckIpNum>(QStringLiteral("checkIpNumProvider"));
inline const auto backBlockProvider = notifierCell<BackBlock>(QStringLiteral("backBlockProvider"));
inline const auto loadingProvider = notifierCell<Loading>(QStringLiteral("loadingProvider"));
inline const auto versionProvider = notifierCell<Version>(QStringLiteral("versionProvider"));
inline const auto groupsProvider = notifierCell<Groups>(QStringLiteral("groupsProvider"));
inline const auto delayDataSourceProvider =
    notifierCell<DelayDataSource>(QStringLiteral("delayDataSourceProvider"));
inline const auto coreStatusProvider = notifierCell<CoreStatusNotifier>(QStringLiteral("coreStatusProvider"));
inline const NotifierFamily<Query, QueryTag> queryProvider(QStringLiteral("queryProvider"));
inline const NotifierFamily<SelectedItems, QString>
    selectedItemsProvider(QStringLiteral("selectedItemsProvider"));

/// The width of the view.
inline const auto viewWidthProvider = computedCell(
    QStringLiteral("viewWidthProvider"), [](CellRef &ref) { return ref.watch(viewSizeProvider).width; });
/// mobile up to and including 600, laptop up to and including 840, desktop
/// beyond (and for a width that is not a number).
ViewMode viewModeForWidth(double width);
inline const auto viewModeProvider = computedCell(QStringLiteral("viewModeProvider"), [](CellRef &ref) {
    return viewModeForWidth(ref.watch(viewWidthProvider));
});
inline const auto isMobileViewProvider =
    computedCell(QStringLiteral("isMobileViewProvider"),
                 [](CellRef &ref) { return ref.watch(viewModeProvider) == ViewMode::mobile; });

} // namespace mv
