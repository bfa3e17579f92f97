#pragma once
// Keeps the system proxy in step with the connection: listens to the
// system-proxy state (delivered at once with its current value) and applies
// every change through the plug-in, strictly one application at a time and
// in the order of the changes, intermediate states included. The first
// application at start-up finds the connection stopped and clears what an
// earlier run left pointing at our port.
#include "models/view_states.h"
#include "providers/cell_container.h"

#include <deque>
#include <memory>

namespace mv {

class SystemProxyPlugin;

class ProxyManager {
public:
    explicit ProxyManager(SystemProxyPlugin &plugin, CellContainer &cells);
    ~ProxyManager();
    ProxyManager(const ProxyManager &) = delete;
    ProxyManager &operator=(const ProxyManager &) = delete;

    /// Completes once every application queued so far has run.
    QCoro::Task<> idle();
    /// Applications queued and not finished yet.
    std::size_t pending() const;

private:
    struct Chain;
    static QCoro::Task<> drain(std::shared_ptr<Chain> chain);
    static QCoro::Task<> apply(SystemProxyPlugin &plugin, ProxyState state);

    std::shared_ptr<Chain> m_chain;
    Subscription m_subscription;
};

} // namespace mv
