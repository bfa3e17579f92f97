// What a connected client costs while it sits in the tray: the controller
// connected to the real stand-in core, the core manager, the tray with its
// traffic title, and a window whose scene animates, hidden, so the rendering
// pause holds its frames back. A separate process fetches through the mixed
// port every half second, so traffic figures and the tray title keep
// changing. The figure is this process's CPU time (user + system) over the
// measured span, as a share of one core; the budget is 0.2 %.
// BENCH_SECONDS sets the span (default 60).
#include "controller_rig.h"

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
    CoreManager coreManager(CoreManager::Services{coreEventManager(), &rig.state->core(),
                                                  *CellContainer::instance(), rig.actions, debouncer(),
                                                  rig.state});
    Render render;
    KeptTray trayService;
    Tray tray(rig.actions, rig.state, &trayService);
    TrayManager trayManager(tray, &render, *CellContainer::instance(), rig.actions);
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
    // As the application root wires it: the controller asks the window.
    rig.controller->hooks().isWindowVisible = [&window] { return window.isVisible(); };
    window.show();
    runFor(1000);
    window.hide();

    // The fetching peer: a local origin and a fetch through the mixed port
    // every half second, in a process of its own.
    QProcess traffic;
    // Its output goes nowhere: pipes to this process would be watched by
    // this process's event loop, which is what is measured.
    traffic.setStandardOutputFile(QProcess::nullDevice());
    traffic.setStandardErrorFile(QProcess::nullDevice());
    traffic.setProgram(QStringLiteral("python3"));
    traffic.setArguments({QStringLiteral("-c"), QStringLiteral(R"(
import http.server, socketserver, threading, time, urllib.request, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"x" * 200000
        self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a): pass
srv = socketserver.TCPServer(("127.0.0.1", 0), H)
threading.Thread(target=srv.serve_forever, daemon=True).start()
opener = urllib.request.build_opener(urllib.request.ProxyHandler({"http": "http://127.0.0.1:%s" % sys.argv[1]}))
while True:
    try: opener.open("http://127.0.0.1:%d/blob" % srv.server_address[1], timeout=5).read()
    except Exception: pass
    time.sleep(0.5)
)"),
                          QString::number(rig.mixedPort)});
    traffic.start();
    // Past the rendering pause (5 s after hiding) before measuring.
    runFor(6000);
    const int titlesBefore = trayService.titles;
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
    // What the last speed samples saw arrive (the totals are not read while hidden).
    double recentDown = 0;
    for (const Traffic &sample : CellContainer::instance()->read(trafficsProvider))
        recentDown += sample.down.toDouble();
    state.counters["recent_down_bytes"] = recentDown;
    await(rig.controller->updateStatus(false));
}
BENCHMARK(BM_ConnectedInTray)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    useBasicRenderLoop();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
