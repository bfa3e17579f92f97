#pragma once
// Work that is started and not awaited by anyone. Every such coroutine is
// started through `detach`, so that its failure is reported instead of being
// dropped with the task.
#include <qcoro/qcorotask.h>

#include <QString>

#include <utility>

namespace mv {

/// Runs `task` to its end without a waiter. An exception it ends with has
/// escaped every handler of the application: it is reported as a crash,
/// "Unhandled application error" with the exception's stack, like any other
/// uncaught error; `what` names the work in the developer log
/// ("marovane.diagnostics"). Work whose failure is expected and only logged
/// catches it itself.
void detach(QCoro::Task<> task, QString what);

/// The same for a task with a value, which is dropped.
template<class T> void detach(QCoro::Task<T> task, QString what) {
    auto dropValue = [](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); };
    detach(dropValue(std::move(task)), std::move(what));
}

} // namespace mv
