// The connection and log streams as the screens see them: 1 000 connection
// events and 1 000 log lines in one second of virtual time, with the list
// already at its bound of 1 000. Reports the event loop's busy share of that
// second ("busy_pct"; the goal is at most 10) for the list models, fed in
// batches every 250 ms, and for the old way, the benchmarks' own yardstick
// (whole_value_watch.h) that turns the whole list into QML values on every
// event ("baseline"; timed over 50 events and scaled to 1 000). A view
// showing the newest 30 rows reads their roles after each batch.
#include "models/app_state.h"
#include "providers/models/connection_list_model.h"
#include "providers/models/log_list_model.h"
#include "providers/runtime_cells.h"
#include "support/manual_clock.h"
#include "whole_value_watch.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

using namespace mv;

namespace {

// Also the number of entries added before timing starts. As a multiple of 4 it lets runModel cut
// the second into four equal batches, the last one ending on the final event.
constexpr int kPerSecond = 1000;
constexpr int kBaselineEvents = 50;
constexpr int kVisibleRows = 30;

TrackerInfo connection(int n) {
    TrackerInfo c;
    // The width of 4 is a minimum, so 7 becomes 0007 while 12345 is kept whole; ids therefore stay
    // distinct as n grows over the iterations.
    c.id = QStringLiteral("7f3a9c1e-%1-4b2d-9e8f-0a1b2c3d4e5f").arg(n, 4, 10, QLatin1Char('0'));
    c.upload = 1024 * n;
    c.download = 4096 * n;
    // Minutes and seconds wrap within the hour: n = 3725 gives 62 % 60 = 2 minutes and 5 seconds,
    // so the start times repeat after 3600 events.
    c.start = DateTime::utcTime(2026, 1, 1, 10, n / 60 % 60, n % 60);
    c.metadata.network = QStringLiteral("tcp");
    c.metadata.sourceIP = QStringLiteral("198.18.0.1");
    c.metadata.sourcePort = QString::number(40000 + n);
    c.metadata.destinationIP = QStringLiteral("203.0.113.%1").arg(n % 250);
    c.metadata.destinationPort = QStringLiteral("443");
    c.metadata.host = QStringLiteral("cdn%1.example.com").arg(n);
    c.metadata.process = QStringLiteral("browser");
    c.metadata.processPath = QStringLiteral("/usr/lib/browser/browser");
    c.chains = QStringList{QStringLiteral("香港 %1 专线").arg(n % 100), QStringLiteral("组 3")};
    c.rule = QStringLiteral("DomainSuffix");
    c.rulePayload = QStringLiteral("example.com");
    return c;
}

Log logLine(int n) {
    Log log;
    log.logLevel = n % 10 ? LogLevel::info : LogLevel::warning;
    // Chained arg calls fill the lowest marker left, so their order matters: n = 1234 gives port
    // 41234, host cdn1234 and node 34.
    log.payload =
        QStringLiteral("[TCP] 198.18.0.1:%1 --> cdn%2.example.com:443 match DomainSuffix(example.com) "
                       "using 组 3[香港 %3 专线]")
            .arg(40000 + n)
            .arg(n)
            .arg(n % 100);
    log.dateTime = QStringLiteral("2026-01-01 10:00:00");
    return log;
}

// A fresh world for one benchmark run. Members are destroyed in reverse order, so the
// installation, built on cells, goes before the container; the destructor's body resets the global
// records before either of them.
struct Stage {
    test::ManualClockScope clock;
    CellContainer cells;
    ServiceInstall<CellContainer> installed = installService(cells);
    Stage() {
        stateRecords() = StateRecords();
        stateRecords().appState = AppState::initial(Brightness::light, 14);
    }
    ~Stage() { stateRecords() = StateRecords(); }
};

/// What a view showing the newest rows reads after a batch.
void readNewestRows(const QAbstractListModel &model, const QList<int> &roles) {
    const int rows = model.rowCount();
    // The newest rows are the last ones: 1000 rows give 970 to 999, and a list shorter than 30 is
    // read from row 0.
    for (int r = std::max(0, rows - kVisibleRows); r < rows; ++r)
        for (int role : roles)
            benchmark::DoNotOptimize(model.data(model.index(r), role));
}

// Times the real work done while virtual time moves on by hand, so waiting between batches costs
// nothing. The numbering in next runs on through the fill and the iterations, which keeps the
// events new to the list.
template<class Model, class Add> void runModel(benchmark::State &state, Add add) {
    Stage stage;
    Model model(&stage.cells);
    const QList<int> roles = model.roleNames().keys();
    // The lambda runs inside the model's signal, so a view's reads count as busy time when rows
    // arrive in the timed loop. It holds roles by reference, which must outlive the last
    // insertion.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { readNewestRows(model, roles); });
    int next = 0;
    for (int i = 0; i < kPerSecond; ++i)
        add(stage.cells, next++);
    // Lets the fill's batch go out before timing starts; otherwise the first iteration would pay
    // for it.
    stage.clock.clock.advance(StreamListModel::kBatchInterval);
    double busy = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= kPerSecond; ++i) {
            add(stage.cells, next++);
            // Moves the clock on after events 250, 500, 750 and 1000, so no event of this
            // iteration is left waiting for the next one.
            if (i % (kPerSecond / 4) == 0) stage.clock.clock.advance(StreamListModel::kBatchInterval);
        }
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        busy += seconds;
        state.SetIterationTime(seconds);
    }
    // An iteration stands for one second, so the mean busy time is also the share: 0.08 s gives 8
    // percent, and 80 µs per event over 1000 events.
    state.counters["busy_pct"] = busy / double(state.iterations()) * 100.0;
    state.counters["us_per_event"] = busy / double(state.iterations()) * 1e6 / kPerSecond;
    state.counters["rows"] = model.rowCount();
}

// The watch is in place before the fill, and the clock is not moved here: the cost lies in the
// adding itself.
template<class T, class Add> void runBaseline(benchmark::State &state, const Cell<T> &cell, Add add) {
    Stage stage;
    bench::WholeValueWatch<T> watch(stage.cells, cell);
    int next = 0;
    for (int i = 0; i < kPerSecond; ++i)
        add(stage.cells, next++);
    double busy = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kBaselineEvents; ++i)
            add(stage.cells, next++);
        // Scales 50 events up to 1000: 0.01 s measured becomes 0.2 s, or 20 percent busy. The
        // leading double keeps the division from being done in integers.
        const double seconds = double(t.nsecsElapsed()) / 1e9 * kPerSecond / kBaselineEvents;
        busy += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["busy_pct"] = busy / double(state.iterations()) * 100.0;
    state.counters["us_per_event"] = busy / double(state.iterations()) * 1e6 / kPerSecond;
    state.counters["rows"] = double(watch.value().toList().size());
}

// The entry is built inside the timed loop, so its construction is part of the result for model
// and baseline alike.
void addConnection(CellContainer &cells, int n) {
    cells.notifier(requestsProvider)->addRequest(connection(n));
}
void addLog(CellContainer &cells, int n) {
    cells.notifier(logsProvider)->addLog(logLine(n));
}

void BM_ConnectionsPerSecond_Model(benchmark::State &state) {
    runModel<ConnectionListModel>(state, addConnection);
}
void BM_ConnectionsPerSecond_Baseline(benchmark::State &state) {
    runBaseline(state, requestsProvider, addConnection);
}
void BM_LogLinesPerSecond_Model(benchmark::State &state) {
    runModel<LogListModel>(state, addLog);
}
void BM_LogLinesPerSecond_Baseline(benchmark::State &state) {
    runBaseline(state, logsProvider, addLog);
}
// Five iterations are fixed here, 250 timed events in all; the model runs leave the count to the
// library, which goes by the manually reported time.
BENCHMARK(BM_ConnectionsPerSecond_Baseline)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionsPerSecond_Model)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogLinesPerSecond_Baseline)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogLinesPerSecond_Model)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
