#pragma once
// Runs the work the event loop already holds, without letting time pass:
// posted events, queued calls, deferred deletes, zero-delay timers and
// coroutines resumed on a later turn, until a few passes in a row find
// nothing more to do. Work due later (a timer, an answer from another
// process) stays pending. Use it before checking that something did NOT
// happen, instead of a real-time wait.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

namespace mv::test {

inline void drainPendingWork() {
    constexpr int kQuietPasses = 3;
    constexpr int kMaxPasses = 10'000;
    int quiet = 0;
    for (int pass = 0; pass < kMaxPasses && quiet < kQuietPasses; ++pass) {
        QCoreApplication::sendPostedEvents();
        // Outside an event loop, deleteLater() waits for this explicit ask.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        const bool worked = dispatcher && dispatcher->processEvents(QEventLoop::AllEvents);
        quiet = worked ? 0 : quiet + 1;
    }
}

} // namespace mv::test
