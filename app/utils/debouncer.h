#pragma once
// Per-task debouncing and throttling on the clock seam. One pending timer per
// FunctionTag; everything runs later on the same event loop.
#include "common/clock.h"
#include "enum/enum.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace mv {

using namespace std::chrono_literals;

class Debouncer {
public:
    /// Runs `fn` once `duration` has passed without another call for `tag`;
    /// only the last call within a quiet period runs, with its own arguments
    /// (bind them into `fn`).
    void call(FunctionTag tag, std::function<void()> fn, std::chrono::milliseconds duration = 600ms);
    /// Drops the pending call of `tag`, if any.
    void cancel(FunctionTag tag);
    bool isPending(FunctionTag tag) const;

private:
    std::map<FunctionTag, TimerHandle> m_pending;
};

class Throttler {
public:
    /// At most one call per window: answers true when the call was dropped
    /// because a window of `tag` is open. With `fire` the function runs now and
    /// the window only blocks; without it the function runs at the window's end.
    bool call(FunctionTag tag, std::function<void()> fn, std::chrono::milliseconds duration = 600ms,
              bool fire = false);
    /// Ends the render-pause window: its pending call never runs, and the next
    /// call opens a new window.
    void cancel();
    bool isOpen(FunctionTag tag) const;

private:
    std::map<FunctionTag, std::optional<TimerHandle>> m_windows;
};

/// The application context's instances.
Debouncer &debouncer();
Throttler &throttler();
MV_SERVICE_SLOT(Debouncer);
MV_SERVICE_SLOT(Throttler);

} // namespace mv
