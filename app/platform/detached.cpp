#include "platform/detached.h"

#include "common/common_print.h"

#include <exception>

namespace mv {

namespace {

QCoro::Task<> awaitAndReport(QCoro::Task<> task, QString what) {
    try {
        co_await std::move(task);
    } catch (...) {
        qCWarning(lcDiagnostics).noquote() << "detached work failed:" << what;
        commonPrint().logUnhandledError(std::current_exception());
    }
}

} // namespace

void detach(QCoro::Task<> task, QString what) {
    // The frame of `awaitAndReport` owns the task and frees itself when done.
    awaitAndReport(std::move(task), std::move(what));
}

} // namespace mv
