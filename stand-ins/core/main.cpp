// TessaraCore: a small proxy core for development and tests. It is started by
// the app with the path of the app's Unix socket as its only argument,
// connects back to it and serves the control protocol and a mixed
// HTTP/SOCKS5 port on 127.0.0.1.
#include "core_session.h"
#include "fault_plan.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
void onTerminate(int) {
    ::_exit(0);
}
} // namespace

int main(int argc, char **argv) {
    const pid_t parent = ::getppid();
    // Never outlive the app, or the mixed port stays taken.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);
    std::signal(SIGPIPE, SIG_IGN);
    if (::getppid() != parent) return 0; // the parent is already gone

    if (argc != 2) {
        std::fprintf(stderr, "usage: TessaraCore <socket path>\n");
        return 2;
    }
    // The plain event loop: the core waits on its sockets and timers only,
    // and each turn of the GLib loop costs it extra wake-ups per request.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    using namespace mv::standin;

    FaultPlan faults = FaultPlan::fromEnvironment();
    if (const auto line = faults.stderrLine()) {
        std::fprintf(stderr, "%s\n", qPrintable(*line));
        std::fflush(stderr);
    }
    if (const auto code = faults.exitBeforeConnect()) return *code;
    const int delay = faults.connectDelayMs();

    CoreSession session(QString::fromLocal8Bit(argv[1]), std::move(faults));
    QTimer::singleShot(delay, &session, &CoreSession::connectToApp);
    return app.exec();
}
