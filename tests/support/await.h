#pragma once
// Drives a coroutine from a test: starts it and turns the Qt event loop until
// it ends, then hands back its value or rethrows its exception.
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <stdexcept>

namespace mv::test {

template<class T>
T await(QCoro::Task<T> task) {
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    [](QCoro::Task<T> t, std::optional<T> &o, std::exception_ptr &e, bool &d) -> QCoro::Task<> {
        try {
            o = co_await t;
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    }(std::move(task), out, error, done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error) std::rethrow_exception(error);
    return std::move(*out);
}

inline void await(QCoro::Task<> task) {
    await([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await t;
        co_return true;
    }(std::move(task)));
}

/// For tasks that must end without the event loop turning (everything they
/// await is already there); throws std::logic_error when one does not.
template<class T>
T runNow(QCoro::Task<T> task) {
    std::optional<T> out;
    std::exception_ptr error;
    [](QCoro::Task<T> t, std::optional<T> &o, std::exception_ptr &e) -> QCoro::Task<> {
        try {
            o = co_await t;
        } catch (...) {
            e = std::current_exception();
        }
    }(std::move(task), out, error);
    if (error) std::rethrow_exception(error);
    if (!out) throw std::logic_error("task did not finish");
    return std::move(*out);
}

} // namespace mv::test
