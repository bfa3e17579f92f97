#pragma once
// Incoming app links, and the one-copy rule: the lock that keeps a second
// copy of the client from running, and the hand-over of a second launch's
// link to the running copy.
#include <QLocalServer>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

/// The subscription address of an "install-config" link, decoded; nothing for
/// any other link.
std::optional<QString> installConfigUrl(const QUrl &link);

/// Where links arrive (the running copy's hand-over server, the platform).
class AppLinkSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void linkReceived(const QUrl &link);
};

class LinkManager {
public:
    explicit LinkManager(AppLinkSource *source) : m_source(source) {}
    /// (Re)starts listening: at most one subscription; every install-config
    /// link hands its decoded address to `callback`.
    void initAppLinksListen(std::function<void(const QString &)> callback);
    void destroy();

private:
    AppLinkSource *m_source;
    QMetaObject::Connection m_subscription;
};

/// An exclusive lock on the lock file (opened close-on-exec, so the proxy core
/// never inherits it); held until the process ends, freed by the system even
/// after a crash.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(QString path = {});
    ~SingleInstanceLock();
    bool acquire();
    bool isHeld() const { return m_fd >= 0; }

private:
    QString m_path;
    int m_fd = -1;
};

/// The running copy's end of the hand-over: a socket only this user can reach.
class AppLinkServer final : public AppLinkSource {
    Q_OBJECT
public:
    explicit AppLinkServer(QObject *parent = nullptr);
    /// Starts listening at `socketPath` (default: the private runtime folder).
    bool listen(const QString &socketPath = {});
    static QString defaultSocketPath();

private:
    QLocalServer m_server;
};

/// A second copy's side: sends `link` to the running copy; answers whether it
/// was delivered.
bool forwardAppLink(const QUrl &link, const QString &socketPath = {}, int timeoutMs = 3000);

} // namespace mv
