#pragma once
// A deadline that ends the process on a thread of its own, so that a blocked
// event loop (a long script, a hung system call) cannot keep the application
// alive after quitting began.
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace mv {

class ExitWatchdog {
public:
    ExitWatchdog() = default;
    ~ExitWatchdog();
    ExitWatchdog(const ExitWatchdog &) = delete;
    ExitWatchdog &operator=(const ExitWatchdog &) = delete;

    /// Calls `expire` on the watchdog's thread once `limit` of real time has
    /// passed without `cancel`. Arming again replaces the earlier deadline.
    /// `socketPath`, when given, is removed first (the core's socket file).
    void arm(std::chrono::milliseconds limit, std::function<void()> expire, QString socketPath = {});
    /// Stops the deadline; `expire` will not run (unless it already ran).
    void cancel();
    bool expired() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    bool m_expired = false;
    std::thread m_thread;
};

} // namespace mv
