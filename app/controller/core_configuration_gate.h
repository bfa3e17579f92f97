#pragma once
// The core-configuration gate: every operation that reconfigures or restarts
// the core runs holding it, one holding at a time. A holding's own work gets
// through at once when it carries the holding's `GateOwner`; anything else
// waits until the holding ends. A node selection takes the gate's other
// slot: while one runs the gate is not given out, except to work that
// carries that selection.
#include "common/lifetime.h"
#include "platform/completer.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

class CoreConfigurationGate;

/// Who a piece of gated work runs for: the holding of the gate it runs
/// inside and the node selection whose bypass it carries. There is no
/// default: work outside every holding says so with `GateOwner::outside()`,
/// work inside one passes on the owner it was given. An owner whose holding
/// ended admits nothing, so work a holder started and did not wait for
/// cannot pass once a later holder has the gate.
class GateOwner {
public:
    /// Work that runs for no holding and no selection: it waits its turn.
    static GateOwner outside() { return GateOwner(); }

private:
    friend class CoreConfigurationGate;
    struct Holding {
        bool active = true;
    };
    GateOwner() = default;
    static bool live(const std::shared_ptr<Holding> &h) { return h && h->active; }

    std::shared_ptr<Holding> m_gate;
    std::shared_ptr<Holding> m_selection;
};

class CoreConfigurationGate {
public:
    using Action = std::function<QCoro::Task<>(GateOwner)>;

    CoreConfigurationGate() = default;
    CoreConfigurationGate(const CoreConfigurationGate &) = delete;
    CoreConfigurationGate &operator=(const CoreConfigurationGate &) = delete;

    /// Runs `action` holding the gate. `owner` is the holding the caller
    /// runs in: work of the holding in force runs at once (nested), anything
    /// else waits for the gate, and for a running node selection unless it
    /// carries that selection. The action's error reaches the caller
    /// unchanged, after the gate is released.
    QCoro::Task<> run(GateOwner owner, Action action);

    /// Whether `owner` is the holding in force.
    bool owns(const GateOwner &owner) const;
    /// Whether some holding is in force.
    bool held() const { return m_holding != nullptr; }
    /// Grows by one with every holding (nested work does not count).
    quint64 generation() const { return m_generation; }

    /// Takes the node-selection slot once no holding is in force; none when
    /// another selection has it already. The owner carries the selection:
    /// gated work run with it passes the selection's hold on the gate.
    QCoro::Task<std::optional<GateOwner>> beginSelection();
    /// Gives the slot back; the owner `beginSelection` gave admits nothing
    /// more.
    void endSelection(const GateOwner &selection);
    bool selectionActive() const { return m_selection != nullptr; }

private:
    QCoro::Task<> waitForRelease();
    QCoro::Task<> waitForSelection();

    std::shared_ptr<GateOwner::Holding> m_holding;
    std::optional<Completer<bool>> m_released;
    quint64 m_generation = 0;
    std::shared_ptr<GateOwner::Holding> m_selection;
    std::optional<Completer<bool>> m_selectionEnded;
    Lifetime m_life;
};

} // namespace mv
