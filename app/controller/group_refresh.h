#pragma once
// Reloading the proxy groups from the core into the groups cell: guarded
// against bursts, retried while the core answers with no groups, published
// only while still current, and backed by the per-account cache.
#include "common/lifetime.h"
#include "controller/proxy_cache.h"
#include "core/proxy_selection.h"
#include "models/account/global_user_state.h"
#include "models/group.h"
#include "utils/snapshot.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mv {

class CellContainer;
class GlobalState;

class GroupRefresh {
public:
    static constexpr std::chrono::milliseconds kBurstWindow{2000};
    static constexpr int kMaxBurst = 5;
    /// A list of the same shape is stored again only this long after the last store.
    static constexpr std::chrono::milliseconds kCacheResave{3'600'000};

    using AccountReader = std::function<std::optional<GlobalUserState>()>;

    GroupRefresh(GlobalState &state, CellContainer &cells, std::shared_ptr<ProxyCache> cache,
                 AccountReader account);
    GroupRefresh(const GroupRefresh &) = delete;
    GroupRefresh &operator=(const GroupRefresh &) = delete;

    /// Reads the groups and publishes them while the refresh is still the
    /// latest one for the same profile. True only for a fresh, usable read;
    /// with `allowCacheFallback` an unusable read shows the cached list;
    /// `bypassCooldown` skips the burst guard (the seventh call in a burst
    /// is skipped otherwise).
    QCoro::Task<bool> refresh(bool allowCacheFallback = true, bool bypassCooldown = false);

    /// The read a node selection plans on: published and cached like a
    /// refresh while no later refresh started; none when the core did not
    /// answer, the groups are unusable or `stillCurrent` fails after the read.
    QCoro::Task<std::optional<std::vector<Group>>> readFresh(SelectedMap selected,
                                                             std::function<bool()> stillCurrent);

    /// The per-account cache of the last usable list.
    ProxyCache &cache() { return *m_cache; }
    /// The cache key of the signed-in user and the current profile.
    QString currentCacheKey() const;
    /// A list a node can be picked from safely.
    static bool usable(const std::vector<Group> &groups);

private:
    using Groups = Snapshot<std::vector<Group>>;
    /// True when the call may run; counts the burst and logs it.
    bool admitted(bool bypassCooldown);
    QCoro::Task<std::optional<std::vector<Group>>> readFromCore(SelectedMap selected);
    QCoro::Task<Groups> attempt(QString key, bool allowCacheFallback, std::function<bool()> stillCurrent,
                                std::shared_ptr<bool> freshRead);
    /// Keeps `groups` as the key's cache entry: built on a worker, stored on
    /// the event loop, and skipped while the entry already holds a list of
    /// the same shape saved less than `kCacheResave` ago.
    QCoro::Task<> save(QString key, Groups groups);
    void publish(Groups groups);

    GlobalState &m_state;
    CellContainer &m_cells;
    std::shared_ptr<ProxyCache> m_cache;
    AccountReader m_account;
    /// Raised by every refresh and fresh read: an older one publishes nothing.
    quint64 m_generation = 0;
    /// When the last accepted refresh began (the clock's monotonic time).
    std::optional<qint64> m_lastAcceptedAtMs;
    int m_burstCount = 0;
    /// What the cache last stored: key, list and when.
    struct Saved {
        QString key;
        GroupList groups;
        qint64 savedAtMs = 0;
    };
    std::optional<Saved> m_lastSaved;
    Lifetime m_life;
};

} // namespace mv
