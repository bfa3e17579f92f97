#pragma once
// GNOME's settings read and written in this process through GIO, on a
// settings thread of their own (one thread, so reads and writes keep their
// order and never hold up the event loop).
#include "manager/system_proxy.h"

#include <chrono>
#include <memory>

class QThreadPool;

namespace mv {

class GioSettingsStore final : public DesktopSettingsStore {
public:
    /// `delay`: every write waits this long first on the settings thread (a
    /// slow desktop, for tests).
    explicit GioSettingsStore(std::chrono::milliseconds delay = {});
    ~GioSettingsStore() override;

    /// Whether every schema of `keys` is installed with its key.
    static bool hasKeys(const std::vector<DesktopSettingKey> &keys);

    QCoro::Task<std::optional<DesktopSettingValues>> read(std::vector<DesktopSettingKey> keys) override;
    QCoro::Task<bool> write(DesktopSettingValues values) override;

private:
    // Shared with the work under way, whose waiters may outlive the store.
    std::shared_ptr<QThreadPool> m_pool;
    std::chrono::milliseconds m_delay;
};

} // namespace mv
