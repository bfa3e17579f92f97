/*
 * Applies each change of the proxy state to the system proxy, one at a time and in order. The
 * subscription queues states, and a single detached drain works through them until the queue is
 * empty. Queue and flags live in a shared chain, so an application under way can finish after the
 * manager is gone.
 */
#include "manager/proxy_manager.h"

#include "common/common_print.h"
#include "manager/system_proxy.h"
#include "platform/completer.h"
#include "platform/detached.h"
#include "providers/selectors.h"

namespace mv {

// The plugin is a bare pointer, so it has to outlive a running drain, not just the manager.
struct ProxyManager::Chain {
    SystemProxyPlugin *plugin = nullptr;
    std::deque<ProxyState> queue;
    bool running = false;
    bool closed = false;
    std::vector<Completer<bool>> idleWaiters;

    void wakeIdle() {
        // Moved out first, since a resumed waiter may call idle() again and add to the list.
        auto waiters = std::move(idleWaiters);
        for (auto &w : waiters)
            w.complete(true);
    }
};

ProxyManager::ProxyManager(SystemProxyPlugin &plugin, CellContainer &cells)
    : m_chain(std::make_shared<Chain>()) {
    m_chain->plugin = &plugin;
    std::weak_ptr<Chain> weak = m_chain;
    m_subscription = cells.listen<ProxyState>(
        proxyStateProvider,
        [weak](const ProxyState *previous, const ProxyState &next) {
            auto chain = weak.lock();
            if (!chain || chain->closed) return;
            // The first delivery has no previous value and is always applied.
            if (previous && *previous == next) return;
            chain->queue.push_back(next);
            if (!chain->running) {
                chain->running = true;
                detach(drain(chain), QStringLiteral("Failed to update system proxy"));
            }
        },
        true);
}

ProxyManager::~ProxyManager() {
    m_subscription.close();
    // An application under way runs to its end (it holds the chain); the
    // ones still waiting are dropped.
    m_chain->closed = true;
    m_chain->queue.clear();
}

// The state being applied has already left the queue, hence the extra one.
std::size_t ProxyManager::pending() const {
    return m_chain->queue.size() + (m_chain->running ? 1 : 0);
}

QCoro::Task<> ProxyManager::idle() {
    // A local copy keeps the chain alive while waiting.
    auto chain = m_chain;
    if (!chain->running) co_return;
    Completer<bool> done;
    chain->idleWaiters.push_back(done);
    co_await done;
}

QCoro::Task<> ProxyManager::drain(std::shared_ptr<Chain> chain) {
    while (!chain->queue.empty()) {
        ProxyState state = chain->queue.front();
        chain->queue.pop_front();
        try {
            co_await apply(*chain->plugin, state);
        } catch (...) {
            commonPrint().logError(QStringLiteral("Failed to update system proxy"), std::current_exception());
        }
    }
    // Cleared before waking, so a resumed waiter sees nothing pending.
    chain->running = false;
    chain->wakeIdle();
}

// Both flags must be set to enable the proxy; any other combination turns it off.
QCoro::Task<> ProxyManager::apply(SystemProxyPlugin &plugin, ProxyState state) {
    if (state.isStart && state.systemProxy) {
        const bool ok = co_await plugin.startProxy(state.port, state.bassDomain);
        if (!ok)
            commonPrint().log(QStringLiteral("Failed to enable the macOS system proxy"), LogLevel::warning);
    } else {
        const bool ok = co_await plugin.stopProxy(state.port);
        if (!ok)
            commonPrint().log(QStringLiteral("Failed to disable the macOS system proxy"), LogLevel::warning);
    }
}

} // namespace mv
