#pragma once
// Starts a coroutine from a test without turning the event loop; its outcome
// is filled in whenever it ends.
#include <qcoro/qcorotask.h>

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace mv::test {

/// The outcome of a coroutine started by a test, filled in when it ends.
template<class T> struct Pending {
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);

    bool done() const { return *finished; }
    const T &get() const { return **value; }
    /// The message of the exception the coroutine ended with, or "".
    QString errorMessage() const {
        if (!*error) return {};
        try {
            std::rethrow_exception(*error);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    }
};

template<class T> Pending<T> launch(QCoro::Task<T> task) {
    Pending<T> p;
    [](QCoro::Task<T> t, Pending<T> p) -> QCoro::Task<> {
        try {
            *p.value = co_await t;
        } catch (...) {
            *p.error = std::current_exception();
        }
        *p.finished = true;
    }(std::move(task), p);
    return p;
}

} // namespace mv::test
