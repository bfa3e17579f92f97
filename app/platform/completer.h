#pragma once
// A pending answer that can be completed once and awaited by any number of
// coroutines; completing it again is harmless.
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

template<class T>
class Completer {
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->value.has_value(); }

    /// Completes with `value` unless already completed; answers whether it did.
    bool complete(T value) {
        if (m_state->value) return false;
        m_state->value = std::move(value);
        auto waiters = std::move(m_state->waiters);
        auto keep = m_state; // a waiter may drop the last other reference
        for (auto w : waiters) w.resume();
        return true;
    }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> st;
            bool await_ready() const noexcept { return st->value.has_value(); }
            void await_suspend(std::coroutine_handle<> h) { st->waiters.push_back(h); }
            T await_resume() { return *st->value; }
        };
        return Awaiter{m_state};
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace mv
