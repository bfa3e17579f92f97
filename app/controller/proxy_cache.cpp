/*
 * Keeps group lists as JSON texts in an in-memory map backed by a single file. `ready` fills the
 * map from that file on a worker and then takes in old preferences entries; `load`, `storeText`
 * and `flush` await it before they look at the map. A change marks the map dirty, and `writeLoop`
 * writes a snapshot of the whole map, repeating while further changes arrive. Worker lambdas get
 * copies or shared immutable texts, not the object itself, and coroutines that use members after
 * an await hold `shared_from_this` so the cache outlives them.
 */
#include "controller/proxy_cache.h"

#include "common/app_path.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/record.h"
#include "core/worker.h"
#include "platform/atomic_file.h"
#include "platform/detached.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace mv {

namespace {

qint64 proxyCacheNowMs() {
    return appClock().nowMicros() / 1000;
}

/// What reading the cache file gave.
struct ProxyCacheFileRead {
    // Entry texts by key, not yet checked beyond being valid JSON.
    std::map<QString, std::string> entries;
    /// Why the file could not be used; empty when it could (or was missing).
    QString error;
    // New path of the rejected file; empty when the rename failed.
    QString setAside;
};

// Reports a failure through `error` instead of throwing; a missing file is an ordinary empty
// result.
ProxyCacheFileRead readProxyCacheFile(const QString &path) {
    ProxyCacheFileRead out;
    QFile file(path);
    if (!file.exists()) return out;
    try {
        // Checked before reading, so an oversized file is not pulled into memory; exactly
        // 268435456 bytes still passes.
        if (file.size() > ProxyCache::kMaxFileSize)
            throw DecodeError("the file is larger than " + std::to_string(ProxyCache::kMaxFileSize) +
                              " bytes");
        if (!file.open(QIODevice::ReadOnly))
            throw FileSystemError(QStringLiteral("cannot open: ") + file.errorString());
        const QByteArray bytes = file.readAll();
        file.close();
        const Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (!doc.is_object()) throw DecodeError("expected an object");
        const auto version = doc.find("schemaVersion");
        if (version == doc.end() || !version->is_number() ||
            version->get<double>() != ProxyCache::kSchemaVersion)
            throw DecodeError("unknown schema version");
        const auto entries = doc.find("entries");
        if (entries == doc.end() || !entries->is_object())
            throw DecodeError("expected \"entries\" as an object");
        // Entries go back to text here and are decoded singly by `load`, so one with a bad shape
        // costs itself and not the whole file.
        for (const auto &[key, value] : entries->items())
            out.entries.emplace(QString::fromStdString(key), value.dump());
    } catch (const std::exception &error) {
        out.entries.clear();
        out.error = QString::fromUtf8(error.what());
        // Closed before the rename, which some platforms refuse for an open file.
        file.close();
        const QString aside =
            path + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        if (QFile::rename(path, aside)) out.setAside = aside;
    }
    return out;
}

/// The cache file's bytes: the entry texts laid into the envelope as they are.
QByteArray
proxyCacheFileBytes(const std::vector<std::pair<QString, std::shared_ptr<const std::string>>> &entries) {
    // For key `k` with text `{"a":1}` the result is `{"schemaVersion":1,"entries":{"k":{"a":1}}}`.
    // Texts go in unescaped, so each must itself be valid JSON; the key is quoted and escaped by
    // `dump`.
    std::string out = R"({"schemaVersion":)" + std::to_string(ProxyCache::kSchemaVersion) + R"(,"entries":{)";
    bool first = true;
    for (const auto &[key, text] : entries) {
        if (!first) out += ',';
        first = false;
        out += Json(key.toStdString()).dump();
        out += ':';
        out += *text;
    }
    out += "}}";
    return QByteArray::fromStdString(out);
}

} // namespace

// The constructor is private, which rules out `make_shared`; shared ownership is required because
// the coroutines call `shared_from_this`.
std::shared_ptr<ProxyCache> ProxyCache::create(QString filePath, Preferences *legacy) {
    return std::shared_ptr<ProxyCache>(new ProxyCache(std::move(filePath), legacy));
}

ProxyCache::ProxyCache(QString filePath, Preferences *legacy)
    : m_path(std::move(filePath)), m_legacy(legacy) {}

QString ProxyCache::defaultFilePath(const AppPath &paths) {
    return paths.homeDirPath() + u'/' + kFileName;
}

// User 42 without a profile gives `cached_proxies_v2:42:default`. The prefix is also what
// `migrateFromPreferences` searches for.
QString ProxyCache::key(const std::optional<qint64> &userId, const std::optional<QString> &profileId) {
    const QString user = userId ? QString::number(*userId) : QStringLiteral("guest");
    const QString profile = profileId ? *profileId : QStringLiteral("default");
    return kKeyPrefix + user + u':' + profile;
}

std::string ProxyCache::entryText(const std::vector<Group> &groups, qint64 savedAtMs) {
    Json doc = Json::object();
    doc["schemaVersion"] = kSchemaVersion;
    doc["savedAt"] = savedAtMs;
    doc["groups"] = toJson(groups);
    return doc.dump();
}

std::optional<std::vector<Group>> ProxyCache::decodeEntry(const std::string &text, qint64 nowMs) {
    try {
        const Json doc = Json::parse(text);
        if (!doc.is_object()) return std::nullopt;
        const auto version = doc.find("schemaVersion");
        if (version == doc.end() || !version->is_number() || version->get<double>() != kSchemaVersion)
            return std::nullopt;
        // A missing or null `savedAt` counts as the epoch, which the age check below rejects under
        // any present-day clock.
        qint64 savedAt = 0;
        if (const auto saved = doc.find("savedAt"); saved != doc.end() && !saved->is_null()) {
            if (!saved->is_number()) return std::nullopt;
            const double ms = saved->get<double>();
            // The bound keeps the value below 2^53, where a double holds whole milliseconds
            // exactly, and keeps the cast and the subtraction below from overflowing.
            if (!std::isfinite(ms) || std::abs(ms) > 9.0e15) return std::nullopt;
            savedAt = qint64(ms);
        }
        // An entry exactly 259200000 ms (72 hours) old is still accepted, and one saved in the
        // future gives a negative age and passes too.
        if (nowMs - savedAt > kMaxAge.count()) return std::nullopt;
        // Missing or null `groups` yields an empty list, which differs from the `nullopt` of a
        // rejected entry.
        std::vector<Group> groups;
        if (const auto list = doc.find("groups"); list != doc.end() && !list->is_null())
            groups = fromJson<std::vector<Group>>(*list);
        return groups;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QCoro::Task<> ProxyCache::ready() {
    if (m_loaded.isCompleted()) co_return;
    if (m_loadStarted) {
        // This path does not keep the cache alive, so it awaits a local copy of the completer and
        // touches no member afterwards.
        const Completer<bool> loaded = m_loaded;
        co_await loaded;
        co_return;
    }
    // Set before the first await, so a second caller waits for this read instead of starting
    // another.
    m_loadStarted = true;
    const auto self = shared_from_this();
    ProxyCacheFileRead read;
    // A failed worker becomes an ordinary read error, so `m_loaded` still completes and waiters
    // are not left hanging.
    try {
        auto reading = runInWorker([path = m_path] { return readProxyCacheFile(path); });
        read = co_await std::move(reading);
    } catch (const std::exception &error) {
        read.error = QString::fromUtf8(error.what());
    }
    if (!read.error.isEmpty()) {
        m_setAside = read.setAside;
        commonPrint().log(
            QStringLiteral("[ProxyCache] unreadable cache file, starting empty (") + read.error +
                QStringLiteral(")") +
                (read.setAside.isEmpty() ? QString() : QStringLiteral("; kept aside as ") + read.setAside),
            LogLevel::error);
    }
    for (auto &[key, text] : read.entries)
        if (!m_entries.count(key))
            m_entries.emplace(key, std::make_shared<const std::string>(std::move(text)));
    // Runs after the file's entries are in, so they win over old ones with the same key, and
    // before completion, so waiters see both.
    migrateFromPreferences();
    m_loaded.complete(true);
}

void ProxyCache::migrateFromPreferences() {
    PreferencesStore *store = m_legacy ? m_legacy->store() : nullptr;
    if (!store) return;
    for (const QString &key : store->keys()) {
        if (!key.startsWith(kKeyPrefix)) continue;
        const std::optional<QString> text = store->getString(key);
        if (text && !m_entries.count(key))
            m_entries.emplace(key, std::make_shared<const std::string>(text->toStdString()));
        // Recorded even when the file already had the key, so the outdated copy leaves the
        // preferences store as well.
        m_migratedKeys << key;
    }
    if (!m_migratedKeys.isEmpty()) scheduleWrite();
}

QCoro::Task<std::optional<std::vector<Group>>> ProxyCache::load(QString key) {
    const auto self = shared_from_this();
    co_await ready();
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) co_return std::nullopt;
    // Shares the text with the worker, so the entry may be replaced or removed during decoding.
    const std::shared_ptr<const std::string> text = found->second;
    const qint64 nowMs = proxyCacheNowMs();
    auto decoding = runInWorker([text, nowMs] { return decodeEntry(*text, nowMs); });
    std::optional<std::vector<Group>> groups = co_await std::move(decoding);
    if (!groups) {
        // Only the entry that was read goes: a newer one stored meanwhile stays.
        const auto still = m_entries.find(key);
        // Compares pointers, not contents: `storeText` makes a new string each time, so a
        // replacement is told apart even if its text is equal.
        if (still != m_entries.end() && still->second == text) remove(key);
    }
    co_return groups;
}

QCoro::Task<> ProxyCache::storeText(QString key, std::string text) {
    const auto self = shared_from_this();
    co_await ready();
    // Swaps in a new string rather than editing the old one, which a decoding worker or a write
    // snapshot may still be reading.
    m_entries[key] = std::make_shared<const std::string>(std::move(text));
    scheduleWrite();
}

QCoro::Task<> ProxyCache::store(QString key, std::vector<Group> groups) {
    const auto self = shared_from_this();
    const qint64 nowMs = proxyCacheNowMs();
    auto building = runInWorker([groups = std::move(groups), nowMs] { return entryText(groups, nowMs); });
    std::string text = co_await std::move(building);
    co_await storeText(std::move(key), std::move(text));
}

// Does not wait for `ready`; until the file has been read the map holds nothing to erase, so call
// it after loading.
void ProxyCache::remove(const QString &key) {
    if (m_entries.erase(key) > 0) scheduleWrite();
}

// Changes made during a write are merged: three of them set the same flag and lead to one further
// pass of the running loop.
void ProxyCache::scheduleWrite() {
    m_dirty = true;
    if (m_writing) return;
    m_writing = true;
    detach(writeLoop(), QStringLiteral("Proxy cache write failed"));
}

QCoro::Task<> ProxyCache::writeLoop() {
    const auto self = shared_from_this();
    while (m_dirty) {
        // Cleared before the snapshot is taken, so a change made while the worker writes sets it
        // again and is picked up by the next pass.
        m_dirty = false;
        // Copies keys and pointers, not the texts, so the snapshot stays cheap for large lists.
        std::vector<std::pair<QString, std::shared_ptr<const std::string>>> snapshot(m_entries.begin(),
                                                                                     m_entries.end());
        // Taken together with the snapshot, so the keys removed from preferences below are ones
        // this write covered.
        const QStringList migrated = m_migratedKeys;
        QString error;
        try {
            auto writing = runInWorker([path = m_path, snapshot = std::move(snapshot)] {
                QString why;
                const QString folder = QFileInfo(path).absolutePath();
                if (!ensurePrivateFolder(folder, &why)) return why;
                if (!writeFileAtomically(path, proxyCacheFileBytes(snapshot), 0600, &why))
                    return why.isEmpty() ? QStringLiteral("write failed") : why;
                return QString();
            });
            error = co_await std::move(writing);
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what());
        }
        // A failed write is not retried by itself; the entries and `m_migratedKeys` stay in memory
        // and go out with the next change.
        m_lastWriteOk = error.isEmpty();
        if (!m_lastWriteOk) {
            commonPrint().log(QStringLiteral("[ProxyCache] cache file not written: ") + error,
                              LogLevel::warning);
        } else if (!migrated.isEmpty()) {
            // The old entries leave the preferences store only once the file holds them.
            if (PreferencesStore *store = m_legacy ? m_legacy->store() : nullptr)
                for (const QString &key : migrated)
                    store->remove(key);
            for (const QString &key : migrated)
                m_migratedKeys.removeAll(key);
        }
    }
    // No await lies between the last `m_dirty` check and this line, so a change cannot slip in and
    // be left unwritten.
    m_writing = false;
    // Moved out first, so a `flush` called by a resumed waiter registers in a fresh list and not
    // in the one being walked.
    auto waiters = std::move(m_flushWaiters);
    m_flushWaiters.clear();
    for (Completer<bool> &waiter : waiters)
        waiter.completeLater(m_lastWriteOk);
}

QCoro::Task<bool> ProxyCache::flush() {
    const auto self = shared_from_this();
    co_await ready();
    // With no write under way the last result stands, which is true if nothing was ever written.
    if (!m_writing) co_return m_lastWriteOk;
    Completer<bool> done;
    m_flushWaiters.push_back(done);
    const bool ok = co_await done;
    co_return ok;
}

} // namespace mv
