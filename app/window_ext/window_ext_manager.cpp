/*
 * Relays window-extension messages to the registered listeners and feeds termination signals into
 * the same path. The signal handler does no more than write the signal number to a pipe; a socket
 * notifier on the read end then wakes the event loop, which drains the pipe and dispatches
 * "shouldTerminate" as an ordinary call. The write end sits in a process-wide variable, so one
 * instance at a time can watch.
 */
#include "window_ext/window_ext_manager.h"

#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace mv {

namespace {
// The write end the signal handler reaches; async-signal-safe use only.
volatile int g_terminationSignalFd = -1;

extern "C" void windowExtOnTerminationSignal(int signo) {
    const int fd = g_terminationSignalFd;
    if (fd < 0) return;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
}

const int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
} // namespace

WindowExtManager::WindowExtManager(QObject *parent) : QObject(parent) {}

WindowExtManager::~WindowExtManager() {
    // A set notifier marks the instance that owns the handlers and the shared descriptor. Default
    // actions come back before the pipe closes, so no later signal writes to a closed descriptor.
    if (m_notifier) {
        for (int s : kTerminationSignals)
            std::signal(s, SIG_DFL);
        g_terminationSignalFd = -1;
        m_notifier.reset();
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
}

void WindowExtManager::addListener(WindowExtListener *listener) {
    m_listeners.push_back(listener);
}

void WindowExtManager::removeListener(WindowExtListener *listener) {
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end()) m_listeners.erase(it);
}

QVariant WindowExtManager::handleMethodCall(const QString &method, const QVariant &) {
    // A listener may add or remove listeners: walk a copy.
    const auto listeners = m_listeners;
    if (method == QLatin1String("taskbarCreated")) {
        for (auto *l : listeners)
            l->onTaskbarCreated();
    } else if (method == QLatin1String("shouldTerminate")) {
        for (auto *l : listeners)
            l->onShouldTerminate();
    }
    return {};
}

bool WindowExtManager::watchTerminationSignals() {
    if (m_notifier) return true;
    if (g_terminationSignalFd >= 0) return false; // another instance watches them
    // Non-blocking ends keep the handler from hanging on a full pipe and let the drain loop stop
    // once the pipe is empty.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Published before the handlers are installed, so the first signal already finds the pipe.
    g_terminationSignalFd = m_pipe[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WindowExtManager::onSignalReadable);
    struct sigaction action {};
    action.sa_handler = windowExtOnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kTerminationSignals)
        ::sigaction(s, &action, nullptr);
    return true;
}

void WindowExtManager::onSignalReadable() {
    unsigned char buffer[16];
    // Signals that pile up collapse into one request: three waiting bytes still give a single call
    // below.
    while (::read(m_pipe[0], buffer, sizeof buffer) > 0) {
    }
    handleMethodCall(QStringLiteral("shouldTerminate"));
}

MV_DEFINE_SERVICE_SLOT(WindowExtManager)

WindowExtManager &windowExtManager() {
    return serviceSlot<WindowExtManager>().require("window extension");
}

} // namespace mv
