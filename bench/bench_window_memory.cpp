// The whole client's resident memory in a real window (run under Xvfb with
// software OpenGL), step by step as a person uses it: started, signed in
// with the demo account of the fake backend, connected through the stand-in
// core, the node page opened, then hidden in the tray (read once the
// rendering pause has begun). Next to it, in the same run and on the same
// display, the floor: the toolkit window of the start-up benchmark (a Qt
// Quick and Controls window with the widgets application, TLS and one
// keychain read) and the bare Qt Quick window, each started three times, the
// median taken.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- build/bin/bench_window_memory
//
// Budgets: connected and shown ≤ floor + 40 MB, hidden ≤ floor + 20 MB. Without
// a graphics device the client draws with Qt Quick's software renderer, so the
// floors are also read with that renderer, beside the toolkit's default.
//
// Built a second time as bench_soak: after hiding, a separate process
// fetches 200 KB through the mixed port every half second for BENCH_SECONDS
// (default 300) and the growth of the hidden client's resident memory over
// that span is reported; budget 2 MB.
#include "client_walk.h"
#include "e2e_client.h"
#include "fetching_peer.h"
#include "manager/memory_relief.h"
#include "manager/render.h"
#include "manager/window.h"
#include "providers/account_cells.h"
#include "providers/cell_container.h"
#include "state/global_user.h"
#include "support/fake_backend_process.h"
#include "support/test_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using namespace mv;
using namespace mv::test;

namespace {

/// A line of /proc/self/status in MB ("VmRSS:", "RssAnon:").
double statusMb(const char *key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const auto length = qsizetype(std::strlen(key));
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(length).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double rssMb() {
    return statusMb("VmRSS:");
}

/// The resident pages that are the process's own (heap and other anonymous
/// pages), not pages of files it maps, which the system's page cache holds
/// and shares.
double anonymousMb() {
    return statusMb("RssAnon:");
}

/// A yardstick's resident memory, all of it and its anonymous part.
struct Yardstick {
    double rssMb = 0;
    double anonymousMb = 0;
};

/// With BENCH_SMAPS set: the largest resident mappings of this process, by file (to standard error).
void printMappings(const char *step) {
    if (qEnvironmentVariableIsEmpty("BENCH_SMAPS")) return;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return;
    QHash<QByteArray, qint64> byFile;
    QByteArray current;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !line.endsWith(':')) {
            if (!line.startsWith("Rss") && fields[0].count('-') == 1 && fields[1].size() == 4)
                current = fields.size() > 5 ? fields[5] : QByteArray("[anon]");
        } else if (line.startsWith("Rss:")) {
            byFile[current] += fields.value(1).toLongLong();
        }
    }
    std::vector<std::pair<qint64, QByteArray>> rows;
    for (auto it = byFile.cbegin(); it != byFile.cend(); ++it)
        rows.emplace_back(it.value(), it.key());
    std::sort(rows.begin(), rows.end(), std::greater<>());
    std::fprintf(stderr, "-- %s\n", step);
    for (size_t i = 0; i < std::min<size_t>(rows.size(), 14); ++i)
        std::fprintf(stderr, "%8.1f MB %s\n", double(rows[i].first) / 1024.0, rows[i].second.constData());
}

/// A yardstick window's resident memory a second after its first frame, on
/// this display: drawn as the toolkit draws it by default (OpenGL, which
/// without a graphics device is Mesa's software rasteriser), or with Qt
/// Quick's software renderer, as the client draws without one.
Yardstick yardstick(const QString &program, bool softwareRenderer) {
    std::vector<std::pair<double, double>> runs;
    for (int i = 0; i < 3; ++i) {
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        // The client's own render loop; the toolkit's own texture sizes.
        env.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
        env.remove(QStringLiteral("QSG_ATLAS_WIDTH"));
        env.remove(QStringLiteral("QSG_ATLAS_HEIGHT"));
        env.remove(QStringLiteral("QSG_RHI_BACKEND"));
        if (softwareRenderer)
            env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        else
            env.remove(QStringLiteral("QT_QUICK_BACKEND"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, {});
        process.waitForFinished(30000);
        const QByteArray out = process.readAllStandardOutput();
        const qsizetype at = out.indexOf("rss-kb ");
        const qsizetype anonymousAt = out.indexOf("rss-anon-kb ");
        if (at >= 0 && anonymousAt >= 0)
            runs.emplace_back(out.mid(at + 7).split('\n').value(0).toDouble() / 1024.0,
                              out.mid(anonymousAt + 12).split('\n').value(0).toDouble() / 1024.0);
    }
    if (runs.empty()) return {};
    std::sort(runs.begin(), runs.end());
    const auto &[rss, anonymous] = runs[runs.size() / 2];
    return {rss, anonymous};
}

/// Serves the event loop for `ms`.
void settle(int ms) {
    QTest::qWait(ms);
}

bool openNodePage(E2eClient &client) {
    if (!client.until([&] {
            if (!client.shows(QStringLiteral("statusCard"))) client.openTab(0);
            return client.click(QStringLiteral("statusCard"));
        }))
        return false;
    return client.until([&] { return client.shows(QStringLiteral("proxyCard")); }, 30000);
}

int run() {
    const Yardstick floor = yardstick(QStringLiteral(TOOLKIT_FLOOR_WINDOW_PATH), false);
    const Yardstick bare = yardstick(QStringLiteral(BARE_QUICK_WINDOW_PATH), false);
    const Yardstick softwareFloor = yardstick(QStringLiteral(TOOLKIT_FLOOR_WINDOW_PATH), true);
    const Yardstick softwareBare = yardstick(QStringLiteral(BARE_QUICK_WINDOW_PATH), true);
    const double floorMb = floor.rssMb;
    const double softwareFloorMb = softwareFloor.rssMb;
    const bool software = QQuickWindow::sceneGraphBackend() == QLatin1String("software");
    auto printYardstick = [](const char *name, const Yardstick &gl, const Yardstick &software) {
        std::printf("%-27s %7.1f MB, anonymous %5.1f MB  (software renderer %.1f MB, anonymous %.1f MB)\n",
                    name, gl.rssMb, gl.anonymousMb, software.rssMb, software.anonymousMb);
    };
    printYardstick("floor (toolkit window)", floor, softwareFloor);
    printYardstick("bare Qt Quick window", bare, softwareBare);
    std::printf("the client draws with       %s\n", software ? "the software renderer" : "OpenGL");
    std::fflush(stdout);

    FakeBackendProcess fake({QStringLiteral("--upstreams"), QStringLiteral("--socks-port"),
                             QStringLiteral("0"), QStringLiteral("--http-port"), QStringLiteral("0")});
    QString error;
    if (!fake.start(&error)) {
        std::fprintf(stderr, "the fake backend did not start: %s\n", qPrintable(error));
        return 1;
    }
    E2eClient client(fake);
    if (!client.waitReady()) {
        std::fprintf(stderr, "the client's window did not come up\n");
        return 1;
    }
    settle(2000);
    auto report = [&](const char *step, double mb) {
        std::printf(
            "%-27s %7.1f MB  floor + %5.1f MB, software floor + %5.1f MB; anonymous %5.1f MB  (files' clean "
            "pages %4.1f MB: fonts %4.1f MB, own code %4.1f MB)\n",
            step, mb, mb - floorMb, mb - softwareFloorMb, anonymousMb(),
            double(cleanFilePagesResidentKb()) / 1024.0, double(fontFilesResidentKb()) / 1024.0,
            double(ownCodeResidentKb()) / 1024.0);
        std::fflush(stdout);
        printMappings(step);
    };
    report("client started", rssMb());
    if (!mv::bench::signInDemo(client)) {
        client.shoot(QStringLiteral("bench-sign-in"));
        std::fprintf(stderr, "the sign-in did not go through (notices: %s)\n",
                     qPrintable(client.noticesShown().join(QStringLiteral(" | "))));
        return 1;
    }
    settle(2000);
    report("signed in", rssMb());
    if (!mv::bench::connectClient(client)) {
        std::fprintf(stderr, "the client did not connect\n");
        return 1;
    }
    settle(3000);
    report("connected", rssMb());
    if (!openNodePage(client)) {
        std::fprintf(stderr, "the node page did not open\n");
        return 1;
    }
    settle(3000);
    const double shown = rssMb();
    report("node page open (shown)", shown);
    serviceSlot<Window>().require("window").hide();
    // Before the rendering pause (5 s after hiding) and well past it.
    settle(int(Render::kPauseDelay.count()) - 1500);
    report("hidden, not yet paused", rssMb());
    settle(4500);
    const double hidden = rssMb();
    report("hidden in the tray", hidden);
    std::printf("budgets: shown %s (≤ floor + 40), hidden %s (≤ floor + 20)\n",
                shown - floorMb <= 40 ? "met" : "MISSED", hidden - floorMb <= 20 ? "met" : "MISSED");
    std::printf("against the software floor: shown %s, hidden %s\n",
                shown - softwareFloorMb <= 40 ? "met" : "MISSED",
                hidden - softwareFloorMb <= 20 ? "met" : "MISSED");
    std::fflush(stdout);
#ifdef BENCH_SOAK
    const int seconds = qEnvironmentVariableIntValue("BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("BENCH_SECONDS")
                            : 300;
    QProcess traffic;
    mv::bench::startFetchingPeer(
        traffic, int(client.context().globalState().config().patchClashConfig.mixedPort), true);
    // The first exchanges open what the traffic keeps using.
    settle(10000);
    const double before = rssMb();
    const double anonymousBefore = anonymousMb();
    settle(seconds * 1000);
    const double after = rssMb();
    const double anonymousAfter = anonymousMb();
    traffic.kill();
    traffic.waitForFinished(2000);
    const qsizetype fetches = traffic.readAllStandardOutput().count("fetched");
    std::printf("soak %d s hidden, %lld fetches of 200 KB through the mixed port: %.1f MB -> %.1f MB, growth "
                "%.2f MB (%s, budget 2 MB); anonymous %.1f MB -> %.1f MB\n",
                seconds, static_cast<long long>(fetches), before, after, after - before,
                after - before <= 2 ? "met" : "MISSED", anonymousBefore, anonymousAfter);
#endif
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("GSETTINGS_BACKEND", "memory");
    // As the program starts.
    useBasicRenderLoop();
    useSmallTextureAtlas();
    QApplication app(argc, argv);
    useSoftwareRendererWithoutGpu();
    app.setOrganizationName(QStringLiteral("MarovaneBench"));
    app.setApplicationName(QStringLiteral("Marovane"));
    TestContext context;
    return run();
}
