#pragma once
// The last usable group list per account and profile, so that the node list
// can still be shown when the core answers with nothing usable. The entries
// live in one file of their own in the app's data folder ("proxy_cache.json"),
// read once on a worker and rewritten atomically on a worker after a change,
// so neither a large list nor the preferences document ever costs the event
// loop a write. The file: {"schemaVersion": 1, "entries": {<key>: <entry>}},
// one entry per key: {"schemaVersion": 1, "savedAt": <ms since the epoch>,
// "groups": [...]}. Entries left in the preferences store by earlier versions
// are moved into the file once.
#include "models/group.h"
#include "platform/completer.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mv {

class AppPath;
class Preferences;

class ProxyCache : public std::enable_shared_from_this<ProxyCache> {
public:
    static constexpr int kSchemaVersion = 1;
    /// Entries older than this are dropped when read.
    static constexpr std::chrono::milliseconds kMaxAge{259'200'000};
    /// A cache file larger than this is not read (and set aside).
    static constexpr qint64 kMaxFileSize = 256LL << 20;
    static inline const QString kKeyPrefix = QStringLiteral("cached_proxies_v2:");
    static inline const QString kFileName = QStringLiteral("proxy_cache.json");

    /// `filePath`: where the entries are kept (its folder is created when
    /// needed). `legacy`: the preferences store whose entries of the older
    /// form move into the file once (none: nothing to move).
    static std::shared_ptr<ProxyCache> create(QString filePath, Preferences *legacy = nullptr);
    /// The cache file in the app's data folder.
    static QString defaultFilePath(const AppPath &paths);

    /// "cached_proxies_v2:<user id | guest>:<profile id | default>".
    static QString key(const std::optional<qint64> &userId, const std::optional<QString> &profileId);
    /// The entry's text for `groups` saved at `savedAtMs`; pure, so it can be
    /// built on a worker.
    static std::string entryText(const std::vector<Group> &groups, qint64 savedAtMs);
    /// The groups of an entry text at `nowMs`; none when it is of another
    /// schema, expired or unreadable. Pure.
    static std::optional<std::vector<Group>> decodeEntry(const std::string &text, qint64 nowMs);

    /// Completes once the file was read (and old entries moved in); the first
    /// call starts the read.
    QCoro::Task<> ready();
    /// The cached list; none (and the entry removed) when the entry is
    /// missing, of another schema, expired or unreadable.
    QCoro::Task<std::optional<std::vector<Group>>> load(QString key);
    /// Replaces the entry with a text built by `entryText` and schedules the
    /// file's rewrite.
    QCoro::Task<> storeText(QString key, std::string text);
    /// `storeText` with the entry built on a worker, saved now.
    QCoro::Task<> store(QString key, std::vector<Group> groups);
    bool contains(const QString &key) const { return m_entries.count(key) > 0; }
    /// Removes the entry and schedules the file's rewrite.
    void remove(const QString &key);
    /// Completes when the file holds every change made so far; false when
    /// the last write failed (the entries are kept in memory).
    QCoro::Task<bool> flush();

    const QString &filePath() const { return m_path; }
    /// Where an unreadable cache file was moved; empty when none was.
    const QString &setAsidePath() const { return m_setAside; }

private:
    ProxyCache(QString filePath, Preferences *legacy);
    void scheduleWrite();
    QCoro::Task<> writeLoop();
    void migrateFromPreferences();

    using Entries = std::map<QString, std::shared_ptr<const std::string>>;
    QString m_path;
    Preferences *m_legacy = nullptr;
    QString m_setAside;
    Entries m_entries;
    bool m_loadStarted = false;
    Completer<bool> m_loaded;
    bool m_writing = false;
    bool m_dirty = false;
    bool m_lastWriteOk = true;
    std::vector<Completer<bool>> m_flushWaiters;
    /// Keys moved in from the preferences store, removed there once written.
    QStringList m_migratedKeys;
};

} // namespace mv
