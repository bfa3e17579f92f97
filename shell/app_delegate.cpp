/*
 * Funnels platform quit events and termination signals into one quit request, which runs the
 * installed handler, emits quitRequested and answers Cancel. A Unix signal takes a detour: its
 * handler only writes a byte to a pipe, and a socket notifier picks that up in the event loop,
 * where Qt code may run. The pipe's write end is a process-wide global, so one delegate at a time
 * can watch signals. Reopen requests bring the top-level windows back when none is on screen.
 */
#include "shell/app_delegate.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QWindow>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcShellDelegate, "marovane.shell")

namespace mv {

namespace {

// The write end of the watching delegate's signal pipe; a signal handler can
// reach nothing else.
volatile sig_atomic_t g_shellSignalFd = -1;

void onTerminationSignal(int signal) {
    const int fd = g_shellSignalFd;
    if (fd < 0) return;
    // The handler can interrupt code that is about to read errno, so write must not leave its own
    // value there.
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
    errno = saved;
}

constexpr int kWatchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

AppDelegate::AppDelegate(QGuiApplication *app, QObject *parent) : QObject(parent), m_app(app) {
    m_app->setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    m_app->installEventFilter(this);
}

AppDelegate::~AppDelegate() {
    stopWatchingSignals();
    m_app->removeEventFilter(this);
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    if (m_quitHandler) {
        qCInfo(lcShellDelegate) << "quit request handed to the application";
        m_quitHandler();
    } else {
        qCInfo(lcShellDelegate) << "quit request before the window extension was registered: ignored";
    }
    Q_EMIT quitRequested();
    return TerminateReply::Cancel;
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows) return true;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (!window->isVisible()) window->show();
        window->raise();
        window->requestActivate();
    }
    return true;
}

void AppDelegate::reopen() {
    bool visible = false;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        visible = visible || (window->isVisible() && window->visibility() != QWindow::Minimized);
    // A minimized window counts as not visible here, so a lone minimized window is still raised
    // and activated.
    applicationShouldHandleReopen(visible);
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_app && event->type() == QEvent::Quit) {
        // The platform's own quit never ends the program.
        applicationShouldTerminate();
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool AppDelegate::watchTerminationSignals() {
    if (m_signalNotifier) return true;
    if (g_shellSignalFd >= 0) return false;
    // Non-blocking on both ends: a full pipe cannot stall the signal handler, and the draining
    // read loop stops once the pipe is empty.
    if (::pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_shellSignalFd = m_signalPipe[1];
    m_signalNotifier = std::make_unique<QSocketNotifier>(m_signalPipe[0], QSocketNotifier::Read);
    connect(m_signalNotifier.get(), &QSocketNotifier::activated, this, &AppDelegate::onSignalPipe);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kWatchedSignals)
        ::sigaction(signal, &action, nullptr);
    return true;
}

void AppDelegate::stopWatchingSignals() {
    // The notifier marks ownership: a delegate that never watched leaves another's handlers alone.
    if (!m_signalNotifier) return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kWatchedSignals)
        ::sigaction(signal, &action, nullptr);
    // Cleared after the default actions are back and before the pipe closes, so no handler writes
    // to a closed descriptor.
    g_shellSignalFd = -1;
    m_signalNotifier.reset();
    ::close(m_signalPipe[0]);
    ::close(m_signalPipe[1]);
    m_signalPipe[0] = m_signalPipe[1] = -1;
}

void AppDelegate::onSignalPipe() {
    char buffer[64];
    bool any = false;
    // Signals that pile up merge: SIGINT twice before the loop runs leaves two bytes but makes one
    // quit request.
    while (::read(m_signalPipe[0], buffer, sizeof buffer) > 0)
        any = true;
    if (any) applicationShouldTerminate();
}

} // namespace mv
