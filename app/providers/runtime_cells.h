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

// The cells are defined in runtime_cells.cpp: each one's element code is emitted there
// once, instead of in every file that includes this header.

extern const NotifierCell<RealTunEnable> realTunEnableProvider;
extern const NotifierCell<Logs> logsProvider;
extern const NotifierCell<Requests> requestsProvider;
extern const NotifierCell<Providers> providersProvider;
extern const NotifierCell<SystemBrightness> systemBrightnessProvider;
extern const NotifierCell<Traffics> trafficsProvider;
extern const NotifierCell<TotalTraffic> totalTrafficProvider;
extern const NotifierCell<LocalIp> localIpProvider;
extern const NotifierCell<RunTime> runTimeProvider;
extern const NotifierCell<ViewSizeNotifier> viewSizeProvider;
extern const NotifierCell<SideWidth> sideWidthProvider;
extern const NotifierCell<Init> initProvider;
extern const NotifierCell<CurrentPageLabel> currentPageLabelProvider;
extern const NotifierCell<SortNum> sortNumProvider;
extern const NotifierCell<CheckIpNum> checkIpNumProvider;
extern const NotifierCell<BackBlock> backBlockProvider;
extern const NotifierCell<Loading> loadingProvider;
extern const NotifierCell<Version> versionProvider;
extern const NotifierCell<Groups> groupsProvider;
extern const NotifierCell<DelayDataSource> delayDataSourceProvider;
extern const NotifierCell<CoreStatusNotifier> coreStatusProvider;
extern const NotifierFamily<Query, QueryTag> queryProvider;
extern const NotifierFamily<SelectedItems, QString> selectedItemsProvider;

/// The width of the view.
extern const Cell<double> viewWidthProvider;
/// mobile up to and including 600, laptop up to and including 840, desktop
/// beyond (and for a width that is not a number).
ViewMode viewModeForWidth(double width);
extern const Cell<ViewMode> viewModeProvider;
extern const Cell<bool> isMobileViewProvider;

} // namespace mv
