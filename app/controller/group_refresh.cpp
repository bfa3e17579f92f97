/*
 * Reads the proxy groups from the core, falls back to a cache keyed by user and profile, and
 * publishes the result to `groupsProvider`. `refresh` passes the burst limit, then lets `retry`
 * call `attempt`, which reads the core and starts a detached `save` of a usable list, or else
 * loads the cached one. `readFresh` goes straight to the core for a caller that needs the list
 * itself. Both raise `m_generation`, so an older read that finishes late finds a newer number and
 * publishes nothing.
 */
#include "controller/group_refresh.h"

#include "common/common_print.h"
#include "core/core_controller.h"
#include "core/proxy_selection.h"
#include "core/worker.h"
#include "platform/detached.h"
#include "providers/cell_container.h"
#include "providers/runtime_cells.h"
#include "state/global_state.h"
#include "utils/retry.h"

namespace mv {

GroupRefresh::GroupRefresh(GlobalState &state, CellContainer &cells, std::shared_ptr<ProxyCache> cache,
                           AccountReader account)
    : m_state(state), m_cells(cells), m_cache(std::move(cache)), m_account(std::move(account)) {}

// The empty map keeps remembered choices out of the test: the list must offer a safe global
// selection by itself.
bool GroupRefresh::usable(const std::vector<Group> &groups) {
    return findSafeGlobalProxySelection(groups, SelectedMap{}).has_value();
}

// Without an account reader, a user or its `userInfo`, the user part of the key stays empty.
QString GroupRefresh::currentCacheKey() const {
    std::optional<qint64> userId;
    if (const std::optional<GlobalUserState> user = m_account ? m_account() : std::nullopt;
        user && user->userInfo)
        userId = user->userInfo->userId;
    return ProxyCache::key(userId, m_state.config().currentProfileId);
}

void GroupRefresh::publish(Groups groups) {
    m_cells.notifier(groupsProvider)->setValue(std::move(groups));
}

QCoro::Task<> GroupRefresh::save(QString key, Groups groups) {
    if (!usable(*groups)) co_return;
    const qint64 nowMs = appClock().nowMicros() / 1000;
    // A refresh that only moved selections leaves the entry as it is for a
    // while: rewriting a 10 000-node list on every refresh would cost the
    // event loop a large write each time for nothing the fallback needs.
    // The entry must still be there: a read that found it stale, or a
    // sign-out, removes it behind this memo.
    const auto life = m_life.watch();
    // Held locally so the cache outlives the suspensions below even if this object does not.
    const std::shared_ptr<ProxyCache> cache = m_cache;
    co_await cache->ready();
    if (life.gone()) co_return;
    if (m_lastSaved && m_lastSaved->key == key && m_lastSaved->groups == GroupList(groups) &&
        nowMs - m_lastSaved->savedAtMs < kCacheResave.count() && cache->contains(key))
        co_return;
    // Serialising happens on a worker, which shares the list through the captured `groups`.
    auto building = runInWorker([groups, nowMs] { return ProxyCache::entryText(*groups, nowMs); });
    std::string text = co_await std::move(building);
    co_await cache->storeText(key, std::move(text));
    if (life.gone()) co_return;
    // Reached only after the store finished without throwing, so a failed write is not remembered
    // as saved and the next refresh tries again.
    m_lastSaved = Saved{key, GroupList(groups), nowMs};
}

// Calls closer than `kBurstWindow` to the last accepted one raise the count. With a maximum of 3,
// say, the first call passes uncounted, the next three pass as 1, 2 and 3, and the one after is
// refused. A bypassing call skips the counting but still moves the time stamp.
bool GroupRefresh::admitted(bool bypassCooldown) {
    const qint64 nowMs = appClock().elapsedMs();
    if (!bypassCooldown && m_lastAcceptedAtMs) {
        // Monotonic time: a clock that went back (another time source) never
        // counts as a burst.
        const qint64 sinceMs = nowMs - *m_lastAcceptedAtMs;
        if (sinceMs < 0 || sinceMs >= kBurstWindow.count()) {
            m_burstCount = 0;
        } else {
            ++m_burstCount;
            if (m_burstCount > kMaxBurst) {
                commonPrint().log(QStringLiteral("[updateGroups] 调用过于频繁，跳过本次调用 (已连续") +
                                      QString::number(m_burstCount) + QStringLiteral("次)"),
                                  LogLevel::warning);
                // The time stamp stays as it was, so refused calls do not prolong the block: it
                // ends one window after the last accepted call.
                return false;
            }
            commonPrint().log(QStringLiteral("[updateGroups] 距离上次调用仅") + QString::number(sinceMs) +
                                  QStringLiteral("ms (连续第") + QString::number(m_burstCount) +
                                  QStringLiteral("次)"),
                              LogLevel::debug);
        }
    }
    m_lastAcceptedAtMs = nowMs;
    return true;
}

QCoro::Task<std::optional<std::vector<Group>>> GroupRefresh::readFromCore(SelectedMap selected) {
    const Config &config = m_state.config();
    auto reading =
        m_state.core().getProxiesGroups(config.appSetting.testUrl, m_state.appState().delayMap.toMap(),
                                        std::move(selected), config.proxiesStyle.sortType);
    std::optional<std::vector<Group>> answered = co_await std::move(reading);
    co_return answered;
}

QCoro::Task<GroupRefresh::Groups> GroupRefresh::attempt(QString key, bool allowCacheFallback,
                                                        std::function<bool()> stillCurrent,
                                                        std::shared_ptr<bool> freshRead) {
    // A refresh overtaken, or whose owner is gone, reads nothing more.
    if (!stillCurrent()) co_return Groups();
    const auto life = m_life.watch();
    SelectedMap selected;
    // Copied before the first suspension, because the profile pointer may not stay valid across
    // one.
    if (const Profile *current = m_state.config().currentProfile()) selected = current->selectedMap;
    auto reading = readFromCore(std::move(selected));
    std::optional<std::vector<Group>> answered = co_await std::move(reading);
    if (life.gone() || !stillCurrent()) co_return Groups();
    Groups groups = answered ? Groups(std::move(*answered)) : Groups();
    if (usable(*groups)) {
        *freshRead = true;
        if (stillCurrent()) detach(save(key, groups), QStringLiteral("Group cache save failed"));
        co_return groups;
    }
    // A non-empty cached list ends the retrying, as `refresh` retries only on an empty one.
    // `freshRead` stays false, which tells the two sources apart.
    if (!allowCacheFallback) co_return Groups();
    auto loading = m_cache->load(key);
    std::optional<std::vector<Group>> cached = co_await std::move(loading);
    co_return Groups(std::move(cached).value_or(std::vector<Group>{}));
}

// Returns true only when the core itself gave a usable list; publishing a cached one still returns
// false.
QCoro::Task<bool> GroupRefresh::refresh(bool allowCacheFallback, bool bypassCooldown) {
    const quint64 generation = ++m_generation;
    const std::optional<QString> profileId = m_state.config().currentProfileId;
    // Fixed before anything suspends, so the list is saved and looked up under the user and
    // profile this refresh began with.
    const QString key = currentCacheKey();
    // Without a profile the core holds no groups: there is nothing to read,
    // and nothing failed (a first start, before the subscription arrived).
    if (!profileId) co_return false;
    if (!admitted(bypassCooldown)) co_return false;
    commonPrint().log(QStringLiteral("updateGroups"));

    const auto life = m_life.watch();
    // `life` is tested first, so that the members behind `this` are not read once the object is
    // gone.
    const std::function<bool()> stillCurrent = [this, life, generation, profileId] {
        return !life.gone() && generation == m_generation && m_state.config().currentProfileId == profileId;
    };
    const auto freshRead = std::make_shared<bool>(false);
    std::function<QCoro::Task<Groups>()> once = [this, key, allowCacheFallback, stillCurrent,
                                                 freshRead]() -> QCoro::Task<Groups> {
        return attempt(key, allowCacheFallback, stillCurrent, freshRead);
    };
    std::exception_ptr error;
    try {
        // An overtaken attempt also yields an empty list, so the predicate asks `stillCurrent` too
        // and does not retry that one.
        auto retrying =
            retry<Groups>(once, [stillCurrent](const Groups &g) { return g->empty() && stillCurrent(); });
        Groups groups = co_await std::move(retrying);
        if (!stillCurrent()) co_return false;
        // An empty result leaves the groups already shown in place.
        if (!groups->empty()) publish(std::move(groups));
        m_burstCount = 0;
        co_return *freshRead;
    } catch (...) {
        // `co_await` is not allowed inside a handler, so the error is carried out and the cache is
        // loaded below.
        error = std::current_exception();
    }
    if (life.gone()) co_return false;
    commonPrint().logError(QStringLiteral("[updateGroups] 获取节点组失败"), error);
    if (!stillCurrent() || !allowCacheFallback) co_return false;
    auto loading = m_cache->load(key);
    std::optional<std::vector<Group>> cached = co_await std::move(loading);
    if (!stillCurrent()) co_return false;
    if (cached && !cached->empty()) publish(Groups(std::move(*cached)));
    co_return false;
}

// Makes one read, with no cooldown, retry or cache. The caller gets the list as long as its own
// `stillCurrent` holds, even if a newer refresh has begun; only publishing and saving depend on
// the generation.
QCoro::Task<std::optional<std::vector<Group>>> GroupRefresh::readFresh(SelectedMap selected,
                                                                       std::function<bool()> stillCurrent) {
    const quint64 generation = ++m_generation;
    const QString key = currentCacheKey();
    const auto life = m_life.watch();
    std::exception_ptr error;
    try {
        auto reading = readFromCore(std::move(selected));
        std::optional<std::vector<Group>> answered = co_await std::move(reading);
        if (life.gone() || !answered || !stillCurrent() || !usable(*answered)) co_return std::nullopt;
        if (generation == m_generation) {
            // A copy, since `answered` is still returned to the caller.
            Groups shown(*answered);
            publish(shown);
            detach(save(key, shown), QStringLiteral("Group cache save failed"));
        }
        co_return answered;
    } catch (...) {
        error = std::current_exception();
    }
    if (life.gone()) co_return std::nullopt;
    commonPrint().logError(QStringLiteral("Read fresh proxy groups for selection failed"), error);
    co_return std::nullopt;
}

} // namespace mv
