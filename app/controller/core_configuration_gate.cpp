/*
 * Serialises asynchronous work through two slots, a holding and a selection, each marked by a
 * shared token that is compared by pointer. `run` loops until both slots admit it, installs a
 * fresh token, runs the action with an owner carrying that token, then retires it and wakes the
 * waiters. `beginSelection` and `endSelection` treat the other slot the same way. No lock is
 * taken: the checks hold because nothing suspends between the last check and the taking of a slot.
 */
#include "controller/core_configuration_gate.h"

#include "platform/coro.h"

namespace mv {

using namespace std::chrono_literals;

bool CoreConfigurationGate::owns(const GateOwner &owner) const {
    return GateOwner::live(owner.m_gate) && owner.m_gate == m_holding;
}

QCoro::Task<> CoreConfigurationGate::run(GateOwner owner, Action action) {
    // Waiting here would deadlock, since the holding cannot end before its own action returns.
    if (owns(owner)) {
        auto nested = action(owner);
        co_await std::move(nested);
        co_return;
    }
    // Waiters are not queued: every one wakes when the gate or the selection
    // is given back, and checks again. A gate gone meanwhile runs nothing.
    const auto life = m_life.watch();
    while (true) {
        if (m_holding) {
            co_await waitForRelease();
            if (life.gone()) co_return;
            continue;
        }
        const bool bypass = GateOwner::live(owner.m_selection) && owner.m_selection == m_selection;
        if (m_selection && !bypass) {
            co_await waitForSelection();
            if (life.gone()) co_return;
            continue;
        }
        break;
    }
    auto holding = std::make_shared<GateOwner::Holding>();
    m_holding = holding;
    m_released.emplace();
    ++m_generation;
    GateOwner inner;
    inner.m_gate = holding;
    // The selection travels on, so work the action starts with this owner still passes that
    // selection.
    inner.m_selection = owner.m_selection;
    std::exception_ptr error;
    try {
        auto running = action(inner);
        co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    // Set through the local pointer, before `life` is checked, so that owners copied from this
    // holding go dead even when the gate itself is gone.
    holding->active = false;
    if (life.gone()) {
        if (error) std::rethrow_exception(error);
        co_return;
    }
    if (m_holding == holding) m_holding.reset();
    // Moving from an optional leaves it engaged, hence the reset; the next holder then installs
    // its own completer.
    std::optional<Completer<bool>> released = std::move(m_released);
    m_released.reset();
    if (released) released->completeLater(true);
    if (error) std::rethrow_exception(error);
}

QCoro::Task<std::optional<GateOwner>> CoreConfigurationGate::beginSelection() {
    const auto life = m_life.watch();
    while (!m_selection) {
        if (m_holding) {
            co_await waitForRelease();
            if (life.gone()) co_return std::nullopt;
            continue;
        }
        auto selection = std::make_shared<GateOwner::Holding>();
        m_selection = selection;
        m_selectionEnded.emplace();
        GateOwner owner;
        owner.m_selection = selection;
        co_return owner;
    }
    co_return std::nullopt;
}

void CoreConfigurationGate::endSelection(const GateOwner &selection) {
    if (!selection.m_selection || selection.m_selection != m_selection) return;
    m_selection->active = false;
    m_selection.reset();
    std::optional<Completer<bool>> ended = std::move(m_selectionEnded);
    m_selectionEnded.reset();
    if (ended && !ended->isCompleted()) ended->completeLater(true);
}

QCoro::Task<> CoreConfigurationGate::waitForRelease() {
    if (m_released && !m_released->isCompleted()) {
        // A copy in this frame, because the member is emptied while the waiter is suspended.
        const Completer<bool> released = *m_released;
        co_await released;
    } else {
        co_await sleepFor(0ms);
    }
}

QCoro::Task<> CoreConfigurationGate::waitForSelection() {
    if (m_selectionEnded && !m_selectionEnded->isCompleted()) {
        const Completer<bool> ended = *m_selectionEnded;
        co_await ended;
    } else {
        co_await sleepFor(0ms);
    }
}

} // namespace mv
