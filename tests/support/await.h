#pragma once
// Drives a coroutine from a test: starts it and turns the Qt event loop until
// it ends, then hands back its value or rethrows its exception. A coroutine
// that does not end within the watchdog's real time fails the test with a
// clear message instead of hanging until ctest gives up.
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace mv::test {

/// How long `await` lets a coroutine run, in real time (the manual clock
/// does not count).
inline constexpr std::chrono::milliseconds kAwaitWatchdog{20'000};

/// A coroutine that `await` gave up on.
class AwaitTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template<class T> T await(QCoro::Task<T> task, std::chrono::milliseconds watchdog = kAwaitWatchdog) {
    // Shared with the coroutine: when the watchdog fires, the coroutine may
    // still end later and must not write into this finished call.
    struct State {
        std::optional<T> out;
        std::exception_ptr error;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            s->out = co_await t;
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    const QDeadlineTimer deadline(watchdog);
    // Wakes the event loop when the deadline passes, however quiet it is.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(watchdog);
    while (!state->done) {
        if (deadline.hasExpired()) {
            const std::string message = "await: the coroutine did not end within " +
                                        std::to_string(watchdog.count()) + " ms (real time)";
            qCritical("%s", message.c_str());
            throw AwaitTimeout(message);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (state->error) std::rethrow_exception(state->error);
    return std::move(*state->out);
}

inline void await(QCoro::Task<> task, std::chrono::milliseconds watchdog = kAwaitWatchdog) {
    await(
        [](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await t;
            co_return true;
        }(std::move(task)),
        watchdog);
}

/// For tasks that must end without the event loop turning (everything they
/// await is already there); throws std::logic_error when one does not.
template<class T> T runNow(QCoro::Task<T> task) {
    struct State {
        std::optional<T> out;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            s->out = co_await t;
        } catch (...) {
            s->error = std::current_exception();
        }
    }(std::move(task), state);
    if (state->error) std::rethrow_exception(state->error);
    if (!state->out) throw std::logic_error("task did not finish");
    return std::move(*state->out);
}

} // namespace mv::test
