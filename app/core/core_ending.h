#pragma once
// How the core's side of the bridge ended, and the crash news that carries
// it to the listeners; the restart the controller announces so that the end
// of the old core is not taken for a crash.
#include "common/record.h"
#include "enum/enum_support.h"
#include "l10n/app_text.h"

#include <memory>
#include <optional>
#include <utility>

namespace mv {

/// Why a core connection (or a started core that never connected) ended.
MV_ENUM(CoreEndingReason, shutdownByUs, replaced, exited, streamEnded)

/// One end of a core connection, or of a started core that never connected.
/// Each is told exactly once.
struct CoreEnding {
    CoreEndingReason reason = CoreEndingReason::streamEnded;
    /// exited: the process's exit code (absent when a signal ended it).
    std::optional<int> exitCode;
    /// exited: the signal that ended the process.
    std::optional<int> signal;
    /// The core had connected before this end.
    bool wasConnected = false;

    /// The core went away by itself (not by our shutdown or a newer
    /// connection of the core).
    bool isFailure() const {
        return reason == CoreEndingReason::exited || reason == CoreEndingReason::streamEnded;
    }

    static CoreEnding shutdownByUs(bool wasConnected) {
        return {CoreEndingReason::shutdownByUs, {}, {}, wasConnected};
    }
    static CoreEnding replaced() { return {CoreEndingReason::replaced, {}, {}, true}; }
    static CoreEnding exitedWithCode(int code, bool wasConnected) {
        return {CoreEndingReason::exited, code, {}, wasConnected};
    }
    static CoreEnding exitedWithSignal(int signal, bool wasConnected) {
        return {CoreEndingReason::exited, {}, signal, wasConnected};
    }
    static CoreEnding streamEnded() { return {CoreEndingReason::streamEnded, {}, {}, true}; }

    bool operator==(const CoreEnding &) const = default;
};
MV_RECORD(CoreEnding, reason, exitCode, signal, wasConnected)

/// A crash event as the listeners get it.
struct CoreCrash {
    /// The event's text: the core's own crash message, or "socket done" for
    /// an end the bridge saw.
    QString message;
    /// What ended, for an end the bridge saw; none for a crash the core
    /// reported itself.
    std::optional<CoreEnding> ending;
    /// A restart started by the controller was running when it happened.
    bool restartExpected = false;

    /// Worth telling the user: not an end we caused, not during a restart we
    /// started.
    bool isUnexpected() const { return !restartExpected && (!ending || ending->isFailure()); }
    /// What the user is told: that the core process ended, with its exit
    /// code or signal where known; never the event's internal text. A source
    /// text, translated where the notice is shown.
    SourceText noticeText() const {
        if (ending && ending->reason == CoreEndingReason::exited) {
            if (ending->signal) return {kCrashedBySignalText, {{QStringLiteral("signal"), *ending->signal}}};
            if (ending->exitCode) return {kExitedWithCodeText, {{QStringLiteral("code"), *ending->exitCode}}};
        }
        return kCrashedText;
    }
    static inline const QString kCrashedText = QStringLiteral("内核进程已崩溃");
    static inline const QString kCrashedBySignalText = QStringLiteral("内核进程已崩溃（信号 {signal}）");
    static inline const QString kExitedWithCodeText = QStringLiteral("内核进程已退出（退出码 {code}）");
};

/// Marks one restart of the core that the controller started itself, from
/// its beginning until it ends, whatever the outcome: while one is held,
/// crash events carry `restartExpected`. Ends when destroyed or released.
class RestartExpectation {
public:
    RestartExpectation() = default;
    RestartExpectation(RestartExpectation &&other) noexcept : m_count(std::exchange(other.m_count, {})) {}
    RestartExpectation &operator=(RestartExpectation &&other) noexcept {
        if (this != &other) {
            release();
            m_count = std::exchange(other.m_count, {});
        }
        return *this;
    }
    RestartExpectation(const RestartExpectation &) = delete;
    RestartExpectation &operator=(const RestartExpectation &) = delete;
    ~RestartExpectation() { release(); }

    /// Ends the expectation now; later calls do nothing.
    void release() {
        if (auto count = std::exchange(m_count, {}).lock()) --*count;
    }
    bool isHeld() const { return !m_count.expired(); }

private:
    friend class CoreEventManager;
    explicit RestartExpectation(const std::shared_ptr<int> &count) : m_count(count) { ++*count; }
    std::weak_ptr<int> m_count;
};

} // namespace mv
