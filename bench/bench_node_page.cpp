// The node page with one group of 10 000 nodes, in a real window (run under
// Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_node_page):
//
//   BM_OpenTenThousandNodes  the page built and its first frame shown
//   BM_ScrollTenThousandNodes one scroll step of the node list to its frame
//                            shown, steps of a flick's size; counters give
//                            the frame times' 50th, 95th and 99th percentiles
//                            (the budget is 16 ms at the 95th).
//   BM_DelayBatchRepaint     a batch of 100 delay results while the list is
//                            shown, to its frame
#include "app_context.h"
#include "platform/credential_store.h"
#include "providers/cell_container.h"
#include "providers/proxy_selectors.h"
#include "providers/runtime_cells.h"
#include "views/nodes/sample_groups.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kNodes = 10000;

const QByteArray kScene = QByteArrayLiteral(R"(
import QtQuick
import Marovane.App
Window {
    width: 720; height: 900; visible: true
    NodeSelectionPage { anchors.fill: parent }
}
)");

/// Waits for the window's next frame after `change`; the milliseconds between.
double frameAfter(QQuickWindow &window, const std::function<void()> &change) {
    bool swapped = false;
    const auto link = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    QElapsedTimer timer;
    timer.start();
    change();
    window.requestUpdate();
    while (!swapped)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(link);
    return ms;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

struct Page {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *list = nullptr;

    Page() {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kScene, QUrl(QStringLiteral("qrc:/Marovane/App/BenchScene.qml")));
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) qFatal("%s", qPrintable(component.errorString()));
        list = window->findChild<QQuickItem *>(QStringLiteral("nodeList"));
        if (!list) qFatal("no node list");
        frameAfter(*window, [] {});
    }
};

void setSampleGroups() {
    mv::CellContainer::instance()->notifier(mv::groupsProvider)->setValue(mv::sampleGroups(kNodes));
}

void BM_OpenTenThousandNodes(benchmark::State &state) {
    setSampleGroups();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Page page;
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(page.list);
    }
}
BENCHMARK(BM_OpenTenThousandNodes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollTenThousandNodes(benchmark::State &state) {
    setSampleGroups();
    Page page;
    const double step = 173; // a few rows per frame, as a quick flick moves
    const double end = page.list->property("contentHeight").toDouble() - page.list->height();
    std::vector<double> frames;
    double y = 0;
    for (auto _ : state) {
        y = y + step > end ? 0 : y + step;
        const double ms = frameAfter(*page.window, [&] { page.list->setProperty("contentY", y); });
        frames.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["p50_ms"] = percentile(frames, 0.50);
    state.counters["p95_ms"] = percentile(frames, 0.95);
    state.counters["p99_ms"] = percentile(frames, 0.99);
    state.counters["rows"] = page.list->property("count").toDouble();
}
BENCHMARK(BM_ScrollTenThousandNodes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_DelayBatchRepaint(benchmark::State &state) {
    setSampleGroups();
    Page page;
    mv::CellContainer &cells = *mv::CellContainer::instance();
    const QString url = cells.read(mv::getRealTestUrlProvider(std::nullopt));
    std::vector<double> frames;
    int round = 0;
    for (auto _ : state) {
        ++round;
        const double ms = frameAfter(*page.window, [&] {
            for (int i = 0; i < 100; ++i)
                cells.notifier(mv::delayDataSourceProvider)
                    ->setDelay(mv::Delay{mv::sampleNodeName(i), url, 20 + (i * 7 + round) % 700});
        });
        frames.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["p95_ms"] = percentile(frames, 0.95);
}
BENCHMARK(BM_DelayBatchRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv) {
    // The program's own render loop, whose frames are swapped on this thread.
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    mv::AppContext::Seams seams;
    seams.homeFolder = dir.filePath(QStringLiteral("home"));
    seams.coreSocketPath = dir.filePath(QStringLiteral("core.sock"));
    seams.credentialStore = std::make_unique<mv::MemoryCredentialStore>();
    mv::AppContext context(std::move(seams));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
