// The node page with one group of 10 000 nodes, in a real window (run under
// Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_node_page):
//
//   BM_OpenTenThousandNodes  the page built in a window that is up, to its
//                            first frame shown
//   BM_ScrollTenThousandNodes one scroll step of the node list, steps of a
//                            flick's size, to its frame shown
//   BM_DelayBatchRepaint     a batch of 100 delay results while the list is
//                            shown, to the frame that shows them
//   BM_TrafficTick           one traffic sample while the dashboard's speed
//                            and usage cards are shown, to its frame; the
//                            counters give how often each chart was painted
//                            per tick (the line chart once, the donut never)
//
// The frame time of a step (its iteration time, and the p50/p95/p99
// counters) is the longest stretch of work on the GUI thread until its frame
// was swapped, the change itself included: a stretch over 16 ms is a late
// frame (the budget is 16 ms at the 95th percentile). `latency_p95_ms` is the
// wait from the change to its frame, which also holds the idle time until
// the next frame tick. `cpu_p50_ms`/`cpu_p95_ms`/`cpu_p99_ms` are the GUI
// thread's own CPU time from the change to its frame (the thread's CPU
// clock), which other processes' load does not inflate the way it inflates
// the wall-clock stretches.
#include "app_context.h"
#include "manager/render.h"
#include "platform/credential_store.h"
#include "providers/cell_container.h"
#include "providers/proxy_selectors.h"
#include "providers/runtime_cells.h"
#include "views/dashboard/dashboard_view_model.h"
#include "views/dashboard/donut_chart.h"
#include "views/dashboard/line_chart.h"
#include "views/nodes/sample_groups.h"
#include "views/root/view_services.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kNodes = 10000;

const QByteArray kScene = QByteArrayLiteral(R"(
import QtQuick
import Marovane.App
Window {
    width: 720; height: 900; visible: true
    NodeSelectionPage { anchors.fill: parent; page: NodeSelectionViewModel {} }
}
)");

/// The GUI thread's work while a window shows: each stretch from waking up
/// (or from a change the benchmark makes) until it goes back to sleep, and
/// each frame from its update request to its swap. A stretch longer than a
/// frame's 16 ms is a frame the user sees late.
class FrameProbe : public QObject {
public:
    explicit FrameProbe(QQuickWindow &window) : m_window(window) {
        m_clock.start();
        auto *dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { beginStretch(); });
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { endStretch(); });
        connect(&window, &QQuickWindow::frameSwapped, this, [this] {
            if (m_frameStart >= 0) m_frameWork = std::max(m_frameWork, ms() - m_frameStart);
            m_frameStart = -1;
            ++m_swaps;
        });
        window.installEventFilter(this);
    }

    struct Figures {
        double latency = 0;   ///< from the change to the frame that shows it
        double longest = 0;   ///< the longest stretch of work meanwhile
        double frameWork = 0; ///< the longest frame, update request to swap
        double cpu = 0;       ///< the GUI thread's CPU time meanwhile
    };

    /// Makes `change`, then waits for `frames` frames (a change that lands
    /// on a later timer needs more than one) and tells what it cost.
    Figures after(const std::function<void()> &change, int frames = 1) {
        m_longest = 0;
        m_frameWork = 0;
        const double start = ms();
        const double cpuStart = threadCpuMs();
        beginStretch();
        change();
        // The change itself is work on the GUI thread however it is split.
        m_longest = std::max(m_longest, ms() - start);
        for (int i = 0; i < frames; ++i) {
            const int target = m_swaps + 1;
            m_window.update();
            while (m_swaps < target)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        endStretch();
        return {ms() - start, std::max(m_longest, m_frameWork), m_frameWork, threadCpuMs() - cpuStart};
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::UpdateRequest) m_frameStart = ms();
        return QObject::eventFilter(watched, event);
    }

private:
    double ms() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    void beginStretch() {
        if (m_stretchStart < 0) m_stretchStart = ms();
    }
    void endStretch() {
        if (m_stretchStart < 0) return;
        m_longest = std::max(m_longest, ms() - m_stretchStart);
        m_stretchStart = -1;
    }

    QQuickWindow &m_window;
    QElapsedTimer m_clock;
    double m_stretchStart = -1;
    double m_frameStart = -1;
    double m_longest = 0;
    double m_frameWork = 0;
    int m_swaps = 0;
};

/// Waits for the window's next frame after `change`; the milliseconds between.
double frameAfter(QQuickWindow &window, const std::function<void()> &change) {
    FrameProbe probe(window);
    return probe.after(change).latency;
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
    mv::cellContainer().notifier(mv::groupsProvider)->setValue(mv::sampleGroups(kNodes));
}

/// The page pushed into a window that is already up, as the client opens
/// it: the view-model lives on (the application root owns it), the page and
/// its node list are built anew each time.
const QByteArray kOpenScene = QByteArrayLiteral(R"(
import QtQuick
import Marovane.App
Window {
    id: root
    width: 720; height: 900; visible: true
    property bool shown: false
    NodeSelectionViewModel { id: nodes }
    Loader {
        objectName: "pageLoader"
        anchors.fill: parent
        active: root.shown
        sourceComponent: NodeSelectionPage { page: nodes }
    }
}
)");

void BM_OpenTenThousandNodes(benchmark::State &state) {
    setSampleGroups();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(kOpenScene, QUrl(QStringLiteral("qrc:/Marovane/App/BenchOpen.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window) qFatal("%s", qPrintable(component.errorString()));
    auto *loader = window->findChild<QObject *>(QStringLiteral("pageLoader"));
    if (!loader || loader->property("item").value<QObject *>())
        qFatal("the page is loaded before it is opened");
    FrameProbe probe(*window);
    probe.after([] {});
    std::vector<double> frames;
    for (auto _ : state) {
        const auto figures = probe.after([&] { window->setProperty("shown", true); });
        frames.push_back(figures.longest);
        state.SetIterationTime(figures.latency / 1e3);
        if (!window->findChild<QQuickItem *>(QStringLiteral("nodeList"))) qFatal("no node list");
        probe.after([&] { window->setProperty("shown", false); });
        if (loader->property("item").value<QObject *>()) qFatal("the page was not unloaded");
    }
    state.counters["longest_ms"] = percentile(frames, 0.5);
}
BENCHMARK(BM_OpenTenThousandNodes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ScrollTenThousandNodes(benchmark::State &state) {
    setSampleGroups();
    Page page;
    const double step = 173; // a few rows per frame, as a quick flick moves
    const double end = page.list->property("contentHeight").toDouble() - page.list->height();
    FrameProbe probe(*page.window);
    std::vector<double> frames;
    std::vector<double> latencies;
    std::vector<double> cpu;
    double y = 0;
    for (auto _ : state) {
        y = y + step > end ? 0 : y + step;
        const auto figures = probe.after([&] { page.list->setProperty("contentY", y); });
        frames.push_back(figures.longest);
        latencies.push_back(figures.latency);
        cpu.push_back(figures.cpu);
        state.SetIterationTime(figures.longest / 1e3);
    }
    state.counters["p50_ms"] = percentile(frames, 0.50);
    state.counters["p95_ms"] = percentile(frames, 0.95);
    state.counters["p99_ms"] = percentile(frames, 0.99);
    state.counters["latency_p95_ms"] = percentile(latencies, 0.95);
    state.counters["cpu_p50_ms"] = percentile(cpu, 0.50);
    state.counters["cpu_p95_ms"] = percentile(cpu, 0.95);
    state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
    state.counters["rows"] = page.list->property("count").toDouble();
}
BENCHMARK(BM_ScrollTenThousandNodes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_DelayBatchRepaint(benchmark::State &state) {
    setSampleGroups();
    Page page;
    mv::CellContainer &cells = mv::cellContainer();
    const QString url = cells.read(mv::getRealTestUrlProvider(std::nullopt));
    FrameProbe probe(*page.window);
    std::vector<double> frames;
    std::vector<double> latencies;
    int round = 0;
    for (auto _ : state) {
        ++round;
        // The results reach the rows on the next frame tick of the delay
        // table: three frames cover it and the repaint.
        const auto figures = probe.after(
            [&] {
                for (int i = 0; i < 100; ++i)
                    cells.notifier(mv::delayDataSourceProvider)
                        ->setDelay(mv::Delay{mv::sampleNodeName(i), url, 20 + (i * 7 + round) % 700});
            },
            3);
        frames.push_back(figures.longest);
        latencies.push_back(figures.latency);
        state.SetIterationTime(figures.longest / 1e3);
    }
    state.counters["p50_ms"] = percentile(frames, 0.50);
    state.counters["p95_ms"] = percentile(frames, 0.95);
    state.counters["latency_p95_ms"] = percentile(latencies, 0.95);
}
BENCHMARK(BM_DelayBatchRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

const QByteArray kDashboardScene = QByteArrayLiteral(R"(
import QtQuick
import Marovane.App
Window {
    width: 900; height: 400; visible: true
    required property DashboardViewModel dash
    Row {
        spacing: 16
        NetworkSpeedCard { width: 420; points: dash.speedPoints; speedText: dash.speedText }
        TrafficUsageCard {
            width: 420
            upTotal: dash.upTotal; downTotal: dash.downTotal
            upAmount: dash.upAmount; upUnit: dash.upUnit; downAmount: dash.downAmount; downUnit: dash.downUnit
        }
    }
}
)");

void BM_TrafficTick(benchmark::State &state) {
    mv::CellContainer &cells = mv::cellContainer();
    cells.notifier(mv::totalTrafficProvider)
        ->setValue(mv::Traffic{mv::Number(qint64(52428800)), mv::Number(qint64(734003200))});
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(kDashboardScene, QUrl(QStringLiteral("qrc:/Marovane/App/BenchDashboard.qml")));
    mv::DashboardViewModel dash(mv::AppContext::current()->viewServices(), nullptr);
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{QStringLiteral("dash"), QVariant::fromValue(&dash)}})));
    if (!window) qFatal("%s", qPrintable(component.errorString()));
    auto *chart = window->findChild<mv::LineChart *>();
    auto *donut = window->findChild<mv::DonutChart *>();
    if (!chart || !donut) qFatal("no charts");
    FrameProbe probe(*window);
    // Let the donut's first animation settle.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 800)
        probe.after([] {});
    const int chartBefore = chart->paintCount();
    const int donutBefore = donut->paintCount();
    std::vector<double> frames;
    qint64 tick = 0;
    for (auto _ : state) {
        ++tick;
        const auto figures = probe.after([&] {
            cells.notifier(mv::trafficsProvider)
                ->addTraffic(mv::Traffic{mv::Number(qint64(1000 + tick * 37 % 5000)),
                                         mv::Number(qint64(20000 + tick * 911 % 90000))});
        });
        frames.push_back(figures.longest);
        state.SetIterationTime(figures.longest / 1e3);
    }
    state.counters["p95_ms"] = percentile(frames, 0.95);
    state.counters["chart_paints_per_tick"] = double(chart->paintCount() - chartBefore) / double(tick);
    state.counters["donut_paints_per_tick"] = double(donut->paintCount() - donutBefore) / double(tick);
}
BENCHMARK(BM_TrafficTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv) {
    // The program's own render loop, whose frames are swapped on this thread.
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    // The renderer the program picks on this display.
    mv::useSoftwareRendererWithoutGpu();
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
