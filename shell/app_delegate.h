#pragma once
// How the program quits, closes its last window and reopens. The program
// never quits on its own: every quit request (the platform's quit, a
// termination signal) is handed to the quit-request hook, which the
// window-extension plug-in sets to forward it to the application; the
// application runs its exit sequence and ends the process itself.
#include <QObject>

#include <functional>
#include <memory>

class QGuiApplication;
class QSocketNotifier;

namespace mv {

class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { Cancel, Now };

    /// Keeps `app` running when its last window closes and turns its quit
    /// events into quit requests.
    explicit AppDelegate(QGuiApplication *app, QObject *parent = nullptr);
    ~AppDelegate() override;

    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    /// Hands the request to the quit-request hook when one is set; answers
    /// Cancel in every case.
    TerminateReply applicationShouldTerminate();
    bool applicationSupportsSecureRestorableState() const { return true; }
    /// With visible windows nothing happens; otherwise every window is shown,
    /// raised and activated, in the application's window order. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    /// A reopen request (a second launch): reopens as the platform would.
    void reopen();

    /// Set by the window-extension plug-in; an empty function removes it.
    void setQuitRequestHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }
    bool hasQuitRequestHandler() const { return bool(m_quitHandler); }

    /// Turns SIGTERM, SIGINT and SIGHUP into quit requests from now on (one
    /// delegate at a time); false when they cannot be watched.
    bool watchTerminationSignals();

Q_SIGNALS:
    /// A quit request arrived (after the hook, if any, was called).
    void quitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onSignalPipe();
    void stopWatchingSignals();

    QGuiApplication *m_app;
    std::function<void()> m_quitHandler;
    std::unique_ptr<QSocketNotifier> m_signalNotifier;
    int m_signalPipe[2] = {-1, -1};
};

} // namespace mv
