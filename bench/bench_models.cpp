// The record step of reading a large subscription's groups: 201 groups with
// 110 000 members in all, read from JSON into Group records, apart from the line reading and group assembly
// that bench_core_bridge measures.
#include "common/record.h"
#include "core/json_line.h"
#include "core/proxy_groups.h"
#include "models/group.h"
#include "proxies_reply.h"

#include <benchmark/benchmark.h>

using namespace mv;

namespace {

/// The groups of the large reply, as JSON records with their members in place.
Json groupRecords() {
    Json reply = parseJsonLine(bench::makeProxiesReply());
    Json list = Json::array();
    for (const auto &g : buildProxyGroups(reply["data"]))
        list.push_back(toJson(g));
    return list;
}

void BM_DecodeGroupRecords(benchmark::State &state) {
    const Json list = groupRecords();
    std::size_t members = 0;
    for (auto _ : state) {
        const auto groups = fromJson<std::vector<Group>>(list);
        members = 0;
        for (const auto &g : groups)
            members += g.all.size();
        benchmark::DoNotOptimize(groups.data());
    }
    state.counters["groups"] = double(list.size());
    state.counters["members"] = double(members);
}
BENCHMARK(BM_DecodeGroupRecords)->Unit(benchmark::kMillisecond);

} // namespace
