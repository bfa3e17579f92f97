#pragma once
// Incoming app links, and the one-copy rule: the lock that keeps a second
// copy of the client from running, and the hand-over of a second launch's
// link to the running copy.
#include "common/service_slot.h"

#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

/// The scheme of the client's own links ("marovane://install-config?url=…").
inline const QString kAppLinkScheme = QStringLiteral("marovane");
/// Whether `link` is a valid link of that scheme.
bool isAppLink(const QUrl &link);
/// The longest subscription address an app link may carry.
constexpr qsizetype kMaxConfigUrlLength = 2048;

/// The subscription address of an "install-config" link, decoded; nothing for
/// any other link.
std::optional<QString> installConfigUrl(const QUrl &link);

/// Why a subscription address from outside is refused, or nothing when it may
/// be offered to the user: an absolute http or https address with a host, no
/// user name or password, no control characters, at most
/// `kMaxConfigUrlLength` characters.
std::optional<QString> configUrlProblem(const QString &url);

/// Where links arrive (the running copy's hand-over server, the command line).
/// Links that arrive while nobody listens are kept (the first
/// `kMaxPendingLinks`) and handed to the next listener.
class AppLinkSource : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPendingLinks = 8;
    using QObject::QObject;
    /// Hands `link` on: `arrived` always; `linkReceived` when a listener is
    /// there, else it is kept for the next one.
    void deliver(const QUrl &link);
    /// The kept links, oldest first; the list is emptied.
    QList<QUrl> takePending();
    void setListened(bool listened) { m_listened = listened; }
    bool isListened() const { return m_listened; }

Q_SIGNALS:
    /// Every link, listened or not (the shell brings its window forward).
    void arrived(const QUrl &link);
    /// A link for the listener.
    void linkReceived(const QUrl &link);

private:
    bool m_listened = false;
    QList<QUrl> m_pending;
};

class LinkManager {
public:
    explicit LinkManager(AppLinkSource *source) : m_source(source) {}
    ~LinkManager() { destroy(); }
    LinkManager(const LinkManager &) = delete;
    LinkManager &operator=(const LinkManager &) = delete;
    /// (Re)starts listening: at most one subscription; every install-config
    /// link hands its decoded address to `callback`. Links kept from before
    /// reach it on a later turn of the event loop.
    void initAppLinksListen(std::function<void(const QString &)> callback);
    void destroy();
    AppLinkSource *source() const { return m_source; }

private:
    AppLinkSource *m_source;
    QMetaObject::Connection m_subscription;
    /// Ends with the subscription, so kept links scheduled for it are dropped.
    std::shared_ptr<bool> m_generation;
};

MV_SERVICE_SLOT(LinkManager);
LinkManager &linkManager();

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

/// The running copy's end of the hand-over: a socket only this user can reach
/// (in the private runtime folder, the socket file owner-only, and a peer of
/// another user id is dropped). It takes lines of "marovane:" links only.
class AppLinkServer final : public AppLinkSource {
    Q_OBJECT
public:
    /// The most a peer may send before its line ends.
    static constexpr qint64 kMaxLineBytes = 16 * 1024;
    explicit AppLinkServer(QObject *parent = nullptr);
    /// Starts listening at `socketPath` (default: the private runtime folder).
    bool listen(const QString &socketPath = {});
    bool isListening() const { return m_server.isListening(); }
    static QString defaultSocketPath();

private:
    void readLines(QLocalSocket *sock);
    QLocalServer m_server;
};

/// The application context's link server.
AppLinkServer &appLinkServer();
MV_SERVICE_SLOT(AppLinkServer);

/// A second copy's side: sends `link` to the running copy; answers whether it
/// was delivered.
bool forwardAppLink(const QUrl &link, const QString &socketPath = {}, int timeoutMs = 3000);

} // namespace mv
