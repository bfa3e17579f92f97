// The path from the runtime state to the screens with a large subscription
// (10 000 nodes, 200 groups of 500 and GLOBAL listing every node), each case
// next to its baseline in the same run. The baseline is the path a screen had
// before the list models, kept here as the benchmark's own yardstick
// (whole_value_watch.h): a cell whose value is compared by content, turned
// into nested QML lists and maps on every change and compared again; and a
// delay map copied whole for every result.
//
//   BM_SetGroups/…          groups handed to the state after a reload:
//                           event-loop time of that one slice, RSS growth
//   BM_SelectMember/…       a reload in which one group's member changed
//   BM_DelayTestAllNodes/…  a delay result for every node, 100 per frame,
//                           the models' per-frame batches included:
//                           total event-loop time
//
// "models" is the new path: ProxyGroupListModel plus a ProxyMemberListModel
// showing GLOBAL (10 200 rows, the largest group).
#include "core/json_line.h"
#include "core/proxy_groups.h"
#include "providers/proxy_selectors.h"
#include "proxies_reply.h"
#include "views/models/proxy_group_list_model.h"
#include "views/models/proxy_member_list_model.h"
#include "whole_value_watch.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>

using namespace mv;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// Resident set size in MB, after handing freed memory back to the system.
double residentMb() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

const std::vector<Group> &largeGroups() {
    static const std::vector<Group> groups = [] {
        const Json reply = parseJsonLine(bench::makeProxiesReply());
        return buildProxyGroups(reply["data"]);
    }();
    return groups;
}

/// The same groups as a later reload gives them: a new list in which one
/// group has another member selected.
std::vector<Group> withOtherSelection(std::vector<Group> groups) {
    for (Group &g : groups)
        if (g.name == QStringLiteral("组 5")) g.now = g.all[1].name;
    return groups;
}

// --- the old path, kept here as the baseline -------------------------------------

/// The groups field before: a plain list, compared by content, copied into the record.
std::vector<Group> g_oldGroups;
class OldGroups : public MirrorNotifier<std::vector<Group>> {
public:
    std::vector<Group> build() override { return g_oldGroups; }

protected:
    void onUpdate(const std::vector<Group> &value) override { g_oldGroups = value; }
};
const auto oldGroupsProvider = notifierCell<OldGroups>(QStringLiteral("benchOldGroupsProvider"));

/// The delay map before: every result copies the whole map.
DelayMap g_oldDelays;
class OldDelays : public MirrorNotifier<DelayMap> {
public:
    DelayMap build() override { return g_oldDelays; }
    void setDelay(const Delay &delay) {
        const DelayMap &current = state();
        std::optional<int> stored;
        if (auto url = current.find(delay.url); url != current.end())
            if (auto entry = url->second.find(delay.name); entry != url->second.end()) stored = entry->second;
        if (stored == delay.value) return;
        DelayMap next = current;
        next[delay.url][delay.name] = delay.value;
        setValue(std::move(next));
    }

protected:
    void onUpdate(const DelayMap &value) override { g_oldDelays = value; }
};
const auto oldDelaysProvider = notifierCell<OldDelays>(QStringLiteral("benchOldDelaysProvider"));

// --- set-up shared by both paths --------------------------------------------------

/// Fresh records and a container that QML-made objects find.
struct StateScope {
    StateScope() {
        stateRecords() = StateRecords();
        g_oldGroups.clear();
        g_oldDelays.clear();
    }
    ~StateScope() {
        stateRecords() = StateRecords();
        g_oldGroups.clear();
        g_oldDelays.clear();
    }
    CellContainer cells;
    ServiceInstall<CellContainer> installed = installService(cells);
};

/// The screens of the new path.
struct Screens {
    ProxyGroupListModel groups;
    ProxyMemberListModel members;
    explicit Screens(const QString &shown = QStringLiteral("GLOBAL")) { members.setGroupName(shown); }
};

/// Runs the timers the delay table schedules when the test calls for the
/// next frame, so the batches' cost is counted with the results'.
class FrameClock final : public mv::Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 nowMicros() const override { return QDateTime::currentMSecsSinceEpoch() * 1000; }
    qint64 elapsedMs() const override { return 0; }
    TimerHandle schedule(std::chrono::milliseconds, std::function<void()> fn) override {
        auto entry = std::make_shared<clock_detail::TimerEntry>();
        entry->fn = std::move(fn);
        m_due.push_back(entry);
        return TimerHandle(entry);
    }
    void nextFrame() {
        auto due = std::move(m_due);
        m_due.clear();
        for (const auto &entry : due)
            if (entry->active && entry->fn) entry->fn();
    }

private:
    std::vector<std::shared_ptr<clock_detail::TimerEntry>> m_due;
};

// --- setting the groups -------------------------------------------------------------

/// `make(cells)` sets up what follows the groups and answers the setter,
/// which holds it; both end with the iteration.
template<class Make> void setGroupsCase(benchmark::State &state, Make make) {
    double worstMs = 0, totalMs = 0, rssGrowth = 0;
    bool first = true;
    for (auto _ : state) {
        StateScope scope;
        std::function<void(std::vector<Group>)> set = make(scope.cells);
        std::vector<Group> groups = largeGroups();
        const double rssBefore = first ? residentMb() : 0;
        const auto start = Clock::now();
        set(std::move(groups));
        const double ms = msSince(start);
        if (first) rssGrowth = residentMb() - rssBefore;
        first = false;
        state.SetIterationTime(ms / 1000.0);
        worstMs = std::max(worstMs, ms);
        totalMs += ms;
    }
    state.counters["slice_ms"] = totalMs / double(state.iterations());
    state.counters["worst_slice_ms"] = worstMs;
    state.counters["rss_growth_mb"] = rssGrowth;
}

void BM_SetGroups_baseline(benchmark::State &state) {
    setGroupsCase(state, [](CellContainer &cells) {
        std::shared_ptr<bench::WholeValueWatch<std::vector<Group>>> w =
            bench::watchWhole(cells, oldGroupsProvider);
        return [&cells, w](std::vector<Group> groups) {
            cells.notifier(oldGroupsProvider)->setValue(std::move(groups));
        };
    });
}
BENCHMARK(BM_SetGroups_baseline)
    ->Name("BM_SetGroups/baseline")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_SetGroups_models(benchmark::State &state) {
    setGroupsCase(state, [](CellContainer &cells) {
        auto screens = std::make_shared<Screens>();
        return [&cells, screens](std::vector<Group> groups) {
            cells.notifier(groupsProvider)->setValue(std::move(groups));
        };
    });
}
BENCHMARK(BM_SetGroups_models)
    ->Name("BM_SetGroups/models")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

/// Not a screen: the derived cells that also follow the groups in the
/// application (the groups shown per mode, which the tray and the tabs read).
void BM_SetGroups_selectors(benchmark::State &state) {
    setGroupsCase(state, [](CellContainer &cells) {
        auto sub = std::make_shared<Subscription>(cells.listen<GroupsState>(
            currentGroupsStateProvider, [](const GroupsState *, const GroupsState &) {}));
        return [&cells, sub](std::vector<Group> groups) {
            cells.notifier(groupsProvider)->setValue(std::move(groups));
        };
    });
}
BENCHMARK(BM_SetGroups_selectors)
    ->Name("BM_SetGroups/selectors")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// --- one member selection change ----------------------------------------------------

template<class Set> void selectMember(benchmark::State &state, Set set) {
    const std::vector<Group> reloaded = withOtherSelection(largeGroups());
    set(largeGroups());
    std::vector<std::int64_t> samples;
    for (auto _ : state) {
        // Each iteration hands over a fresh list, alternating between the two selections.
        std::vector<Group> next = samples.size() % 2 ? largeGroups() : reloaded;
        const auto start = Clock::now();
        set(std::move(next));
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000.0);
        samples.push_back(std::int64_t(ms * 1e6));
    }
    double total = 0;
    for (auto s : samples)
        total += double(s) / 1e6;
    state.counters["slice_ms"] = total / double(samples.size());
}

void BM_SelectMember_baseline(benchmark::State &state) {
    StateScope scope;
    auto w = bench::watchWhole(scope.cells, oldGroupsProvider);
    selectMember(state, [&](std::vector<Group> groups) {
        scope.cells.notifier(oldGroupsProvider)->setValue(std::move(groups));
    });
}
BENCHMARK(BM_SelectMember_baseline)
    ->Name("BM_SelectMember/baseline")
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

/// The node page showing `shown`: GLOBAL (10 200 rows) or the changed group (500).
void selectMemberModels(benchmark::State &state, const QString &shown) {
    StateScope scope;
    Screens screens(shown);
    int rowChanges = 0;
    QObject::connect(&screens.groups, &QAbstractItemModel::dataChanged, [&] { ++rowChanges; });
    selectMember(state, [&](std::vector<Group> groups) {
        scope.cells.notifier(groupsProvider)->setValue(std::move(groups));
    });
    state.counters["group_row_signals_per_change"] = double(rowChanges) / double(state.iterations());
}

void BM_SelectMember_models(benchmark::State &state) {
    selectMemberModels(state, QStringLiteral("GLOBAL"));
}
BENCHMARK(BM_SelectMember_models)
    ->Name("BM_SelectMember/models_showing_GLOBAL")
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

void BM_SelectMember_models500(benchmark::State &state) {
    selectMemberModels(state, QStringLiteral("组 5"));
}
BENCHMARK(BM_SelectMember_models500)
    ->Name("BM_SelectMember/models_showing_the_group")
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// --- a delay test over every node ---------------------------------------------------

constexpr int kResultsPerFrame = 100;

template<class Record> void delayTest(benchmark::State &state, FrameClock &clock, Record record) {
    // The application's test URL: the one the member rows read.
    const QString url = stateRecords().config.appSetting.testUrl;
    std::vector<QString> nodes;
    for (int n = 0; n < bench::kNodes; ++n)
        nodes.push_back(QStringLiteral("香港 %1 专线").arg(n));
    int round = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int n = 0; n < bench::kNodes; ++n) {
            record(Delay{nodes[std::size_t(n)], url, 50 + (n + round) % 400});
            if ((n + 1) % kResultsPerFrame == 0) clock.nextFrame();
        }
        clock.nextFrame();
        state.SetIterationTime(msSince(start) / 1000.0);
        ++round;
    }
    state.counters["results"] = double(bench::kNodes);
}

void BM_DelayTest_baseline(benchmark::State &state) {
    FrameClock clock;
    auto clockInstall = installService<mv::Clock>(clock);
    {
        StateScope scope;
        auto w = bench::watchWhole(scope.cells, oldDelaysProvider);
        delayTest(state, clock,
                  [&](const Delay &d) { scope.cells.notifier(oldDelaysProvider)->setDelay(d); });
    }
}
BENCHMARK(BM_DelayTest_baseline)
    ->Name("BM_DelayTestAllNodes/baseline")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_DelayTest_models(benchmark::State &state) {
    FrameClock clock;
    auto clockInstall = installService<mv::Clock>(clock);
    {
        StateScope scope;
        scope.cells.notifier(groupsProvider)->setValue(largeGroups());
        Screens screens;
        ProxyMemberListModel firstGroup;
        firstGroup.setGroupName(QStringLiteral("组 0"));
        int delaySignals = 0;
        QObject::connect(&screens.members, &QAbstractItemModel::dataChanged, [&] { ++delaySignals; });
        delayTest(state, clock,
                  [&](const Delay &d) { scope.cells.notifier(delayDataSourceProvider)->setDelay(d); });
        state.counters["global_row_signals"] = double(delaySignals) / double(state.iterations());
    }
}
BENCHMARK(BM_DelayTest_models)
    ->Name("BM_DelayTestAllNodes/models")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
