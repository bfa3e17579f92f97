// A burst of 10 000 error events in one second reaching the error-report
// service (10 every millisecond), with uploads that succeed after 2 ms
// (arg 0) or a telemetry endpoint that keeps failing (arg 1). Reports how
// late a 1 ms probe timer ran on the event loop meanwhile (p50/p90/p99/max,
// microseconds) and the largest number of buffered events and queued reports
// seen (bounds: 100 each).
#include "latency_counters.h"

#include "common/common_print.h"
#include "platform/coro.h"
#include "platform/preferences.h"
#include "services/client_error_report_service.h"
#include "services/telemetry_endpoint_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

using namespace mv;

namespace {

constexpr int kEvents = 10000;
// At one tick per millisecond, 10 000 events take 1 000 ticks, which is the one-second burst.
constexpr int kPerTick = 10;

QCoro::Task<ClientLogUploadResult> slowUpload(bool failing) {
    co_await sleepFor(std::chrono::milliseconds(2));
    co_return failing ? ClientLogUploadResult::retry : ClientLogUploadResult::success;
}

QCoro::Task<std::optional<ClientLogIdentity>> signedOut() {
    co_return std::nullopt;
}

QCoro::Task<ClientLogNetworkContext> noNetworkContext(std::optional<QString>) {
    co_return ClientLogNetworkContext{};
}

void BM_ReportBurst(benchmark::State &state) {
    const bool failing = state.range(0) == 1;
    std::vector<std::int64_t> lateness;
    int maxQueued = 0;
    int maxBuffered = 0;
    for (auto _ : state) {
        // Declaration order matters: the store, uploader and service are given the address of
        // prefs, so they must be destroyed before it, and the directory holding its file goes
        // last.
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
        TelemetryEndpointStore store(nullptr, &prefs);
        auto uploader = std::make_shared<ClientLogUploader>(&store, &prefs);
        ClientErrorReportService service(uploader, &prefs);
        // A reference, so these assignments replace the service's own operations; they are in
        // place before initialize() runs.
        auto &ops = service.operations();
        ops.upload = [failing](Json, std::optional<QString>) { return slowUpload(failing); };
        ops.readIdentity = signedOut;
        ops.readNetworkContext = noNetworkContext;
        detach(service.initialize(QStringLiteral("main")), QStringLiteral("bench"));

        int sent = 0;
        QTimer source;
        source.setTimerType(Qt::PreciseTimer);
        QObject::connect(&source, &QTimer::timeout, [&] {
            // The second condition caps the total: once 10 000 events are sent, later ticks
            // capture nothing and merely sample the buffer.
            for (int i = 0; i < kPerTick && sent < kEvents; ++i, ++sent) {
                ErrorLogEvent e;
                // The running number gives each event a different title and message.
                e.title = QStringLiteral("Burst failure %1").arg(sent);
                e.content = QStringLiteral("diagnostic=app_log_v1\nerror_code=APP_DIAGNOSTIC_ERROR\n"
                                           "message=request %1 failed\nstack_origin=log_callsite")
                                .arg(sent);
                e.occurredAt = appClock().now().toUTC();
                e.metadata = {{"error_code", "APP_DIAGNOSTIC_ERROR"}, {"stack_origin", "log_callsite"}};
                service.capture(e);
            }
            maxBuffered = std::max(maxBuffered, service.bufferedCount());
        });
        QElapsedTimer probeClock;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // Lateness is the time since the previous tick minus the 1 ms interval, in
            // nanoseconds: a gap of 1.4 ms records 400 000, and an early tick records 0.
            lateness.push_back(std::max<std::int64_t>(0, probeClock.nsecsElapsed() - 1'000'000));
            // Restarting here measures each gap on its own, so one long stall is not counted again
            // in the following ticks.
            probeClock.restart();
            maxQueued = std::max(maxQueued, int(service.queue().size()));
        });
        source.start(1);
        probeClock.start();
        probe.start(1);
        QElapsedTimer wall;
        wall.start();
        // Timers and coroutines share this thread and advance only while events are processed. The
        // 1 500 ms window covers the burst plus about half a second for uploads to go on.
        while (wall.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        benchmark::DoNotOptimize(service.queue().size());
    }
    bench::reportLatencies(state, std::move(lateness));
    state.counters["max_buffered"] = maxBuffered;
    state.counters["max_queued"] = maxQueued;
}

} // namespace

// A single iteration suffices because each one runs for a fixed 1.5 s and yields many lateness
// samples. Real time is used since much of that span may be spent waiting, which CPU time would
// not show.
BENCHMARK(BM_ReportBurst)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
