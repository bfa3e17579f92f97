// State-cell writes: 1 000 mirrored cells with 10 listeners each, 100 000
// writes through their notifiers. Reports the time per write and the number
// of heap blocks still alive after the writes compared with before
// ("live_blocks_growth"; 0 means the container does not accumulate).
#include "providers/cell_container.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<long long> g_liveBlocks{0};
}

void *operator new(std::size_t size) {
    if (void *p = std::malloc(size ? size : 1)) {
        ++g_liveBlocks;
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept {
    if (!p) return;
    --g_liveBlocks;
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

constexpr int kCells = 1000;
constexpr int kListeners = 10;
constexpr int kWrites = 100000;

/// The benchmark's global record: one slot per cell, replaced per write.
std::vector<long long> g_slots(kCells, 0);

class SlotNotifier : public mv::MirrorNotifier<long long> {
public:
    long long build() override { return g_slots[std::size_t(arg<int>())]; }

protected:
    void onUpdate(const long long &value) override { g_slots[std::size_t(arg<int>())] = value; }
};

const mv::NotifierFamily<SlotNotifier, int> slotProvider(QStringLiteral("slotProvider"));

void BM_CellWrites(benchmark::State &state) {
    mv::CellContainer cells;
    std::vector<mv::Subscription> subs;
    std::vector<std::shared_ptr<SlotNotifier>> notifiers;
    long long heard = 0;
    for (int i = 0; i < kCells; ++i) {
        for (int l = 0; l < kListeners; ++l)
            subs.push_back(cells.listen<long long>(
                slotProvider(i), [&heard](const long long *, const long long &) { ++heard; }));
        notifiers.push_back(cells.notifier(slotProvider(i)));
    }
    long long next = 1;
    // One warm-up round so the first writes' one-off allocations are not counted.
    for (int i = 0; i < kCells; ++i)
        notifiers[std::size_t(i)]->setValue(next++);
    const long long before = g_liveBlocks.load();
    for (auto _ : state) {
        for (int w = 0; w < kWrites; ++w)
            notifiers[std::size_t(w % kCells)]->setValue(next++);
    }
    const long long growth = g_liveBlocks.load() - before;
    state.SetItemsProcessed(state.iterations() * kWrites);
    state.counters["time_per_write"] = benchmark::Counter(
        kWrites, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["listener_calls_per_write"] = double(heard) / double(next - 1);
    state.counters["live_blocks_growth"] = double(growth);
}
BENCHMARK(BM_CellWrites)->Unit(benchmark::kMillisecond);

} // namespace
