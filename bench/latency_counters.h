#pragma once
// Latency percentiles as benchmark counters: the samples (nanoseconds) are
// sorted and reported in microseconds as p50_us, p90_us, p99_us and max_us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mv::bench {

inline void reportLatencies(benchmark::State &state, std::vector<std::int64_t> samplesNs) {
    if (samplesNs.empty()) return;
    std::sort(samplesNs.begin(), samplesNs.end());
    auto at = [&](double q) {
        return double(samplesNs[std::size_t(q * double(samplesNs.size() - 1))]) / 1000.0;
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p90_us"] = at(0.90);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = at(1.0);
}

} // namespace mv::bench
