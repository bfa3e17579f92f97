#pragma once
// Coroutine helpers on the clock seam: a sleep and a race against a deadline.
// Both resume their waiter in the asynchronous context it suspended in.
#include "common/async_context.h"
#include "common/cancel_token.h"
#include "common/clock.h"
#include "common/lifetime.h"
#include "platform/completer.h"
#include "platform/detached.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace mv {

/// Suspends the calling coroutine for `delay` on the clock in force.
class SleepAwaiter {
public:
    explicit SleepAwaiter(std::chrono::milliseconds delay) : m_delay(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        m_timer = appClock().schedule(m_delay,
                                      [h, context = currentAsyncContext()] { resumeInContext(h, context); });
    }
    void await_resume() noexcept {}

private:
    std::chrono::milliseconds m_delay;
    TimerHandle m_timer;
};

inline SleepAwaiter sleepFor(std::chrono::milliseconds delay) {
    return SleepAwaiter(delay);
}

/// The same sleep, ended early when `cancel` is cancelled (not begun when it
/// already is): the owner of a waiting loop wakes it at teardown, so that the
/// loop sees it is over and ends instead of staying suspended for good. A
/// cancellation resumes the waiter inside the `cancel` call.
class CancellableSleepAwaiter {
public:
    CancellableSleepAwaiter(std::chrono::milliseconds delay, CancelToken cancel)
        : m_delay(delay), m_cancel(std::move(cancel)) {}
    bool await_ready() const noexcept { return m_cancel.isCancelled(); }
    void await_suspend(std::coroutine_handle<> h) {
        // Whichever of the timer and the cancellation comes first resumes.
        auto waiter = std::make_shared<std::coroutine_handle<>>(h);
        auto wake = [waiter, context = currentAsyncContext()] {
            if (auto w = std::exchange(*waiter, {})) resumeInContext(w, context);
        };
        m_timer = appClock().schedule(m_delay, wake);
        m_listener = m_cancel.onCancel(wake);
    }
    void await_resume() noexcept {}

private:
    std::chrono::milliseconds m_delay;
    CancelToken m_cancel;
    TimerHandle m_timer;
    CancelSubscription m_listener;
};

inline CancellableSleepAwaiter sleepFor(std::chrono::milliseconds delay, CancelToken cancel) {
    return CancellableSleepAwaiter(delay, std::move(cancel));
}

/// The sleep of an owner's coroutine, ended early when the owner's life
/// ends (common/lifetime.h); the coroutine checks `life.gone()` after it.
inline CancellableSleepAwaiter sleepFor(std::chrono::milliseconds delay, const Lifetime::Watch &life) {
    return CancellableSleepAwaiter(delay, life.ended());
}

template<class T> using TimeoutResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

namespace coro_detail {

template<class T> struct RaceState {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    AsyncContext waiterContext;
    TimerHandle timer;
};

template<class T> QCoro::Task<> runRace(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> st) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            if (st->timedOut) co_return;
            st->value = true;
        } else {
            auto v = co_await task;
            if (st->timedOut) co_return;
            st->value = std::move(v);
        }
    } catch (...) {
        if (st->timedOut) co_return; // a late failure is as ignored as a late answer
        st->error = std::current_exception();
    }
    st->done = true;
    st->timer.cancel();
    if (auto w = std::exchange(st->waiter, {})) resumeInContext(w, st->waiterContext);
}

template<class T> struct RaceAwaiter {
    std::shared_ptr<RaceState<T>> st;
    std::chrono::milliseconds limit;
    bool await_ready() const noexcept { return st->done; }
    void await_suspend(std::coroutine_handle<> h) {
        st->waiter = h;
        st->waiterContext = currentAsyncContext();
        st->timer = appClock().schedule(limit, [s = st] {
            if (s->done) return;
            s->timedOut = true;
            if (auto w = std::exchange(s->waiter, {})) resumeInContext(w, s->waiterContext);
        });
    }
    void await_resume() noexcept {}
};

} // namespace coro_detail

/// Awaits `task` for at most `limit`. Gives the value (true for a void task)
/// when it finished in time, nothing (false) when the deadline came first; a
/// late answer is dropped. An exception of the task in time is rethrown.
template<class T>
QCoro::Task<TimeoutResult<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    auto st = std::make_shared<coro_detail::RaceState<T>>();
    // Its own failures, in time or late, it keeps in the shared state.
    detach(coro_detail::runRace<T>(std::move(task), st), QStringLiteral("Timed task failed"));
    // Named, not a temporary: GCC 12 destroys a brace-built temporary of a
    // co_await expression twice, which here released the shared state once
    // too often.
    coro_detail::RaceAwaiter<T> race{st, limit};
    co_await race;
    if (st->error) std::rethrow_exception(st->error);
    co_return std::move(st->value);
}

namespace coro_detail {
template<class T> struct ContextOutcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
};

template<class T>
QCoro::Task<> runToCompleter(std::function<QCoro::Task<T>()> work,
                             Completer<std::shared_ptr<ContextOutcome<T>>> done) {
    auto outcome = std::make_shared<ContextOutcome<T>>();
    try {
        auto task = work();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    done.complete(outcome);
}
} // namespace coro_detail

/// Runs `work` in the asynchronous context `context` (it and everything it
/// starts or resumes later sees that context) and gives its result to the
/// caller, which goes on in its own context.
template<class T>
QCoro::Task<T> runInAsyncContext(AsyncContext context, std::function<QCoro::Task<T>()> work) {
    Completer<std::shared_ptr<coro_detail::ContextOutcome<T>>> done;
    {
        AsyncContextScope scope(context);
        detach(coro_detail::runToCompleter<T>(std::move(work), done), QStringLiteral("Context task failed"));
    }
    // The waiter resumes in the context it waits in, the caller's.
    const auto outcome = co_await done;
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome->value);
}

} // namespace mv
