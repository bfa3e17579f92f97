// The core bridge against the stand-in core: request/reply round trips per
// second with many calls in flight and the latency of each, and the time to
// read a getProxies reply of 10 000 nodes and build the proxy groups from it.
#include "latency_counters.h"
#include "proxies_reply.h"

#include "core/core_service.h"
#include "core/json_line.h"
#include "core/proxy_groups.h"
#include "core/reply_line.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace mv;
using mv::bench::makeProxiesReply;

namespace {

template<class Pred>
void spinUntil(Pred done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Bridge {
    QTemporaryDir dir;
    CoreEventManager events;
    std::unique_ptr<CoreService> service;
    Bridge() {
        service = std::make_unique<CoreService>(
            CoreService::Options{dir.filePath(QStringLiteral("TessaraSocket_0.sock")), QStringLiteral(TESSARA_CORE_PATH), &events});
        bool started = false;
        [](CoreService *s, bool *flag) -> QCoro::Task<> {
            co_await s->preload();
            *flag = true;
        }(service.get(), &started);
        spinUntil([&] { return started; });
    }
};

QCoro::Task<> oneCall(CoreService *s, QElapsedTimer *clock, std::vector<std::int64_t> *latencies, int *inFlight) {
    const qint64 begin = clock->nsecsElapsed();
    co_await s->isInit();
    latencies->push_back(clock->nsecsElapsed() - begin);
    --*inFlight;
}

void BM_RoundTrips(benchmark::State &state) {
    Bridge bridge;
    const int calls = 50000;
    const int window = int(state.range(0));
    std::vector<std::int64_t> latencies;
    for (auto _ : state) {
        latencies.clear();
        latencies.reserve(calls);
        QElapsedTimer clock;
        clock.start();
        int issued = 0, inFlight = 0;
        while (issued < calls || inFlight > 0) {
            while (issued < calls && inFlight < window) {
                ++issued;
                ++inFlight;
                oneCall(bridge.service.get(), &clock, &latencies, &inFlight);
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["round_trips_per_s"] = double(calls) / seconds;
    }
    mv::bench::reportLatencies(state, std::move(latencies));
}
BENCHMARK(BM_RoundTrips)->Arg(1)->Arg(64)->Arg(256)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

/// The bridge's own path end to end: the line decoded as the bridge does on
/// the event loop, then the groups built from its data as the worker does.
void BM_DecodeAndBuildGroups(benchmark::State &state) {
    const std::string line = makeProxiesReply();
    std::size_t members = 0;
    for (auto _ : state) {
        ActionResult reply = decodeReplyLine(line);
        const auto groups = buildProxyGroups(reply.data);
        members = 0;
        for (const auto &g : groups) members += g.all.size();
        benchmark::DoNotOptimize(groups.data());
    }
    state.counters["groups"] = mv::bench::kGroups + 1;
    state.counters["members"] = double(members);
    state.counters["line_MB"] = double(line.size()) / 1e6;
}
BENCHMARK(BM_DecodeAndBuildGroups)->Unit(benchmark::kMillisecond);

/// The event-loop share of the path above: the reply line decoded, its data
/// left as text for the worker.
void BM_DecodeReplyLine(benchmark::State &state) {
    const std::string line = makeProxiesReply();
    for (auto _ : state) benchmark::DoNotOptimize(decodeReplyLine(line).data.size());
}
BENCHMARK(BM_DecodeReplyLine)->Unit(benchmark::kMillisecond);

/// The whole line read into a document, as short lines are, and the
/// ordinary ordered parse that reader replaces.
void BM_ParseReplyLine(benchmark::State &state) {
    const std::string line = makeProxiesReply();
    for (auto _ : state) benchmark::DoNotOptimize(parseJsonLine(line).size());
}
BENCHMARK(BM_ParseReplyLine)->Unit(benchmark::kMillisecond);

void BM_ParseReplyLineOrderedReference(benchmark::State &state) {
    const std::string line = makeProxiesReply();
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(line).size());
}
BENCHMARK(BM_ParseReplyLineOrderedReference)->Iterations(3)->Unit(benchmark::kMillisecond);

/// The unordered document type, for scale: the floor of the library's parser.
void BM_ParseReplyLineUnorderedReference(benchmark::State &state) {
    const std::string line = makeProxiesReply();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(line).size());
}
BENCHMARK(BM_ParseReplyLineUnorderedReference)->Unit(benchmark::kMillisecond);

} // namespace
