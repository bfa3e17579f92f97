// Record JSON encode/decode over a large node list, the shape of a big
// proxies answer or profile.
#include "common/record.h"
#include "enum/enum.h"

#include <benchmark/benchmark.h>

using namespace mv;

namespace {

struct BenchNode {
    QString name;
    QString type;
    QString server;
    int port = 0;
    bool udp = false;
    std::optional<QString> password;
    QStringList alpn;
    GroupType group = GroupType::Selector;
    bool operator==(const BenchNode &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;
};
MV_RECORD(BenchNode, name, type, server, port, udp, password, alpn, group)

std::vector<BenchNode> makeNodes(int n) {
    std::vector<BenchNode> nodes;
    nodes.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        nodes.push_back(BenchNode{QStringLiteral("香港 %1 专线").arg(i),
                                  QStringLiteral("ss"),
                                  QStringLiteral("node%1.example.com").arg(i),
                                  10000 + i % 5000,
                                  i % 2 == 0,
                                  QStringLiteral("secret-%1").arg(i),
                                  {QStringLiteral("h2"), QStringLiteral("http/1.1")},
                                  GroupType::URLTest});
    return nodes;
}

void BM_EncodeNodes(benchmark::State &state) {
    const auto nodes = makeNodes(int(state.range(0)));
    for (auto _ : state) {
        const std::string text = toJson(nodes).dump();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeNodes)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DecodeNodes(benchmark::State &state) {
    const std::string text = toJson(makeNodes(int(state.range(0)))).dump();
    state.SetBytesProcessed(0);
    for (auto _ : state) {
        const auto nodes = fromJsonText<std::vector<BenchNode>>(text);
        benchmark::DoNotOptimize(nodes.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_DecodeNodes)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
