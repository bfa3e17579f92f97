#include "utils/snapshot.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace mv::snapshot_detail {

namespace {
/// One thread, so freeing never competes with the work of the shared pool;
/// waits for what it holds when the process ends.
struct ReleasePool {
    ReleasePool() {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(5000);
    }
    QThreadPool pool;
};
Q_GLOBAL_STATIC(ReleasePool, g_releasePool)
} // namespace

void release(std::function<void()> drop) {
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && !QCoreApplication::closingDown() &&
        !g_releasePool.isDestroyed()) {
        g_releasePool->pool.start(std::move(drop));
        return;
    }
    drop();
}

} // namespace mv::snapshot_detail
