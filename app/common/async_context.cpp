#include "common/async_context.h"

namespace mv {

AsyncContext &currentAsyncContext() {
    // Per thread: the event loop's thread carries its own, workers theirs.
    thread_local AsyncContext current;
    return current;
}

} // namespace mv
