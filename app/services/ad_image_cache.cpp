/*
 * Fetches pictures over HTTP into one folder and answers their local paths. The hash of the
 * address is the whole index, so no list has to be kept in step with the disk. A download looks on
 * disk first, then joins a transfer of the same file, and otherwise sends, checks, writes and
 * trims. The map of running downloads and the alive flag sit behind shared pointers, because a
 * suspended download can resume after the cache object is gone.
 */
#include "services/ad_image_cache.h"

#include "common/app_exception.h"
#include "platform/atomic_file.h"
#include "platform/url_opener.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace mv {

AdImageCache::AdImageCache(QString folder, qint64 maxTotalBytes, qint64 maxFileBytes)
    : m_folder(std::move(folder)), m_maxTotalBytes(maxTotalBytes), m_maxFileBytes(maxFileBytes),
      m_transport(std::make_unique<ApiTransport>()) {
    m_transport->maxResponseBytes = maxFileBytes;
}

AdImageCache::~AdImageCache() {
    *m_alive = false;
}

QString AdImageCache::fileNameFor(const QString &url) {
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex()) + QStringLiteral(".img");
}

QString AdImageCache::cachedPath(const QString &url) const {
    const QString path = QDir(m_folder).filePath(fileNameFor(url));
    return QFileInfo(path).isFile() ? path : QString();
}

QCoro::Task<QString> AdImageCache::download(QString url) {
    const QUrl address(url, QUrl::StrictMode);
    if (!isWebLink(address))
        throw InvalidArgumentError(QStringLiteral("Ad picture address is not a web link"));
    const QString path = QDir(m_folder).filePath(fileNameFor(url));
    if (QFileInfo(path).isFile()) co_return path;
    // One download per address at a time; a second caller waits for it.
    if (const auto running = m_downloading->find(path); running != m_downloading->end()) {
        // Copied out of the map, because the entry is erased when the first download ends and the
        // iterator would then dangle.
        const Completer<bool> ended = running->second;
        const bool stored = co_await ended;
        // The file is looked up again: another download's trim may have removed it before this
        // waiter resumes.
        if (!stored || !QFileInfo(path).isFile())
            throw StateError(QStringLiteral("Ad picture download failed"));
        co_return path;
    }
    Completer<bool> ended;
    m_downloading->emplace(path, ended);
    // Its destructor runs on return and on every throw, so a failed download leaves no entry that
    // later callers would wait on. The flag stays false until the last step, which makes any
    // earlier exit a failure for the waiters.
    struct Release {
        std::shared_ptr<std::map<QString, Completer<bool>>> running;
        QString key;
        Completer<bool> ended;
        bool stored = false;
        ~Release() {
            running->erase(key);
            ended.completeLater(stored);
        }
    };
    Release release{m_downloading, path, ended};
    const auto alive = m_alive;

    TransportRequest request;
    request.method = "GET";
    request.url = address;
    request.path = address.path();
    const ApiResponse response = co_await m_transport->send(std::move(request));
    // Tested through the local copy of the pointer, before any member is touched again after the
    // await.
    if (!*alive) throw StateError(QStringLiteral("Ad picture cache closed"));
    if (response.status < 200 || response.status > 299)
        throw HttpProtocolError(QStringLiteral("Ad picture download answered HTTP %1").arg(response.status));
    if (response.body.isEmpty()) throw FormatError(QStringLiteral("Ad picture is empty"));
    if (response.body.size() > m_maxFileBytes)
        throw RangeError(QStringLiteral("Ad picture is larger than %1 bytes").arg(m_maxFileBytes));
    QString error;
    if (!ensurePrivateFolder(m_folder, &error) || !writeFileAtomically(path, response.body, 0600, &error))
        throw FileSystemError(QStringLiteral("Ad picture could not be stored: %1").arg(error));
    trim(path);
    release.stored = true;
    co_return path;
}

// Deletes the oldest files first until the sum fits, passing over the one just written. With a
// limit of 10 and files of 4, 5 and 6 from old to new, the sum 15 drops to 11, then to 6, and the
// loop stops. A file that cannot be removed still counts, so the next one is tried.
void AdImageCache::trim(const QString &keep) {
    QFileInfoList files = QDir(m_folder).entryInfoList({QStringLiteral("*.img")}, QDir::Files);
    qint64 total = 0;
    for (const QFileInfo &f : files)
        total += f.size();
    if (total <= m_maxTotalBytes) return;
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    for (const QFileInfo &f : files) {
        if (total <= m_maxTotalBytes) break;
        if (f.absoluteFilePath() == QFileInfo(keep).absoluteFilePath()) continue;
        if (QFile::remove(f.absoluteFilePath())) total -= f.size();
    }
}

} // namespace mv
