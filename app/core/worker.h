#pragma once
// Runs a piece of work whose size grows with the profile on a worker thread
// and hands its result, or its exception, back to the awaiting coroutine on
// the event loop. The work gets its own copies of its input.
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace mv {

template<class F> QCoro::Task<std::invoke_result_t<F &>> runInWorker(F fn) {
    using R = std::invoke_result_t<F &>;
    using Outcome = std::pair<std::optional<R>, std::exception_ptr>;
    auto work = [fn = std::move(fn)]() mutable -> Outcome {
        try {
            return Outcome{fn(), nullptr};
        } catch (...) {
            return Outcome{std::nullopt, std::current_exception()};
        }
    };
    auto future = QtConcurrent::run(std::move(work));
    auto outcome = co_await future;
    if (outcome.second) std::rethrow_exception(outcome.second);
    co_return std::move(*outcome.first);
}

} // namespace mv
