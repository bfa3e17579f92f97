// Start-up of the whole program: the time from starting the process to its
// first frame, and its resident memory a second later, next to a bare Qt
// Quick window measured in the same run (alternating, so drift of the
// machine touches both alike). Each program runs offscreen with a private
// home; the client also starts its core and ends through its exit sequence.
//
//   dbus-run-session -- sh -c 'echo | gnome-keyring-daemon --unlock \
//       --components=secrets >/dev/null; build/bin/bench_startup'
//
// A third program, the toolkit floor (bench/toolkit_floor_window.cpp: the
// bare window plus a widgets application, Quick Controls, TLS and a keychain
// read, none of the client's own code), is measured in the same turns and
// reported beside them: what of the memory budget the toolkit alone takes.
//
// BENCH_OTHER_CLIENT=<path> adds a second build of the client to each turn,
// reported as other_first_frame_ms and other_rss_mb (for instance one
// configured with -DMAROVANE_QML_AOT=OFF, to see what the QML compiled ahead
// of time saves).
//
// Five turns of runs. Run it inside a session bus with an unlocked keyring,
// as on a desktop: without one the client's first credential read fails
// and reports that failure, which is not what a user's start-up costs.
//
// Budget: first frame at most twice the bare window's, memory at most the
// bare window's plus 15 MB.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct StartupSample {
    bool ok = false;
    double firstFrameMs = 0;
    double rssMb = 0;
};

StartupSample runOnce(const QString &program, const QStringList &args) {
    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // A backend nobody answers: start-up must not wait for it.
    env.insert(QStringLiteral("MAROVANE_BASE_URL"), QStringLiteral("https://127.0.0.1:9"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(program);
    process.setArguments(args);
    QElapsedTimer clock;
    clock.start();
    process.start();
    StartupSample sample;
    QByteArray out;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable()) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
        if (sample.firstFrameMs == 0 && out.contains("first-frame\n"))
            sample.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
        const qsizetype at = out.indexOf("rss-kb ");
        if (at >= 0 && out.indexOf('\n', at) > at) {
            sample.rssMb = out.mid(at + 7, out.indexOf('\n', at) - at - 7).toDouble() / 1024.0;
            sample.ok = sample.firstFrameMs > 0;
            break;
        }
        if (clock.elapsed() > 30000) break;
    }
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return sample;
}

/// One bare window, one client start and one toolkit floor per iteration;
/// the ratios are taken pair by pair.
void BM_StartupNextToBareWindow(benchmark::State &state) {
    double bareFrame = 0, frame = 0, bareRss = 0, rss = 0, frameRatio = 0, rssOver = 0, floorRssOver = 0,
           floorFrame = 0, otherFrame = 0, otherRss = 0;
    const QString other = qEnvironmentVariable("BENCH_OTHER_CLIENT");
    int runs = 0;
    for (auto _ : state) {
        const StartupSample bare = runOnce(QStringLiteral(BARE_QUICK_WINDOW_PATH), {});
        const StartupSample client =
            runOnce(QStringLiteral(MAROVANE_PATH), {QStringLiteral("--startup-probe")});
        const StartupSample floor = runOnce(QStringLiteral(TOOLKIT_FLOOR_WINDOW_PATH), {});
        StartupSample otherClient;
        otherClient.ok = true;
        if (!other.isEmpty()) otherClient = runOnce(other, {QStringLiteral("--startup-probe")});
        if (!bare.ok || !client.ok || !floor.ok || !otherClient.ok) {
            state.SkipWithError("a program did not report its first frame");
            return;
        }
        floorRssOver += floor.rssMb - bare.rssMb;
        floorFrame += floor.firstFrameMs;
        state.SetIterationTime(client.firstFrameMs / 1000.0);
        bareFrame += bare.firstFrameMs;
        frame += client.firstFrameMs;
        bareRss += bare.rssMb;
        rss += client.rssMb;
        frameRatio += client.firstFrameMs / bare.firstFrameMs;
        rssOver += client.rssMb - bare.rssMb;
        otherFrame += otherClient.firstFrameMs;
        otherRss += otherClient.rssMb;
        ++runs;
    }
    state.counters["bare_first_frame_ms"] = bareFrame / runs;
    state.counters["first_frame_ms"] = frame / runs;
    state.counters["first_frame_ratio"] = frameRatio / runs;
    state.counters["bare_rss_mb"] = bareRss / runs;
    state.counters["rss_mb"] = rss / runs;
    state.counters["rss_over_bare_mb"] = rssOver / runs;
    state.counters["floor_first_frame_ms"] = floorFrame / runs;
    state.counters["floor_rss_over_bare_mb"] = floorRssOver / runs;
    if (!other.isEmpty()) {
        state.counters["other_first_frame_ms"] = otherFrame / runs;
        state.counters["other_rss_mb"] = otherRss / runs;
    }
}

} // namespace

BENCHMARK(BM_StartupNextToBareWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
