#pragma once
// The getProxies reply of a large subscription, as the core writes it: the
// map of every node and group by name (10 000 nodes, 200 groups of 500
// members, GLOBAL listing them all) as an object in "data".
#include "common/json.h"

#include <string>

namespace mv::bench {

constexpr int kNodes = 10000;
constexpr int kGroups = 200;
constexpr int kMembersPerGroup = 500;

inline std::string makeProxiesReply() {
    Json proxies = Json::object();
    Json globalAll = Json::array();
    // Appended in place: inserting 10 000 keys one by one checks every earlier key.
    auto &map = static_cast<Json::object_t::Container &>(proxies.get_ref<Json::object_t &>());
    for (int g = 0; g < kGroups; ++g)
        globalAll.push_back("组 " + std::to_string(g));
    for (int n = 0; n < kNodes; ++n) {
        const std::string name = "香港 " + std::to_string(n) + " 专线";
        globalAll.push_back(name);
        map.emplace_back(name, Json{{"name", name},
                                    {"type", n % 3 ? "Shadowsocks" : "Trojan"},
                                    {"udp", true},
                                    {"history", Json::array()},
                                    {"alive", true}});
    }
    for (int g = 0; g < kGroups; ++g) {
        const std::string name = "组 " + std::to_string(g);
        Json all = Json::array();
        for (int m = 0; m < kMembersPerGroup; ++m)
            all.push_back("香港 " + std::to_string((g * 37 + m) % kNodes) + " 专线");
        map.emplace_back(name, Json{{"name", name},
                                    {"type", g % 4 == 1 ? "URLTest" : "Selector"},
                                    {"now", all[0]},
                                    {"all", all},
                                    {"hidden", false},
                                    {"testUrl", "https://www.gstatic.com/generate_204"}});
    }
    map.emplace_back("GLOBAL",
                     Json{{"name", "GLOBAL"}, {"type", "Selector"}, {"now", "组 0"}, {"all", globalAll}});
    return Json{{"method", "getProxies"},
                {"data", proxies},
                {"id", "getProxies#1734250000123456qwhzkmte"},
                {"code", 0}}
        .dump();
}

} // namespace mv::bench
