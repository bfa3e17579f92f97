#pragma once
// A pending answer that can be completed once and awaited by any number of
// coroutines; completing it again is harmless. Each waiter resumes in the
// asynchronous context it was waiting in (common/async_context.h).
#include "common/async_context.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

template<class T> class Completer {
    struct State {
        std::optional<T> value;
        std::vector<std::pair<std::coroutine_handle<>, AsyncContext>> waiters;
    };

public:
    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->value.has_value(); }

    /// Completes with `value` unless already completed and resumes the
    /// waiters right here, inside this call; answers whether it completed.
    bool complete(T value) {
        if (m_state->value) return false;
        m_state->value = std::move(value);
        auto waiters = std::move(m_state->waiters);
        auto keep = m_state; // a waiter may drop the last other reference
        for (const auto &[w, context] : waiters)
            resumeInContext(w, context);
        return true;
    }

    /// Completes with `value` at once (`isCompleted` is true on return and a
    /// new await does not wait), but resumes the coroutines already waiting
    /// on a later turn of the event loop. For completions made inside a
    /// handler that a resumed waiter could re-enter or tear down (a socket's
    /// read or end handler). Without an event loop it resumes them at once.
    bool completeLater(T value) {
        if (m_state->value) return false;
        m_state->value = std::move(value);
        auto waiters = std::move(m_state->waiters);
        if (waiters.empty()) return true;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) {
            auto keep = m_state;
            for (const auto &[w, context] : waiters)
                resumeInContext(w, context);
            return true;
        }
        QMetaObject::invokeMethod(
            app,
            [keep = m_state, waiters = std::move(waiters)] {
                for (const auto &[w, context] : waiters)
                    resumeInContext(w, context);
            },
            Qt::QueuedConnection);
        return true;
    }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> st;
            bool await_ready() const noexcept { return st->value.has_value(); }
            void await_suspend(std::coroutine_handle<> h) {
                st->waiters.emplace_back(h, currentAsyncContext());
            }
            T await_resume() { return *st->value; }
        };
        return Awaiter{m_state};
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace mv
