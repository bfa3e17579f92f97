/*
 * Defines the cells over the runtime record and the operations that do more than store a value. An
 * operation typically builds the next value beside the current state and hands it to setValue; on
 * a live cell that compares the two, writes the record if they differ and only then runs the
 * listeners. Query and SelectedItems write back one entry of a map instead of a whole field.
 * Loading also depends on the clock, since an early stop is put off by a timer. The view cells
 * form a chain from size to width to mode to the mobile flag.
 */
#include "providers/runtime_cells.h"

#include "common/log_sanitizer.h"

#include <cmath>

namespace mv {

const NotifierCell<RealTunEnable> realTunEnableProvider =
    notifierCell<RealTunEnable>(QStringLiteral("realTunEnableProvider"));
const NotifierCell<Logs> logsProvider = notifierCell<Logs>(QStringLiteral("logsProvider"));
const NotifierCell<Requests> requestsProvider = notifierCell<Requests>(QStringLiteral("requestsProvider"));
const NotifierCell<Providers> providersProvider =
    notifierCell<Providers>(QStringLiteral("providersProvider"));
const NotifierCell<SystemBrightness> systemBrightnessProvider =
    notifierCell<SystemBrightness>(QStringLiteral("systemBrightnessProvider"));
const NotifierCell<Traffics> trafficsProvider = notifierCell<Traffics>(QStringLiteral("trafficsProvider"));
const NotifierCell<TotalTraffic> totalTrafficProvider =
    notifierCell<TotalTraffic>(QStringLiteral("totalTrafficProvider"));
const NotifierCell<LocalIp> localIpProvider = notifierCell<LocalIp>(QStringLiteral("localIpProvider"));
const NotifierCell<RunTime> runTimeProvider = notifierCell<RunTime>(QStringLiteral("runTimeProvider"));
const NotifierCell<ViewSizeNotifier> viewSizeProvider =
    notifierCell<ViewSizeNotifier>(QStringLiteral("viewSizeProvider"));
const NotifierCell<SideWidth> sideWidthProvider =
    notifierCell<SideWidth>(QStringLiteral("sideWidthProvider"));
const NotifierCell<Init> initProvider = notifierCell<Init>(QStringLiteral("initProvider"));
const NotifierCell<CurrentPageLabel> currentPageLabelProvider =
    notifierCell<CurrentPageLabel>(QStringLiteral("currentPageLabelProvider"));
const NotifierCell<SortNum> sortNumProvider = notifierCell<SortNum>(QStringLiteral("sortNumProvider"));
const NotifierCell<CheckIpNum> checkIpNumProvider =
    notifierCell<CheckIpNum>(QStringLiteral("checkIpNumProvider"));
const NotifierCell<BackBlock> backBlockProvider =
    notifierCell<BackBlock>(QStringLiteral("backBlockProvider"));
const NotifierCell<Loading> loadingProvider = notifierCell<Loading>(QStringLiteral("loadingProvider"));
const NotifierCell<Version> versionProvider = notifierCell<Version>(QStringLiteral("versionProvider"));
const NotifierCell<Groups> groupsProvider = notifierCell<Groups>(QStringLiteral("groupsProvider"));
const NotifierCell<DelayDataSource> delayDataSourceProvider =
    notifierCell<DelayDataSource>(QStringLiteral("delayDataSourceProvider"));
const NotifierCell<CoreStatusNotifier> coreStatusProvider =
    notifierCell<CoreStatusNotifier>(QStringLiteral("coreStatusProvider"));
const NotifierFamily<Query, QueryTag> queryProvider(QStringLiteral("queryProvider"));
const NotifierFamily<SelectedItems, QString> selectedItemsProvider(QStringLiteral("selectedItemsProvider"));
const Cell<double> viewWidthProvider = computedCell(
    QStringLiteral("viewWidthProvider"), [](CellRef &ref) { return ref.watch(viewSizeProvider).width; });
// Many widths share one mode: going from 610 to 800 yields laptop both times, so the value stays
// equal.
const Cell<ViewMode> viewModeProvider = computedCell(QStringLiteral("viewModeProvider"), [](CellRef &ref) {
    return viewModeForWidth(ref.watch(viewWidthProvider));
});
const Cell<bool> isMobileViewProvider =
    computedCell(QStringLiteral("isMobileViewProvider"),
                 [](CellRef &ref) { return ref.watch(viewModeProvider) == ViewMode::mobile; });

// The text is sanitised on a copy before it enters the list, so the record and the listeners get
// the cleaned line and the caller's object stays as it was. Reading state() needs a live cell, so
// this throws on an unmounted notifier although setValue alone would not.
void Logs::addLog(const Log &log) {
    Log clean = log;
    clean.payload = LogSanitizer::sanitizeText(log.payload);
    // Worked on as a separate value, because setValue has to compare the old list with the new
    // one.
    auto list = state().copyWith();
    list.add(std::move(clean));
    setValue(std::move(list));
}

void Requests::addRequest(const TrackerInfo &request) {
    auto list = state().copyWith();
    list.add(request);
    setValue(std::move(list));
}

void Traffics::addTraffic(const Traffic &sample) {
    auto list = state().copyWith();
    list.add(sample);
    setValue(std::move(list));
}

void Traffics::clear() {
    auto list = state().copyWith();
    list.clear();
    setValue(std::move(list));
}

void Providers::setProvider(const std::optional<ExternalProvider> &provider) {
    // The mounted test matters because setValue on an unmounted notifier would still write the
    // record.
    if (!mounted() || !provider) return;
    // A copy, so the record keeps its old list until setValue accepts the new one.
    auto list = stateRecords().appState.providers;
    for (auto &entry : list) {
        if (entry.name != provider->name) continue;
        entry = *provider;
        // The loop must end here: the list it runs over has just been moved away. Only the first
        // entry of that name is replaced.
        setValue(std::move(list));
        return;
    }
}

void DelayDataSource::setDelay(const Delay &delay) {
    const DelayData &current = state();
    DelayData next = current.withEntry(delay.url, delay.name, delay.value);
    // A repeated measurement with the same result ends here, without a write to the record or a
    // call to listeners.
    if (next == current) return;
    setValue(std::move(next));
}

// Cancelling the pending stop keeps the flag raised across runs. With a start at 0 and a stop at
// 300, the flag would fall at 1000; a start at 500 cancels that, and a stop at 600 then waits 900
// more, until 1500.
void Loading::start() {
    m_pendingStop.cancel();
    m_startMs = appClock().elapsedMs();
    setValue(true);
}

// Lowers the flag at once if this notifier was never started or the latest start is at least
// kMinimumMs ago; otherwise a timer covers the rest, 700 ms after a stop at 300.
void Loading::stop() {
    if (m_startMs) {
        const qint64 elapsed = appClock().elapsedMs() - *m_startMs;
        if (elapsed < kMinimumMs) {
            // Remembered so that the callback can tell whether another start has happened since;
            // if so, it leaves the flag alone.
            const qint64 seenStart = *m_startMs;
            // The timer holds the notifier: a cell discarded meanwhile still
            // gets its flag lowered in the runtime record.
            auto self = shared_from_this();
            m_pendingStop =
                appClock().schedule(std::chrono::milliseconds(kMinimumMs - elapsed), [self, seenStart] {
                    self->m_pendingStop.detach();
                    if (self->m_startMs == seenStart) self->setValue(false);
                });
            return;
        }
    }
    setValue(false);
}

// The argument can be read here because the element attaches the notifier to its cell before it
// calls build.
QString Query::build() {
    return stateRecords().appState.query(arg<QueryTag>());
}

// Changes one tag's entry in a copy of the map and stores the map back, so the other lists keep
// their texts. The notifier holds its argument itself, so this still works after its cell was
// disposed.
void Query::onUpdate(const QString &value) {
    auto map = stateRecords().appState.queryMap;
    map[arg<QueryTag>()] = value;
    stateRecords().appState.queryMap = std::move(map);
}

std::set<QString> SelectedItems::build() {
    return stateRecords().appState.selectedItems(arg<QString>());
}

void SelectedItems::onUpdate(const std::set<QString> &value) {
    auto map = stateRecords().appState.selectedItemsMap;
    // An empty selection removes the key, so the map does not gather entries for lists with
    // nothing selected.
    if (value.empty())
        map.erase(arg<QString>());
    else
        map[arg<QString>()] = value;
    stateRecords().appState.selectedItemsMap = std::move(map);
}

ViewMode viewModeForWidth(double width) {
    // Comparisons with NaN are false, so without this line it would fall through to mobile.
    if (std::isnan(width)) return ViewMode::desktop;
    // The larger bound is tested first, since a width of 900 also exceeds 600.
    if (width > 840) return ViewMode::desktop;
    if (width > 600) return ViewMode::laptop;
    return ViewMode::mobile;
}

} // namespace mv
