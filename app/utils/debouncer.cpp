/*
 * Delays or limits calls per tag with appClock() timers, whose handles are kept in one map per
 * class.
 */
#include "utils/debouncer.h"

namespace mv {

void Debouncer::call(FunctionTag tag, std::function<void()> fn, std::chrono::milliseconds duration) {
    m_pending[tag] = appClock().schedule(duration, [this, tag, fn = std::move(fn)] {
        // Remove the entry first, so the function may debounce the same tag again.
        auto node = m_pending.extract(tag);
        fn();
    });
}

void Debouncer::cancel(FunctionTag tag) {
    m_pending.erase(tag);
}

bool Debouncer::isPending(FunctionTag tag) const {
    const auto it = m_pending.find(tag);
    return it != m_pending.end() && it->second.isActive();
}

bool Throttler::call(FunctionTag tag, std::function<void()> fn, std::chrono::milliseconds duration,
                     bool fire) {
    // True means refused: a window is open and this fn is dropped.
    if (isOpen(tag)) return true;
    if (fire) {
        // The window opens before fn runs, so a nested call with the same tag is refused.
        m_windows[tag] = appClock().schedule(duration, [this, tag] { auto node = m_windows.extract(tag); });
        fn();
    } else {
        m_windows[tag] = appClock().schedule(duration, [this, tag, fn = std::move(fn)] {
            // Here the window closes first, so fn may open a new one; `node` holds the old handle
            // until the callback ends.
            auto node = m_windows.extract(tag);
            fn();
        });
    }
    return false;
}

void Throttler::cancel() {
    // isOpen() reads an empty entry as closed; other tags keep their windows.
    m_windows[FunctionTag::renderPause] = std::nullopt;
}

bool Throttler::isOpen(FunctionTag tag) const {
    const auto it = m_windows.find(tag);
    return it != m_windows.end() && it->second && it->second->isActive();
}

MV_DEFINE_SERVICE_SLOT(Debouncer)
MV_DEFINE_SERVICE_SLOT(Throttler)

Debouncer &debouncer() {
    return serviceSlot<Debouncer>().require("Debouncer");
}

Throttler &throttler() {
    return serviceSlot<Throttler>().require("Throttler");
}

} // namespace mv
