// Building the core configuration for a large subscription (5 000 nodes,
// 100 000 rules) next to yaml-cpp reading and writing the same document alone,
// in the same run. The build's steps: the profile map as the core hands it
// over, the patch laid over it, and "config.yaml" emitted; with and without
// reading the profile's YAML text first.
#include "common/yaml.h"
#include "profile/real_config.h"

#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <string>

using namespace mv;

namespace {

constexpr int kNodes = 5000;
constexpr int kRules = 100000;

const std::string &profileText() {
    static const std::string text = [] {
        std::string y = "mixed-port: 7890\nallow-lan: false\nmode: rule\nlog-level: info\n";
        y += "dns:\n  enable: true\n  listen: 0.0.0.0:53\n  nameserver:\n    - 223.5.5.5\n    - "
             "119.29.29.29\n";
        y += "proxies:\n";
        for (int i = 0; i < kNodes; ++i) {
            const std::string n = std::to_string(i);
            y += "  - name: \"HK " + n + "\"\n    type: ss\n    server: node" + n +
                 ".example.com\n    port: " + std::to_string(10000 + i) +
                 "\n    cipher: aes-256-gcm\n    password: \"p" + n + "\"\n    udp: true\n";
        }
        y += "proxy-groups:\n";
        for (int g = 0; g < 20; ++g) {
            y += "  - name: \"G" + std::to_string(g) + "\"\n    type: select\n    proxies:\n";
            for (int i = g; i < kNodes; i += 20)
                y += "      - \"HK " + std::to_string(i) + "\"\n";
        }
        y += "rule-providers:\n  ads:\n    type: http\n    behavior: domain\n    url: "
             "https://example.com/ads.yaml\n";
        y += "rules:\n";
        for (int i = 0; i < kRules - 1; ++i)
            y += (i % 3 == 0   ? "  - DOMAIN-SUFFIX,site"
                  : i % 3 == 1 ? "  - DOMAIN-KEYWORD,word"
                               : "  - DOMAIN,host") +
                 std::to_string(i) + ".example,G" + std::to_string(i % 20) + "\n";
        y += "  - MATCH,G0\n";
        return y;
    }();
    return text;
}

/// The profile as the core reports it: the rule list under "rules".
const Json &profileMap() {
    static const Json map = Yaml::decode(profileText());
    return map;
}

RealConfigInputs inputs() {
    RealConfigInputs in;
    in.profileId = QStringLiteral("1700000000000");
    in.profilesPath = QStringLiteral("/home/user/.local/share/Marovane/profiles");
    in.patch.tun = in.patch.tun.getRealTun(RouteMode::config);
    in.patch.hosts.insert_or_assign(QStringLiteral("a.test"), QStringLiteral("1.1.1.1, 2.2.2.2"));
    for (int i = 0; i < 50; ++i)
        in.addedRules.push_back(
            {QString::number(i), QStringLiteral("DOMAIN-SUFFIX,user%1.test,%2")
                                     .arg(i)
                                     .arg(i % 10 ? QStringLiteral("DIRECT") : QStringLiteral("match"))});
    return in;
}

void BM_YamlCppParseEmit(benchmark::State &state) {
    const std::string &text = profileText();
    for (auto _ : state) {
        YAML::Node node = YAML::Load(text);
        YAML::Emitter out;
        out.SetIndent(2);
        out << node;
        benchmark::DoNotOptimize(out.size());
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_YamlCppParseEmit)->Unit(benchmark::kMillisecond);

/// What a setup does once the core has parsed the profile: lay the patch
/// over a copy of the map and emit "config.yaml".
void BM_BuildAndEmitConfig(benchmark::State &state) {
    const RealConfigInputs in = inputs();
    const Json &map = profileMap();
    std::size_t written = 0;
    for (auto _ : state) {
        RealConfig built = buildRealConfig(map, in);
        const std::string text = Yaml::encode(built.config);
        written = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(written);
}
BENCHMARK(BM_BuildAndEmitConfig)->Unit(benchmark::kMillisecond);

/// The whole round from the profile's text: read, build, emit.
void BM_ReadBuildAndEmitConfig(benchmark::State &state) {
    const RealConfigInputs in = inputs();
    const std::string &text = profileText();
    for (auto _ : state) {
        RealConfig built = buildRealConfig(Yaml::decode(text), in);
        const std::string out = Yaml::encode(built.config);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ReadBuildAndEmitConfig)->Unit(benchmark::kMillisecond);

} // namespace
