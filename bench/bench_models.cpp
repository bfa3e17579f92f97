// Decoding a getProxies reply: the reply line of a large subscription (10 000
// nodes, 200 groups) read into the reply record and then into groups, the
// way the group list is built from the core's map of proxies by name.
#include "common/record.h"
#include "enum/enum.h"
#include "models/core_message.h"
#include "models/group.h"

#include <benchmark/benchmark.h>

#include <unordered_map>

using namespace mv;

namespace {

constexpr int kNodes = 10000;
constexpr int kGroups = 200;
constexpr int kMembersPerGroup = 500;

std::string makeReplyLine() {
    Json proxies = Json::object();
    Json globalAll = Json::array();
    for (int g = 0; g < kGroups; ++g) globalAll.push_back("组 " + std::to_string(g));
    for (int n = 0; n < kNodes; ++n) {
        const std::string name = "香港 " + std::to_string(n) + " 专线";
        globalAll.push_back(name);
        proxies[name] = Json{{"name", name}, {"type", n % 3 ? "Shadowsocks" : "Trojan"}, {"udp", true},
                             {"history", Json::array()}, {"alive", true}};
    }
    proxies["GLOBAL"] = Json{{"name", "GLOBAL"}, {"type", "Selector"}, {"now", "组 0"}, {"all", globalAll},
                             {"hidden", true}, {"icon", ""}};
    for (int g = 0; g < kGroups; ++g) {
        const std::string name = "组 " + std::to_string(g);
        Json all = Json::array();
        for (int m = 0; m < kMembersPerGroup; ++m)
            all.push_back("香港 " + std::to_string((g * 37 + m) % kNodes) + " 专线");
        const bool auto_ = g % 4 == 1;
        proxies[name] = Json{{"name", name}, {"type", auto_ ? "URLTest" : "Selector"}, {"now", all[0]}, {"all", all},
                             {"hidden", false}, {"testUrl", "https://www.gstatic.com/generate_204"}, {"icon", ""}};
    }
    return Json{{"method", "getProxies"}, {"data", proxies.dump()}, {"id", "getProxies#1734250000123456qwhzkmte"},
                {"code", 0}}
        .dump();
}

// GLOBAL first, then the groups it lists; each group's member names replaced
// by the members' own entries, then read as a Group.
// The core's map is an ordered object whose own look-up is linear, so the
// entries are indexed once by name.
std::vector<Group> groupsOf(const Json &proxies) {
    std::vector<Group> groups;
    std::unordered_map<std::string_view, const Json *> byName;
    byName.reserve(proxies.size());
    for (auto it = proxies.begin(); it != proxies.end(); ++it) byName.emplace(it.key(), &it.value());
    auto entryOf = [&](const Json &name) -> const Json * {
        if (!name.is_string()) return nullptr;
        const auto it = byName.find(name.get_ref<const std::string &>());
        return it == byName.end() ? nullptr : it->second;
    };
    const Json *global = entryOf(Json("GLOBAL"));
    if (!global) return groups;
    std::vector<const Json *> entries{global};
    for (const auto &name : global->value("all", Json::array())) {
        const Json *entry = entryOf(name);
        if (!entry) continue;
        const auto type = enumFromWireName<GroupType>(std::string_view(entry->value("type", std::string())));
        if (type) entries.push_back(entry);
    }
    groups.reserve(entries.size());
    for (const Json *entry : entries) {
        Json group = *entry;
        Json members = Json::array();
        for (const auto &name : entry->value("all", Json::array())) {
            if (const Json *member = entryOf(name)) members.push_back(*member);
        }
        group["all"] = std::move(members);
        groups.push_back(fromJson<Group>(group));
    }
    return groups;
}

void BM_DecodeProxiesReply(benchmark::State &state) {
    const std::string line = makeReplyLine();
    std::size_t members = 0;
    for (auto _ : state) {
        const auto reply = fromJsonText<ActionResult>(line);
        const Json proxies = Json::parse(reply.data.get_ref<const std::string &>());
        const auto groups = groupsOf(proxies);
        members = 0;
        for (const auto &g : groups) members += g.all.size();
        benchmark::DoNotOptimize(groups.data());
    }
    state.counters["groups"] = kGroups + 1;
    state.counters["members"] = double(members);
    state.SetBytesProcessed(state.iterations() * int64_t(line.size()));
}
BENCHMARK(BM_DecodeProxiesReply)->Unit(benchmark::kMillisecond);

// The JSON text of the map alone, parsed into the ordered document type.
void BM_ParseProxiesMap(benchmark::State &state) {
    const std::string data = fromJsonText<ActionResult>(makeReplyLine()).data.get<std::string>();
    for (auto _ : state) {
        const Json proxies = Json::parse(data);
        benchmark::DoNotOptimize(proxies.size());
    }
}
BENCHMARK(BM_ParseProxiesMap)->Unit(benchmark::kMillisecond);

// The same reply with the map parsed into the unordered document type, whose
// keys are looked up in logarithmic time: the ordered type checks every new
// key against all earlier ones, so a map of 10 000 names parses in quadratic
// time. Each group is then built as an ordered document and read as a Group.
std::vector<Group> groupsOfUnordered(const nlohmann::json &proxies) {
    std::vector<Group> groups;
    auto entryOf = [&](const nlohmann::json &name) -> const nlohmann::json * {
        if (!name.is_string()) return nullptr;
        const auto it = proxies.find(name.get_ref<const std::string &>());
        return it == proxies.end() ? nullptr : &*it;
    };
    const nlohmann::json *global = entryOf(nlohmann::json("GLOBAL"));
    if (!global) return groups;
    std::vector<const nlohmann::json *> entries{global};
    for (const auto &name : global->value("all", nlohmann::json::array())) {
        const nlohmann::json *entry = entryOf(name);
        if (entry && enumFromWireName<GroupType>(std::string_view(entry->value("type", std::string()))))
            entries.push_back(entry);
    }
    groups.reserve(entries.size());
    for (const auto *entry : entries) {
        Json group = Json(*entry);
        Json members = Json::array();
        for (const auto &name : entry->value("all", nlohmann::json::array()))
            if (const auto *member = entryOf(name)) members.push_back(Json(*member));
        group["all"] = std::move(members);
        groups.push_back(fromJson<Group>(group));
    }
    return groups;
}

void BM_DecodeProxiesReplyIndexed(benchmark::State &state) {
    const std::string line = makeReplyLine();
    std::size_t members = 0;
    for (auto _ : state) {
        const auto reply = fromJsonText<ActionResult>(line);
        const auto proxies = nlohmann::json::parse(reply.data.get_ref<const std::string &>());
        const auto groups = groupsOfUnordered(proxies);
        members = 0;
        for (const auto &g : groups) members += g.all.size();
        benchmark::DoNotOptimize(groups.data());
    }
    state.counters["members"] = double(members);
}
BENCHMARK(BM_DecodeProxiesReplyIndexed)->Unit(benchmark::kMillisecond);

// The record step alone: groups whose members are already in place.
void BM_DecodeGroupRecords(benchmark::State &state) {
    const Json proxies = Json::parse(fromJsonText<ActionResult>(makeReplyLine()).data.get<std::string>());
    Json list = Json::array();
    for (const auto &g : groupsOf(proxies)) list.push_back(toJson(g));
    for (auto _ : state) {
        const auto groups = fromJson<std::vector<Group>>(list);
        benchmark::DoNotOptimize(groups.data());
    }
}
BENCHMARK(BM_DecodeGroupRecords)->Unit(benchmark::kMillisecond);

} // namespace
