#pragma once
// Coroutine helpers on the clock seam: a sleep and a race against a deadline.
#include "common/clock.h"
#include "platform/detached.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>

namespace mv {

/// Suspends the calling coroutine for `delay` on the clock in force.
class SleepAwaiter {
public:
    explicit SleepAwaiter(std::chrono::milliseconds delay) : m_delay(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        m_timer = appClock().schedule(m_delay, [h] { h.resume(); });
    }
    void await_resume() noexcept {}

private:
    std::chrono::milliseconds m_delay;
    TimerHandle m_timer;
};

inline SleepAwaiter sleepFor(std::chrono::milliseconds delay) {
    return SleepAwaiter(delay);
}

template<class T> using TimeoutResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

namespace coro_detail {

template<class T> struct RaceState {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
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
    if (auto w = std::exchange(st->waiter, {})) w.resume();
}

template<class T> struct RaceAwaiter {
    std::shared_ptr<RaceState<T>> st;
    std::chrono::milliseconds limit;
    bool await_ready() const noexcept { return st->done; }
    void await_suspend(std::coroutine_handle<> h) {
        st->waiter = h;
        st->timer = appClock().schedule(limit, [s = st] {
            if (s->done) return;
            s->timedOut = true;
            if (auto w = std::exchange(s->waiter, {})) w.resume();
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

} // namespace mv
