#pragma once
// The application side of the window-extension channel "window_ext". The
// shell never lets the system quit the client on its own: a quit request
// arrives here as "shouldTerminate" and the listeners start the exit
// sequence. On Linux, where no native side sends it, the termination signals
// (SIGTERM, SIGINT, SIGHUP) are turned into the same message.
#include "common/service_slot.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace mv {

class WindowExtListener {
public:
    virtual ~WindowExtListener() = default;
    virtual void onTaskbarCreated() {}
    virtual void onShouldTerminate() {}
};

class WindowExtManager : public QObject {
    Q_OBJECT

public:
    static inline const QString kChannel = QStringLiteral("window_ext");

    explicit WindowExtManager(QObject *parent = nullptr);
    ~WindowExtManager() override;

    void addListener(WindowExtListener *listener);
    void removeListener(WindowExtListener *listener);

    /// One message of the native side: "taskbarCreated" and "shouldTerminate"
    /// reach every listener in registration order; any other method is
    /// ignored. The reply is always empty.
    QVariant handleMethodCall(const QString &method, const QVariant &arguments = {});

    /// Turns SIGTERM, SIGINT and SIGHUP into "shouldTerminate" until this
    /// object is destroyed. False when the signals cannot be watched.
    bool watchTerminationSignals();

private:
    void onSignalReadable();

    std::vector<WindowExtListener *> m_listeners;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_pipe[2] = {-1, -1};
};

/// The application context's instance.
WindowExtManager &windowExtManager();
MV_SERVICE_SLOT(WindowExtManager);

} // namespace mv
