// The core bridge against the stand-in core: request/reply round trips per
// second with many calls in flight and the latency of each, next to their
// yardstick, a raw Unix-socket echo of the same JSON lines between two
// processes with blocking reads and writes; and the time to
// read a getProxies reply of 10 000 nodes and build the proxy groups from it,
// next to the floor of the same step: the same bytes parsed with simdjson's
// on-demand API and turned straight into the groups, with none of the
// reader's checks.
#include "latency_counters.h"
#include "proxies_reply.h"

#include "core/core_service.h"
#include "core/json_line.h"
#include "core/proxy_groups.h"
#include "core/proxy_map.h"
#include "core/reply_line.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mv;
using mv::bench::makeProxiesReply;

namespace {

template<class Pred> void spinUntil(Pred done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Bridge {
    QTemporaryDir dir;
    CoreEventManager events;
    std::unique_ptr<CoreService> service;
    Bridge() {
        service = std::make_unique<CoreService>(
            CoreService::Options{dir.filePath(QStringLiteral("TessaraSocket_0.sock")),
                                 QStringLiteral(TESSARA_CORE_PATH), &events});
        bool started = false;
        [](CoreService *s, bool *flag) -> QCoro::Task<> {
            co_await s->preload();
            *flag = true;
        }(service.get(), &started);
        spinUntil([&] { return started; });
    }
};

QCoro::Task<> oneCall(CoreService *s, QElapsedTimer *clock, std::vector<std::int64_t> *latencies,
                      int *inFlight) {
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
BENCHMARK(BM_RoundTrips)
    ->Arg(1)
    ->Arg(64)
    ->Arg(256)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

bool writeAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

/// Reads up to and including the next "\n" into `line` (kept in `buffer`).
bool readLine(int fd, std::string &buffer, std::string &line) {
    while (true) {
        if (const auto nl = buffer.find('\n'); nl != std::string::npos) {
            line.assign(buffer, 0, nl + 1);
            buffer.erase(0, nl + 1);
            return true;
        }
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, std::size_t(n));
    }
}

/// Blocking round trips of a `getIsInit` line over `fd`, 50 000 per
/// iteration, each timed; the latencies of the last iteration are returned.
std::vector<std::int64_t> timeRawRoundTrips(benchmark::State &state, int fd, const char *peerGone) {
    const int calls = 50000;
    std::string buffer, reply;
    std::vector<std::int64_t> latencies;
    for (auto _ : state) {
        latencies.clear();
        latencies.reserve(calls);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < calls; ++i) {
            const qint64 begin = clock.nsecsElapsed();
            const std::string request = R"({"method":"getIsInit","data":null,"id":"getIsInit#)" +
                                        std::to_string(1734250000123456 + i) + R"(qwhzkmte"})" + "\n";
            if (!writeAll(fd, request.data(), request.size()) || !readLine(fd, buffer, reply)) {
                state.SkipWithError(peerGone);
                break;
            }
            latencies.push_back(clock.nsecsElapsed() - begin);
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["round_trips_per_s"] = double(calls) / seconds;
    }
    return latencies;
}

/// The wire alone: a request line of the bridge's shape written to a Unix
/// socket, a child process reading it and writing its reply line back, and
/// the reply read, with one call in flight and no event loop on either side.
/// `BM_RoundTrips/1` is measured against this.
void BM_RawEchoRoundTrips(benchmark::State &state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The echo: each request line answered by a reply line of the
        // core's shape, as it arrives.
        ::close(fds[0]);
        std::string buffer, line;
        while (readLine(fds[1], buffer, line)) {
            const std::string reply = R"({"method":"getIsInit","data":false,"id":")" +
                                      line.substr(line.find("getIsInit#"), 34) + R"(","code":0})" + "\n";
            if (!writeAll(fds[1], reply.data(), reply.size())) break;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::vector<std::int64_t> latencies = timeRawRoundTrips(state, fds[0], "the echo went away");
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    mv::bench::reportLatencies(state, std::move(latencies));
}
BENCHMARK(BM_RawEchoRoundTrips)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

/// The stand-in core's own share: the same raw blocking client, its lines
/// answered by the stand-in core instead of the echo. The bridge's round
/// trip cannot be faster than this one.
void BM_RawClientToCoreRoundTrips(benchmark::State &state) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("raw.sock")));
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(server, 1) != 0) {
        state.SkipWithError("cannot listen");
        return;
    }
    QProcess core;
    core.setStandardOutputFile(QProcess::nullDevice());
    core.setStandardErrorFile(QProcess::nullDevice());
    core.start(QStringLiteral(TESSARA_CORE_PATH), {QString::fromLocal8Bit(path)});
    const int fd = ::accept(server, nullptr, nullptr);
    ::close(server);
    if (fd < 0) {
        state.SkipWithError("the core did not connect");
        return;
    }
    std::vector<std::int64_t> latencies = timeRawRoundTrips(state, fd, "the core went away");
    ::close(fd);
    core.waitForFinished(5000);
    mv::bench::reportLatencies(state, std::move(latencies));
}
BENCHMARK(BM_RawClientToCoreRoundTrips)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

/// The bridge's own path end to end: the line decoded as the bridge does on
/// the event loop, then the groups built from its data as the worker does.
void BM_DecodeAndBuildGroups(benchmark::State &state) {
    const std::string line = makeProxiesReply();
    std::size_t members = 0;
    for (auto _ : state) {
        ActionResult reply = decodeReplyLine(line);
        const auto groups = buildProxyGroups(reply.data);
        members = 0;
        for (const auto &g : groups)
            members += g.all.size();
        benchmark::DoNotOptimize(groups.data());
    }
    state.counters["groups"] = mv::bench::kGroups + 1;
    state.counters["members"] = double(members);
    state.counters["line_MB"] = double(line.size()) / 1e6;
}
BENCHMARK(BM_DecodeAndBuildGroups)->Unit(benchmark::kMillisecond);

/// The floor: the line parsed on demand and each entry read straight into
/// the groups' records (no key paths, no checks beyond the parser's own).
std::vector<Group> floorGroups(simdjson::ondemand::parser &parser, const simdjson::padded_string &line) {
    namespace od = simdjson::ondemand;
    struct Entry {
        std::string_view name, type;
        std::optional<std::string_view> now, testUrl, icon;
        std::optional<bool> hidden;
        std::vector<std::string_view> all;
    };
    std::vector<Entry> entries;
    std::unordered_map<std::string_view, std::size_t> byName;
    od::document doc = parser.iterate(line);
    for (auto field : doc.get_object()["data"].get_object()) {
        Entry e;
        e.name = field.unescaped_key();
        for (auto key : field.value().get_object()) {
            const std::string_view k = key.unescaped_key();
            od::value v = key.value();
            if (k == "type")
                e.type = v.get_string();
            else if (k == "now")
                e.now = std::string_view(v.get_string());
            else if (k == "testUrl")
                e.testUrl = std::string_view(v.get_string());
            else if (k == "icon")
                e.icon = std::string_view(v.get_string());
            else if (k == "hidden")
                e.hidden = bool(v.get_bool());
            else if (k == "all")
                for (auto m : v.get_array())
                    e.all.push_back(m.get_string());
        }
        byName[e.name] = entries.size();
        entries.push_back(std::move(e));
    }
    auto qs = [](std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); };
    auto opt = [&](const std::optional<std::string_view> &s) {
        return s ? std::optional<QString>(qs(*s)) : std::nullopt;
    };
    std::vector<std::optional<Proxy>> members(entries.size());
    const Entry &global = entries[byName.at("GLOBAL")];
    std::vector<const Entry *> shown{&global};
    for (auto name : global.all)
        if (auto it = byName.find(name);
            it != byName.end() && enumFromWireName<GroupType>(entries[it->second].type))
            shown.push_back(&entries[it->second]);
    std::vector<Group> groups;
    groups.reserve(shown.size());
    for (const Entry *e : shown) {
        Group g;
        g.type = *enumFromWireName<GroupType>(e->type);
        g.name = qs(e->name);
        g.now = opt(e->now);
        g.hidden = e->hidden;
        g.testUrl = opt(e->testUrl);
        if (e->icon) g.icon = qs(*e->icon);
        g.all.reserve(e->all.size());
        for (auto name : e->all) {
            const auto it = byName.find(name);
            if (it == byName.end()) continue;
            auto &member = members[it->second];
            if (!member) {
                const Entry &m = entries[it->second];
                member = Proxy{qs(m.name), qs(m.type), opt(m.now)};
            }
            g.all.push_back(*member);
        }
        groups.push_back(std::move(g));
    }
    return groups;
}

void BM_SimdjsonFloor(benchmark::State &state) {
    const simdjson::padded_string line(makeProxiesReply());
    simdjson::ondemand::parser parser;
    std::size_t members = 0;
    for (auto _ : state) {
        const auto groups = floorGroups(parser, line);
        members = 0;
        for (const auto &g : groups)
            members += g.all.size();
        benchmark::DoNotOptimize(groups.data());
    }
    state.counters["members"] = double(members);
}
BENCHMARK(BM_SimdjsonFloor)->Unit(benchmark::kMillisecond);

/// The bridge's path and the floor timed in turns within one run, so their
/// ratio ("x_floor", the budget is at most 3) is not skewed by load that
/// changes between two benchmarks, with the earlier map reader beside them
/// ("map_reader_x_floor"). The time reported is the bridge's.
void BM_DecodeAndBuildVsFloor(benchmark::State &state) {
    const std::string text = makeProxiesReply();
    const simdjson::padded_string padded(text);
    simdjson::ondemand::parser parser;
    using Clock = std::chrono::steady_clock;
    double bridge = 0, floor = 0, mapReader = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        const auto groups = buildProxyGroups(decodeReplyLine(text).data);
        auto t1 = Clock::now();
        const auto reference = floorGroups(parser, padded);
        auto t2 = Clock::now();
        // The earlier path, kept as the reader of text the parser refuses:
        // the map read into entry documents, each record decoded from those.
        const auto viaMap = buildProxyGroups(ProxyMap::fromText(*dataText(decodeReplyLine(text).data)));
        auto t3 = Clock::now();
        if (groups != reference) state.SkipWithError("the floor built other groups");
        if (groups != viaMap) state.SkipWithError("the map reader built other groups");
        const double b = std::chrono::duration<double>(t1 - t0).count();
        bridge += b;
        floor += std::chrono::duration<double>(t2 - t1).count();
        mapReader += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(b);
    }
    state.counters["floor_ms"] = floor * 1e3 / double(state.iterations());
    state.counters["x_floor"] = bridge / floor;
    state.counters["map_reader_ms"] = mapReader * 1e3 / double(state.iterations());
    state.counters["map_reader_x_floor"] = mapReader / floor;
}
BENCHMARK(BM_DecodeAndBuildVsFloor)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

/// The event-loop share of the path above: the reply line decoded, its data
/// left as text for the worker.
void BM_DecodeReplyLine(benchmark::State &state) {
    const std::string line = makeProxiesReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeReplyLine(line).data.size());
}
BENCHMARK(BM_DecodeReplyLine)->Unit(benchmark::kMillisecond);

/// The whole line read into a document, as short lines are, and the
/// ordinary ordered parse that reader replaces.
void BM_ParseReplyLine(benchmark::State &state) {
    const std::string line = makeProxiesReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJsonLine(line).size());
}
BENCHMARK(BM_ParseReplyLine)->Unit(benchmark::kMillisecond);

void BM_ParseReplyLineOrderedReference(benchmark::State &state) {
    const std::string line = makeProxiesReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(line).size());
}
BENCHMARK(BM_ParseReplyLineOrderedReference)->Iterations(3)->Unit(benchmark::kMillisecond);

/// The unordered document type, for scale: the floor of the library's parser.
void BM_ParseReplyLineUnorderedReference(benchmark::State &state) {
    const std::string line = makeProxiesReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(line).size());
}
BENCHMARK(BM_ParseReplyLineUnorderedReference)->Unit(benchmark::kMillisecond);

} // namespace
