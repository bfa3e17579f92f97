#pragma once
// A small value that travels with asynchronous work, the way a call's
// arguments travel with a synchronous call. Code sets it for a stretch of
// work with `AsyncContextScope`; every suspension point of this project's
// coroutines (the clock's sleeps and deadlines, `Completer`, network replies)
// remembers the value in force when it suspends and puts it back in force for
// exactly as long as the resumed work runs. So work started inside a scope,
// also work resumed much later from the event loop or started from it without
// an awaiter (`detach`), sees the value, and unrelated work that interleaves
// on the same event loop does not.
#include <utility>

namespace mv {

struct AsyncContext {
    /// Work done on behalf of a client error-report upload or its
    /// network-context read: failures logged here are not reported again.
    bool clientErrorReportUpload = false;
    bool operator==(const AsyncContext &) const = default;
};

/// The context of the work running now on this thread.
AsyncContext &currentAsyncContext();

/// Puts `context` in force until the scope ends, then the previous one.
class AsyncContextScope {
public:
    explicit AsyncContextScope(AsyncContext context)
        : m_previous(std::exchange(currentAsyncContext(), context)) {}
    ~AsyncContextScope() { currentAsyncContext() = m_previous; }
    AsyncContextScope(const AsyncContextScope &) = delete;
    AsyncContextScope &operator=(const AsyncContextScope &) = delete;

private:
    AsyncContext m_previous;
};

/// `fn` bound to the context in force now: calling it later runs it in that context.
template<class F> auto bindAsyncContext(F fn) {
    return [context = currentAsyncContext(), fn = std::move(fn)](auto &&...args) mutable {
        AsyncContextScope scope(context);
        return fn(std::forward<decltype(args)>(args)...);
    };
}

/// Resumes a suspended coroutine in the context it suspended in.
template<class Handle> void resumeInContext(Handle handle, const AsyncContext &context) {
    AsyncContextScope scope(context);
    handle.resume();
}

} // namespace mv
