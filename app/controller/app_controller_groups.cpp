// Reloading the proxy groups from the core into the groups cell: guarded
// against bursts, retried while the core answers with no groups, published
// only while still current, and backed by the per-account cache.
#include "controller/app_controller.h"

#include "common/common_print.h"
#include "controller/proxy_cache.h"
#include "core/proxy_selection.h"
#include "core/worker.h"
#include "platform/detached.h"
#include "providers/runtime_cells.h"
#include "utils/debouncer.h"
#include "utils/retry.h"

namespace mv {

// The selection map is empty, so a list counts as usable only if a choice can be found in it
// without any remembered selection. The refresh and the cache write both depend on this test.
bool AppController::_hasUsableProxyGroups(const std::vector<Group> &groups) {
    return findSafeGlobalProxySelection(groups, SelectedMap{}).has_value();
}

// The user id stays unset when there is no account or it has no user info; a key is still built
// then, from the current profile id alone.
QString AppController::_currentProxyCacheKey() const {
    std::optional<qint64> userId;
    if (const std::optional<GlobalUserState> user = account(); user && user->userInfo)
        userId = user->userInfo->userId;
    return ProxyCache::key(userId, m_state.config().currentProfileId);
}

QCoro::Task<> AppController::_saveGroupData(QString key, Snapshot<std::vector<Group>> groups) {
    if (!_hasUsableProxyGroups(*groups)) co_return;
    // Microseconds to milliseconds: 1 500 000 becomes 1500, the unit of savedAtMs and
    // kGroupCacheResave.
    const qint64 nowMs = appClock().nowMicros() / 1000;
    // A refresh that only moved selections leaves the entry as it is for a
    // while: rewriting a 10 000-node list on every refresh would cost the
    // event loop a large write each time for nothing the fallback needs.
    // The entry must still be there: a read that found it stale, or a
    // sign-out, removes it behind this memo.
    const std::shared_ptr<ProxyCache> cache = m_proxyCache;
    co_await cache->ready();
    // Skipping the write takes all four: same key, equal list, a last save younger than
    // kGroupCacheResave, and an entry still in the cache.
    if (lastSavedGroups && lastSavedGroups->key == key && lastSavedGroups->groups == GroupList(groups) &&
        nowMs - lastSavedGroups->savedAtMs < kGroupCacheResave.count() && cache->contains(key))
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    // The lambda captures its data by value, so the worker reads nothing of the controller while
    // it serialises the list.
    auto building = runInWorker([groups, nowMs] { return ProxyCache::entryText(*groups, nowMs); });
    std::string text = co_await std::move(building);
    co_await cache->storeText(key, std::move(text));
    const auto held = alive.lock();
    if (!held || !*held) co_return;
    // The memo is a member, so it is written only after the liveness check. It also follows the
    // finished store: a write that throws leaves the old memo, and a later refresh can try again.
    lastSavedGroups = SavedGroups{key, GroupList(groups), nowMs};
}

void AppController::updateGroupsDebounce() {
    debouncer().call(FunctionTag::updateGroups,
                     guarded([this] { detach(updateGroups(), QStringLiteral("Group refresh failed")); }));
}

// Returns true only when the core itself gave a usable list and this run is still the current one.
// A list published from the cache gives false, which lets a caller use the result as proof of a
// live answer.
QCoro::Task<bool> AppController::updateGroups(bool allowCacheFallback, bool bypassCooldown, bool) {
    const quint64 generation = ++groupsRefreshGeneration;
    const std::optional<QString> profileId = m_state.config().currentProfileId;
    const QString key = _currentProxyCacheKey();

    if (!bypassCooldown && lastGroupsRefreshAt) {
        const qint64 sinceMs = lastGroupsRefreshAt->msecsTo(appClock().now());
        if (sinceMs >= kBurstWindow.count()) {
            groupsRefreshBurstCount = 0;
        } else {
            ++groupsRefreshBurstCount;
            // A refused call returns before lastGroupsRefreshAt is set, so the window runs from
            // the last accepted call and a steady stream is let through again once it has passed.
            // If kMaxBurst were 3, the fourth quick repeat would be the first refused.
            if (groupsRefreshBurstCount > kMaxBurst) {
                commonPrint().log(QStringLiteral("[updateGroups] 调用过于频繁，跳过本次调用 (已连续") +
                                      QString::number(groupsRefreshBurstCount) + QStringLiteral("次)"),
                                  LogLevel::warning);
                co_return false;
            }
            commonPrint().log(QStringLiteral("[updateGroups] 距离上次调用仅") + QString::number(sinceMs) +
                                  QStringLiteral("ms (连续第") + QString::number(groupsRefreshBurstCount) +
                                  QStringLiteral("次)"),
                              LogLevel::debug);
        }
    }
    // Calls that bypass the cooldown set the time too, so they count as the previous call for the
    // next guarded one.
    lastGroupsRefreshAt = appClock().now();
    commonPrint().log(QStringLiteral("updateGroups"));

    const std::weak_ptr<bool> alive = m_alive;
    // The liveness token is tested first because the other operands read members. A newer call or
    // a switch of profile makes this run stale.
    auto stillCurrent = [this, alive, generation, profileId] {
        const auto held = alive.lock();
        return held && *held && generation == groupsRefreshGeneration &&
               m_state.config().currentProfileId == profileId;
    };
    bool freshRead = false;
    using Groups = Snapshot<std::vector<Group>>;
    std::function<QCoro::Task<Groups>()> attempt = [this, &freshRead, &stillCurrent, key,
                                                    allowCacheFallback]() -> QCoro::Task<Groups> {
        // Settings, delays and selections are read again on each attempt, so a retry uses the
        // values of that moment; only the cache key stays fixed from the start.
        const Config &config = m_state.config();
        const ProxiesSortType sortType = config.proxiesStyle.sortType;
        DelayMap delays = m_state.appState().delayMap.toMap();
        const QString testUrl = config.appSetting.testUrl;
        SelectedMap selected;
        if (const Profile *current = config.currentProfile()) selected = current->selectedMap;
        auto reading = core().getProxiesGroups(testUrl, std::move(delays), std::move(selected), sortType);
        std::optional<std::vector<Group>> answered = co_await std::move(reading);
        Groups groups = answered ? Groups(std::move(*answered)) : Groups();
        if (_hasUsableProxyGroups(*groups)) {
            freshRead = true;
            if (stillCurrent())
                detach(_saveGroupData(key, groups), QStringLiteral("Group cache save failed"));
            co_return groups;
        }
        // Without the fallback the empty result makes retry ask the core again. With it, a
        // non-empty cached list ends the retries at once.
        if (!allowCacheFallback) co_return Groups();
        auto loading = m_proxyCache->load(key);
        std::optional<std::vector<Group>> cached = co_await std::move(loading);
        co_return Groups(std::move(cached).value_or(std::vector<Group>{}));
    };

    std::exception_ptr error;
    try {
        auto retrying = retry<Groups>(attempt, [](const Groups &g) { return g->empty(); });
        Groups groups = co_await std::move(retrying);
        if (!stillCurrent()) co_return false;
        // An empty final result leaves the cell alone, so the groups already shown stay.
        if (!groups->empty()) cells().notifier(groupsProvider)->setValue(std::move(groups));
        groupsRefreshBurstCount = 0;
        co_return freshRead;
    } catch (...) {
        error = std::current_exception();
    }
    commonPrint().logError(QStringLiteral("[updateGroups] 获取节点组失败"), error);
    if (!stillCurrent()) co_return false;
    // An attempt that threw never reached its own cache lookup, so the fallback is tried here.
    // Currency is checked again after the load, as the profile may have changed meanwhile.
    if (allowCacheFallback) {
        auto loading = m_proxyCache->load(key);
        std::optional<std::vector<Group>> cached = co_await std::move(loading);
        if (!stillCurrent()) co_return false;
        if (cached && !cached->empty())
            cells().notifier(groupsProvider)->setValue(Snapshot<std::vector<Group>>(std::move(*cached)));
    }
    co_return false;
}

} // namespace mv
