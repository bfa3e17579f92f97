#pragma once
#include "common/app_exception.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace mv {

/// Runs `task` up to three times, without delay, until `needsRetry` says its
/// result is good; after three unwanted results fails with RetryError
/// ("retry error"). A failure of the task itself is passed on at once.
template<class T>
QCoro::Task<T> retry(std::function<QCoro::Task<T>()> task, std::function<bool(const T &)> needsRetry) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        T result = co_await task();
        if (!needsRetry(result)) co_return result;
    }
    throw RetryError();
}

} // namespace mv
