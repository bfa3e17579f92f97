#include "platform/link_manager.h"

#include "common/app_path.h"
#include "common/constants.h"

#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QUrlQuery>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLinks, "marovane.links")

namespace mv {

std::optional<QString> installConfigUrl(const QUrl &link) {
    if (link.host() != QStringLiteral("install-config")) return std::nullopt;
    const QUrlQuery query(link);
    if (!query.hasQueryItem(QStringLiteral("url"))) return std::nullopt;
    return query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
}

void LinkManager::initAppLinksListen(std::function<void(const QString &)> callback) {
    qCDebug(lcLinks) << "initAppLinksListen";
    destroy();
    m_subscription = QObject::connect(m_source, &AppLinkSource::linkReceived, m_source,
                                      [callback = std::move(callback)](const QUrl &link) {
                                          qCDebug(lcLinks) << "收到应用链接";
                                          if (const auto url = installConfigUrl(link)) callback(*url);
                                      });
}

void LinkManager::destroy() {
    if (m_subscription) QObject::disconnect(m_subscription);
    m_subscription = {};
}

SingleInstanceLock::SingleInstanceLock(QString path) : m_path(std::move(path)) {}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

bool SingleInstanceLock::acquire() {
    if (m_fd >= 0) return true;
    try {
        const QString path = m_path.isEmpty() ? appPath().lockFilePath() : m_path;
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

AppLinkServer::AppLinkServer(QObject *parent) : AppLinkSource(parent) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *sock = m_server.nextPendingConnection()) {
            QObject::connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
            QObject::connect(sock, &QLocalSocket::readyRead, sock, [this, sock] {
                while (sock->canReadLine()) {
                    const QByteArray line = sock->readLine(64 * 1024).trimmed();
                    const QUrl link(QString::fromUtf8(line), QUrl::StrictMode);
                    if (link.isValid()) Q_EMIT linkReceived(link);
                }
            });
        }
    });
}

QString AppLinkServer::defaultSocketPath() {
    return privateRuntimeDir() + QStringLiteral("/marovane-links.sock");
}

bool AppLinkServer::listen(const QString &socketPath) {
    const QString path = socketPath.isEmpty() ? defaultSocketPath() : socketPath;
    // We hold the single-instance lock, so a socket file left there is stale.
    QLocalServer::removeServer(path);
    return m_server.listen(path);
}

bool forwardAppLink(const QUrl &link, const QString &socketPath, int timeoutMs) {
    QLocalSocket sock;
    sock.connectToServer(socketPath.isEmpty() ? AppLinkServer::defaultSocketPath() : socketPath);
    if (!sock.waitForConnected(timeoutMs)) return false;
    sock.write(link.toEncoded() + '\n');
    const bool ok = sock.waitForBytesWritten(timeoutMs);
    sock.disconnectFromServer();
    return ok;
}

} // namespace mv
