#pragma once
// The last usable group list per account and profile, kept in the preferences
// store so that the node list can still be shown when the core answers with
// nothing usable. One JSON text per key:
// {"schemaVersion": 1, "savedAt": <ms since the epoch>, "groups": [...]}.
#include "models/group.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace mv {

class ProxyCache {
public:
    static constexpr int kSchemaVersion = 1;
    /// Entries older than this are dropped when read.
    static constexpr std::chrono::milliseconds kMaxAge{259'200'000};

    /// "cached_proxies_v2:<user id | guest>:<profile id | default>".
    static QString key(const std::optional<qint64> &userId, const std::optional<QString> &profileId);
    /// The cached list; none (and the key removed) when the entry is missing,
    /// of another schema, expired or unreadable.
    static std::optional<std::vector<Group>> load(const QString &key);
    /// Replaces the entry; false when the store is unavailable or refused it.
    static bool save(const QString &key, const std::vector<Group> &groups);
    /// The entry's text for `groups` saved at `savedAtMs`; pure, so it can be
    /// built on a worker.
    static QString entryText(const std::vector<Group> &groups, qint64 savedAtMs);
    /// Stores an entry text built by `entryText`.
    static bool saveText(const QString &key, const QString &text);
};

} // namespace mv
