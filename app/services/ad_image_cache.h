#pragma once
// The local store of ad pictures, so that an ad shows its picture at once,
// also offline. Files live in one folder of the app's cache, named by the
// SHA-256 of their address (never by anything of the address itself), are
// written atomically, and are limited in size: a picture over the per-file
// limit is refused, and the oldest files go when the folder grows over its
// total.
#include "platform/completer.h"
#include "services/api_transport.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <map>
#include <memory>

namespace mv {

class AdImageCache {
public:
    static constexpr qint64 kDefaultMaxTotalBytes = 32LL * 1024 * 1024;
    static constexpr qint64 kDefaultMaxFileBytes = 4LL * 1024 * 1024;

    ~AdImageCache();
    explicit AdImageCache(QString folder, qint64 maxTotalBytes = kDefaultMaxTotalBytes,
                          qint64 maxFileBytes = kDefaultMaxFileBytes);

    /// The file name of a picture address: hex SHA-256 plus ".img".
    static QString fileNameFor(const QString &url);
    /// The stored file of `url`, or "" when it is not stored.
    QString cachedPath(const QString &url) const;
    const QString &folder() const { return m_folder; }

    /// Stores the picture at `url` (an http or https address) unless it is
    /// stored already; answers its file. A second caller while it downloads
    /// waits for that download (each picture is fetched once). Throws on a
    /// refused address, a failed download, a picture over the per-file limit
    /// or a failed write.
    QCoro::Task<QString> download(QString url);

    /// The downloads' transport (tests trust their own certificate authority).
    ApiTransport &transport() { return *m_transport; }

private:
    void trim(const QString &keep);

    QString m_folder;
    qint64 m_maxTotalBytes;
    qint64 m_maxFileBytes;
    std::unique_ptr<ApiTransport> m_transport;
    /// Files being downloaded, each with the news of its end (stored or
    /// not); shared with the downloads, which may end after the cache.
    std::shared_ptr<std::map<QString, Completer<bool>>> m_downloading =
        std::make_shared<std::map<QString, Completer<bool>>>();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace mv
