#include "utils/snapshot.h"

#include <QCoreApplication>
#include <QThread>

namespace mv {

MV_DEFINE_SERVICE_SLOT(BackgroundRelease)

BackgroundRelease::BackgroundRelease() {
    // One thread, so freeing never competes with the work of the shared pool.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(5000);
}

BackgroundRelease::~BackgroundRelease() {
    m_pool.waitForDone();
}

void BackgroundRelease::run(std::function<void()> drop) {
    m_pool.start(std::move(drop));
}

namespace snapshot_detail {

void release(std::function<void()> drop) {
    // The slot is only read on the main thread, where the context installs it.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        if (BackgroundRelease *background = serviceSlot<BackgroundRelease>().get()) {
            background->run(std::move(drop));
            return;
        }
    drop();
}

} // namespace snapshot_detail
} // namespace mv
