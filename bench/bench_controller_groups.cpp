// The groups of a 10 000-node profile through the controller: the real
// stand-in core loads the profile, `updateGroups` reads the groups back from
// it and hands them to their cell. A 1 ms probe timer on the event loop tells
// the longest time the loop could not serve it while that happened; the budget
// is a frame (16 ms). The reply's decoding and the groups' building run on a
// worker; what the loop still does is the hand-over. The first refresh also
// stores the list as the account's cache entry in the group cache's own
// file, written on a worker; later refreshes of the same list skip it.
// BENCH_TRACE=1 prints each refresh's longest gap.
#include "controller_rig.h"

#include "common/app_path.h"
#include "providers/runtime_cells.h"
#include "support/launch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace mv;
using namespace mv::test;

namespace {

constexpr int kNodes = 10000;
constexpr int kGroups = 200;
constexpr int kPerGroup = 500;

QByteArray largeProfile() {
    QByteArray out = "proxies:\n";
    out.reserve(4 << 20);
    for (int i = 0; i < kNodes; ++i)
        out += "  - {name: \"节点 " + QByteArray::number(i) +
               "\", type: socks5, server: 127.0.0.1, port: " + QByteArray::number(20000 + i % 20000) + "}\n";
    out += "proxy-groups:\n";
    for (int g = 0; g < kGroups; ++g) {
        out += "  - name: \"组 " + QByteArray::number(g) + "\"\n    type: select\n    proxies:\n";
        for (int k = 0; k < kPerGroup; ++k)
            out += "      - \"节点 " + QByteArray::number((g * 50 + k) % kNodes) + "\"\n";
    }
    out += "rules:\n  - \"MATCH,DIRECT\"\n";
    return out;
}

/// The longest gap between two turns of a 1 ms timer.
class LoopProbe {
public:
    LoopProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_worst = std::max(m_worst, m_clock.nsecsElapsed() / 1e6);
            m_clock.restart();
        });
    }
    void start() {
        m_worst = 0;
        m_clock.start();
        m_timer.start();
    }
    double stop() {
        m_timer.stop();
        return std::max(m_worst, m_clock.nsecsElapsed() / 1e6);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_worst = 0;
};

void BM_UpdateGroups10k(benchmark::State &state) {
    ControllerRig rig;
    rig.useProfile();
    QFile file(appPath().getProfilePath(QStringLiteral("p1")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        state.SkipWithError("cannot write the profile");
        return;
    }
    file.write(largeProfile());
    file.close();
    if (!rig.startCore()) {
        state.SkipWithError("the stand-in core did not start");
        return;
    }
    AppController &controller = *rig.controller;
    LoopProbe probe;
    double worst = 0, total = 0;
    std::size_t members = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        probe.start();
        auto refreshing = launch(controller.updateGroups(true, true));
        while (!refreshing.done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double gap = probe.stop();
        state.SetIterationTime(wall.nsecsElapsed() / 1e9);
        if (*refreshing.error || !refreshing.get()) {
            state.SkipWithError("the groups were not refreshed");
            return;
        }
        if (qEnvironmentVariableIsSet("BENCH_TRACE")) std::fprintf(stderr, "gap %.1f ms\n", gap);
        worst = std::max(worst, gap);
        total += gap;
        members = 0;
        for (const Group &g : *cellContainer().read(groupsProvider))
            members += g.all.size();
    }
    state.counters["worst_loop_gap_ms"] = worst;
    state.counters["mean_worst_gap_ms"] = total / double(state.iterations());
    state.counters["members"] = double(members);
}
BENCHMARK(BM_UpdateGroups10k)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
