/*
 * Takes app links from a local socket or a direct deliver() call and passes the address of
 * install-config links to a single listener. A line from the socket goes through readLines() and
 * deliver() to the listener's callback, or waits in a bounded list until initAppLinksListen() is
 * called. The instance lock has to be held before listen(), which removes the socket file it
 * finds; a process that fails to get the lock can use forwardAppLink() instead. Addresses are only
 * decoded on this path: configUrlProblem() is a separate check, left to the receiver of the
 * callback.
 */
#include "platform/link_manager.h"

#include "common/app_path.h"
#include "common/constants.h"

#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QUrlQuery>

#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLinks, "marovane.links")

namespace mv {

bool isAppLink(const QUrl &link) {
    return link.isValid() && link.scheme().compare(kAppLinkScheme, Qt::CaseInsensitive) == 0;
}

// A `url` item that is present but empty gives an empty string, not nullopt, and
// configUrlProblem() then refuses it with its own reason. A value of "a%20b" comes out as "a b".
std::optional<QString> installConfigUrl(const QUrl &link) {
    if (!isAppLink(link) || link.host() != QStringLiteral("install-config")) return std::nullopt;
    const QUrlQuery query(link);
    if (!query.hasQueryItem(QStringLiteral("url"))) return std::nullopt;
    // Decoded here, strictly: bytes that are not UTF-8 become replacement
    // characters, which the address check refuses.
    const QByteArray bytes = QByteArray::fromPercentEncoding(
        query.queryItemValue(QStringLiteral("url"), QUrl::FullyEncoded).toLatin1());
    // Stateless makes a sequence that is cut off at the end an error. Otherwise the decoder would
    // keep the bytes of "%E2%82" and wait for a third one in a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString url = utf8.decode(bytes);
    // Makes sure that a decoding error leaves a mark in the text, as the text is all that
    // configUrlProblem() gets to see.
    if (utf8.hasError() && !url.contains(QChar::ReplacementCharacter)) url += QChar::ReplacementCharacter;
    return url;
}

std::optional<QString> configUrlProblem(const QString &url) {
    if (url.isEmpty()) return QStringLiteral("the address is empty");
    if (url.size() > kMaxConfigUrlLength)
        return QStringLiteral("the address is longer than %1 characters").arg(kMaxConfigUrlLength);
    // The raw text is checked before QUrl sees it, because tolerant parsing may repair what it is
    // given. Format characters include the invisible direction marks such as U+202E, which can
    // make an address look different from what it is.
    for (const QChar c : url)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return QStringLiteral("the address holds a control character");
    if (url.trimmed() != url) return QStringLiteral("the address starts or ends with a blank");
    // A replacement character stands for bytes that were not UTF-8.
    if (url.contains(QChar::ReplacementCharacter)) return QStringLiteral("the address is not valid UTF-8");
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != u"http" && scheme != u"https"))
        return QStringLiteral("only http and https addresses are accepted");
    if (parsed.host().isEmpty()) return QStringLiteral("the address has no host");
    // The raw text between the second and third slash is searched too, since QUrl reports an empty
    // user name for a bare '@'. The pieces "https:", "", "@h" and "p" give "@h", which is refused,
    // while an '@' later in the path is allowed.
    if (!parsed.userName().isEmpty() || !parsed.password().isEmpty() ||
        url.section(u'/', 2, 2).contains(u'@'))
        return QStringLiteral("the address carries a user name or password");
    return std::nullopt;
}

// `m_listened` is read after `arrived` has been emitted, so a directly connected slot that starts
// listening there still gets this link through `linkReceived`.
void AppLinkSource::deliver(const QUrl &link) {
    Q_EMIT arrived(link);
    if (m_listened) {
        Q_EMIT linkReceived(link);
        return;
    }
    if (m_pending.size() < kMaxPendingLinks) m_pending.append(link);
}

QList<QUrl> AppLinkSource::takePending() {
    return std::exchange(m_pending, {});
}

void LinkManager::initAppLinksListen(std::function<void(const QString &)> callback) {
    qCDebug(lcLinks) << "initAppLinksListen";
    destroy();
    auto handle = [callback = std::move(callback)](const QUrl &link) {
        qCDebug(lcLinks) << "收到应用链接";
        if (const auto url = installConfigUrl(link)) callback(*url);
    };
    m_subscription = QObject::connect(m_source, &AppLinkSource::linkReceived, m_source, handle);
    // The value of the bool is never read, only its lifetime counts. destroy() drops the one
    // lasting strong reference, and a queued delivery then finds its weak reference expired.
    m_generation = std::make_shared<bool>(true);
    m_source->setListened(true);
    // Links from before (the command line of this launch) go to this
    // listener, after the caller's own start-up step has returned.
    const QList<QUrl> pending = m_source->takePending();
    for (const QUrl &link : pending)
        QMetaObject::invokeMethod(
            m_source,
            [handle, link, generation = std::weak_ptr<bool>(m_generation)] {
                if (generation.lock()) handle(link);
            },
            Qt::QueuedConnection);
}

// May be called repeatedly. Links that arrive afterwards are kept for the next listener. The
// source has to outlive the manager, whose destructor comes through here.
void LinkManager::destroy() {
    if (m_subscription) QObject::disconnect(m_subscription);
    m_subscription = {};
    m_generation.reset();
    m_source->setListened(false);
}

MV_DEFINE_SERVICE_SLOT(LinkManager)
MV_DEFINE_SERVICE_SLOT(AppLinkServer)

AppLinkServer &appLinkServer() {
    return serviceSlot<AppLinkServer>().require("AppLinkServer");
}

LinkManager &linkManager() {
    return serviceSlot<LinkManager>().require("LinkManager");
}

SingleInstanceLock::SingleInstanceLock(QString path) : m_path(std::move(path)) {}

SingleInstanceLock::~SingleInstanceLock() {
    // Closing the descriptor releases the lock; the lock file itself stays on disk.
    if (m_fd >= 0) ::close(m_fd);
}

bool SingleInstanceLock::acquire() {
    if (m_fd >= 0) return true;
    try {
        const QString path = m_path.isEmpty() ? appPath().lockFilePath() : m_path;
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        // LOCK_NB makes a lock held elsewhere fail at once instead of waiting. The lock belongs to
        // this one open of the file, so a second lock object on the same path is refused even
        // within the same process.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
        return true;
    } catch (const std::exception &) {
        // A failure to work out the path counts as not getting the lock.
        return false;
    }
}

namespace {

/// Whether the peer on `fd` runs under this process's user id.
bool peerIsSameUser(qintptr fd) {
#ifdef SO_PEERCRED
    struct ucred cred {};
    socklen_t size = sizeof(cred);
    // A peer whose user cannot be determined is treated as another user.
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
    return cred.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(fd), &uid, &gid) != 0) return false;
    return uid == ::getuid();
#endif
}

} // namespace

AppLinkServer::AppLinkServer(QObject *parent) : AppLinkSource(parent) {
    // Has to be set before listen(), as Qt applies the access option when the socket is created.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *sock = m_server.nextPendingConnection()) {
            if (!peerIsSameUser(sock->socketDescriptor())) {
                qCWarning(lcLinks) << "app link from another user dropped";
                sock->abort();
                sock->deleteLater();
                continue;
            }
            // The server is the parent of its sockets, so without this closed connections would
            // pile up until the server is destroyed.
            QObject::connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
            QObject::connect(sock, &QLocalSocket::readyRead, sock, [this, sock] { readLines(sock); });
            // Lines that came with the connection.
            if (sock->bytesAvailable() > 0) readLines(sock);
        }
    });
}

// Only finished lines are taken; the start of an unfinished one stays in the socket's buffer until
// a later readyRead.
void AppLinkServer::readLines(QLocalSocket *sock) {
    while (sock->canReadLine()) {
        const QByteArray line = sock->readLine(kMaxLineBytes + 1).trimmed();
        const QUrl link(QString::fromUtf8(line), QUrl::StrictMode);
        if (isAppLink(link))
            deliver(link);
        else
            qCWarning(lcLinks) << "malformed app link dropped";
    }
    // After the loop only a line without its end can remain. 16384 waiting bytes are still
    // accepted, and one more closes the connection, which bounds what a peer can make this process
    // buffer.
    if (sock->bytesAvailable() > kMaxLineBytes) {
        qCWarning(lcLinks) << "over-long app link dropped";
        sock->abort();
    }
}

QString AppLinkServer::defaultSocketPath() {
    return privateRuntimeDir() + QStringLiteral("/marovane-links.sock");
}

bool AppLinkServer::listen(const QString &socketPath) {
    const QString path = socketPath.isEmpty() ? defaultSocketPath() : socketPath;
    // We hold the single-instance lock, so a socket file left there is stale.
    QLocalServer::removeServer(path);
    // A leftover file from a run that crashed would otherwise make listen() fail because the
    // address is in use.
    return m_server.listen(path);
}

// The encoded form holds no raw line break, so the added '\n' is the end that readLines() looks
// for. True means that the bytes were written to the socket, not that the peer accepted the link.
// The timeout applies to each of the two waits, so 3000 can add up to about 6000 ms.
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
