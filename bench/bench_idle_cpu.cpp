// What a connected client costs while it sits in the tray, with the parts
// live that the program has live then: the controller connected to the real
// stand-in core (its update cycle wired to the window's visibility as the
// application root wires it, so it rests while hidden in a tray that shows
// no title), the core manager with the core's event stream, the tray with
// its title, and a window whose scene animates, hidden, so the rendering
// pause holds its frames back. A separate process fetches through the mixed
// port every half second, so the core keeps reporting connections. The
// figure is this process's CPU time (user + system) over the measured span,
// as a share of one core; the budget is 0.1 %. BENCH_SECONDS sets the span
// (default 60). The whole program is measured from the outside by
// bench/idle-program-cpu.
#include "controller_rig.h"
#include "fetching_peer.h"

#include "core/core_event_manager.h"
#include "manager/core_manager.h"
#include "manager/render.h"
#include "manager/tray_manager.h"
#include "manager/window.h"
#include "providers/runtime_cells.h"
#include "support/await.h"
#include "utils/debouncer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace mv;
using namespace mv::test;

namespace {

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Serves the event loop for `ms`, sleeping while there is nothing to do.
void runFor(int ms) {
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(ms);
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

/// A tray service that only keeps what it is given (no desktop tray here).
class KeptTray : public TrayService {
public:
    void setIcon(const QString &) override {}
    void setToolTip(const QString &) override {}
    void setTitle(const QString &t) override {
        title = t;
        ++titles;
    }
    void setMenu(const std::vector<TrayMenuItem> &) override {}
    QString title;
    int titles = 0;
};

const char *kScene = R"(
import QtQuick
Rectangle {
    width: 680; height: 580; color: "#202020"
    Rectangle {
        width: 80; height: 80; anchors.centerIn: parent; color: "#60a0ff"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
})";

void BM_ConnectedInTray(benchmark::State &state) {
    const int seconds = qEnvironmentVariableIntValue("BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("BENCH_SECONDS")
                            : 60;
    ControllerRig rig;
    rig.useProfile();
    if (!rig.startCore() || !await(rig.controller->updateStatus(true))) {
        state.SkipWithError("the stand-in core did not connect");
        return;
    }
    CoreManager coreManager(CoreManager::Services{coreEventManager(), &rig.state->core(), cellContainer(),
                                                  rig.actions, debouncer(), rig.state});
    Render render;
    KeptTray trayService;
    Tray tray(rig.actions, rig.state, &trayService);
    TrayManager trayManager(tray, &render, cellContainer(), rig.actions);
    QQuickView view;
    QTemporaryDir sceneDir;
    const QString scenePath = sceneDir.filePath(QStringLiteral("Scene.qml"));
    {
        QFile f(scenePath);
        f.open(QIODevice::WriteOnly);
        f.write(kScene);
    }
    view.setSource(QUrl::fromLocalFile(scenePath));
    render.setWindow(&view);
    Window window(&render);
    window.init(&view, WindowProps{});
    // As the application root wires it: the controller asks the window and
    // the tray, and hears when the window is shown or hidden.
    AppController &controller = *rig.controller;
    controller.hooks().isWindowVisible = [&window] { return window.isVisible(); };
    controller.hooks().trayShowsTitle = [&trayService] { return trayService.showsTitle(); };
    QObject::connect(&view, &QWindow::visibleChanged, &view, [&controller, &tray] {
        controller.updateFiguresShown();
        tray.setTitleLive(controller.figuresShown());
    });
    window.show();
    runFor(1000);
    window.hide();

    // The fetching peer: a local origin and a fetch through the mixed port
    // every half second, in a process of its own.
    QProcess traffic;
    mv::bench::startFetchingPeer(traffic, rig.mixedPort, false);
    // Past the rendering pause (5 s after hiding) before measuring.
    runFor(6000);
    const int titlesBefore = trayService.titles;
    const int speedReadsBefore = rig.count(QStringLiteral("getTraffic"));
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const double before = processCpuSeconds();
        runFor(seconds * 1000);
        cpu = processCpuSeconds() - before;
        wall = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(wall);
    }
    traffic.kill();
    traffic.waitForFinished(2000);
    state.counters["cpu_pct_of_one_core"] = 100.0 * cpu / wall;
    state.counters["tray_titles"] = double(trayService.titles - titlesBefore);
    state.counters["paused"] = render.paused() ? 1 : 0;
    // Nothing shows the speed while hidden in a tray without a title: it is not read.
    state.counters["speed_reads"] = double(rig.count(QStringLiteral("getTraffic")) - speedReadsBefore);
    await(rig.controller->updateStatus(false));
}
BENCHMARK(BM_ConnectedInTray)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    useBasicRenderLoop();
    QApplication app(argc, argv);
    useSoftwareRendererWithoutGpu();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
