#pragma once
// Two small ordering tools of the backend client: a queue that runs actions
// one at a time in call order (a failed action does not block the next), and
// a single flight that lets concurrent callers share one running action.
#include "platform/completer.h"
#include "platform/detached.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

namespace mv {

class SerialQueue {
public:
    SerialQueue() { m_tail->complete(true); }

    /// Runs `action` once every action queued before it has ended; gives the
    /// action's own result or failure.
    template<class T> QCoro::Task<T> run(std::function<QCoro::Task<T>()> action) {
        auto previous = m_tail;
        auto mine = std::make_shared<Completer<bool>>();
        m_tail = mine;
        co_await *previous;
        std::exception_ptr error;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await action();
            } catch (...) {
                error = std::current_exception();
            }
            mine->complete(true);
            if (error) std::rethrow_exception(error);
        } else {
            std::optional<T> value;
            try {
                value = co_await action();
            } catch (...) {
                error = std::current_exception();
            }
            mine->complete(true);
            if (error) std::rethrow_exception(error);
            co_return std::move(*value);
        }
    }

    /// Waits until the queue is empty, also of actions queued during the wait.
    QCoro::Task<> drain() {
        for (;;) {
            auto tail = m_tail;
            co_await *tail;
            if (tail == m_tail) co_return;
        }
    }

    bool idle() const { return m_tail->isCompleted(); }

private:
    std::shared_ptr<Completer<bool>> m_tail = std::make_shared<Completer<bool>>();
};

/// One running action shared by every caller that asks while it runs.
template<class T> class SingleFlightCoordinator {
public:
    /// The running action's result, or a new run of `action`.
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> action) {
        if (m_running) {
            auto running = m_running;
            co_return co_await *running;
        }
        auto flight = std::make_shared<Completer<T>>();
        m_running = flight;
        detach(launch(std::move(action), flight), QStringLiteral("Shared request failed"));
        co_return co_await *flight;
    }

    /// The running flight, when one runs; awaiting it gives its result.
    std::shared_ptr<Completer<T>> running() const { return m_running; }
    /// Detaches the running flight: the next caller starts a new one; the
    /// detached one still ends and answers its own callers.
    void forget() { m_running.reset(); }

private:
    QCoro::Task<> launch(std::function<QCoro::Task<T>()> action, std::shared_ptr<Completer<T>> flight) {
        T result = co_await action(); // the actions given here answer every failure themselves
        if (m_running == flight) m_running.reset();
        flight->complete(std::move(result));
    }

    std::shared_ptr<Completer<T>> m_running;
};

} // namespace mv
