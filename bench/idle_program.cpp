// The whole client as the program composes it (application context, main
// window, root view), wired to a fake backend and the stand-in core, signed
// in with the demo account and connected through the home tab's button, then
// left alone: hidden in the tray (default) or shown (`--shown`). Once there it
// prints one line, "ready <pid> <mixed port>", and serves its event loop
// until SIGTERM ends it.
//
// It measures nothing itself: bench/idle-program-cpu starts it, runs the
// fetching peer and reads its CPU time from /proc from the outside. On
// SIGUSR1 it writes the number of frames its window has drawn so far to
// standard error ("frames <n>"), so that the script can count the frames of
// its span.
#include "client_walk.h"
#include "e2e_client.h"
#include "manager/memory_relief.h"
#include "manager/render.h"

#include "providers/cell_container.h"
#include "state/global_state.h"
#include "state/global_user.h"
#include "support/fake_backend_process.h"
#include "views/root/app_root.h"

#include <QApplication>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace mv;
using namespace mv::test;

namespace {

int stopPipe[2] = {-1, -1};
int framesPipe[2] = {-1, -1};

} // namespace

int main(int argc, char **argv) {
    // As the program starts and draws on this display.
    mv::useBasicRenderLoop();
    mv::useSmallTextureAtlas();
    QApplication app(argc, argv);
    mv::useSoftwareRendererWithoutGpu();
    const bool shown = app.arguments().contains(QStringLiteral("--shown"));
    FakeBackendProcess fake({QStringLiteral("--upstreams"), QStringLiteral("--socks-port"),
                             QStringLiteral("0"), QStringLiteral("--http-port"), QStringLiteral("0")});
    QString error;
    if (!fake.start(&error)) {
        std::fprintf(stderr, "the fake backend did not start: %s\n", qPrintable(error));
        return 1;
    }
    int code = 0;
    {
        E2eClient client(fake);
        if (!client.waitReady() || !mv::bench::signInDemo(client) || !mv::bench::connectClient(client)) {
            std::fprintf(stderr, "not signed in and connected (status %d)\n",
                         mv::bench::connectionStatus(client));
            return 1;
        }
        // Hidden as the tray's Show/Hide or the close button hides it.
        if (!shown) client.root()->updateVisible();
        QTest::qWait(500);
        if (!shown && client.window().isVisible()) {
            std::fprintf(stderr, "the window did not hide\n");
            return 1;
        }
        // Ends on SIGTERM.
        if (::pipe(stopPipe) != 0) return 1;
        std::signal(SIGTERM, [](int) { [[maybe_unused]] auto n = ::write(stopPipe[1], "x", 1); });
        QSocketNotifier stop(stopPipe[0], QSocketNotifier::Read);
        QObject::connect(&stop, &QSocketNotifier::activated, &app, [] { QCoreApplication::exit(0); });
        // Counted on the render thread, read on SIGUSR1.
        std::atomic<qint64> frames{0};
        QObject::connect(
            &client.window(), &QQuickWindow::frameSwapped, &app, [&frames] { ++frames; },
            Qt::DirectConnection);
        if (::pipe(framesPipe) != 0) return 1;
        std::signal(SIGUSR1, [](int) { [[maybe_unused]] auto n = ::write(framesPipe[1], "f", 1); });
        QSocketNotifier asked(framesPipe[0], QSocketNotifier::Read);
        QObject::connect(&asked, &QSocketNotifier::activated, &app, [&frames] {
            char byte;
            [[maybe_unused]] auto n = ::read(framesPipe[0], &byte, 1);
            std::fprintf(stderr, "frames %lld\n", static_cast<long long>(frames.load()));
            std::fflush(stderr);
        });
        std::printf("ready %lld %lld\n", qint64(::getpid()),
                    qint64(globalState().config().patchClashConfig.mixedPort));
        std::fflush(stdout);
        code = app.exec();
    }
    return code;
}
