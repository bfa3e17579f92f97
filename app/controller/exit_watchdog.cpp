/*
 * Waits out a time limit on a separate thread, with `m_cancelled` and `m_expired` shared under one
 * mutex. `arm` first cancels any earlier thread, and the destructor cancels too, so the thread
 * does not outlive the members it uses.
 */
#include "controller/exit_watchdog.h"

#include <QFile>

#include <unistd.h>

namespace mv {

ExitWatchdog::~ExitWatchdog() {
    cancel();
}

void ExitWatchdog::arm(std::chrono::milliseconds limit, std::function<void()> expire, QString socketPath) {
    cancel();
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = false;
        m_expired = false;
    }
    const QByteArray socketFile = QFile::encodeName(socketPath);
    m_thread = std::thread([this, limit, expire = std::move(expire), socketFile] {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, limit, [this] { return m_cancelled; })) return;
        m_expired = true;
        // Released first, so that `expire` may itself call `expired` or `cancel`, which lock this
        // mutex.
        lock.unlock();
        if (!socketFile.isEmpty()) ::unlink(socketFile.constData());
        if (expire) expire();
    });
}

void ExitWatchdog::cancel() {
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        // A thread cannot join itself.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

bool ExitWatchdog::expired() const {
    std::lock_guard lock(m_mutex);
    return m_expired;
}

} // namespace mv
