/*
 * Collects core events and connection endings in one queue, then decodes them and hands them to
 * the listeners from the event loop. Sending only appends and schedules a drain, so a sender never
 * runs listener code. Whether a restart is expected is noted at sending, not at delivery. Failures
 * found on the way also go to the diagnostics, before the listeners are called. The queue and the
 * listener list have no lock, so they must be used on this object's thread.
 */
#include "core/core_event_manager.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "common/core_log_diagnostic.h"
#include "common/log_sanitizer.h"

#include <algorithm>

namespace mv {

namespace {

// Becomes the event data of an ending, and so the message of the resulting `CoreCrash`.
const std::string kSocketDone = "socket done";

// Tolerant by design of its checks: a missing or non-array "Origin" gives an empty list, and ["a",
// 3, "b"] gives "a" and "b".
QStringList originFramesOf(const Json &data) {
    QStringList frames;
    const auto it = data.find("Origin");
    if (it == data.end() || !it->is_array()) return frames;
    for (const auto &item : *it)
        if (item.is_string()) frames << QString::fromStdString(item.get<std::string>());
    return frames;
}

} // namespace

CoreEventManager::CoreEventManager() = default;
CoreEventManager::~CoreEventManager() = default;

void CoreEventManager::sendEvent(CoreEvent event) {
    // Read before the event is moved into the queue entry. The restart is noted now because its
    // token may be released before the drain runs.
    const bool crash = event.type == CoreEventType::crash;
    enqueue(Queued{std::move(event), std::nullopt, crash && restartExpected()});
}

void CoreEventManager::sendEnding(const CoreEnding &ending) {
    enqueue(Queued{CoreEvent{CoreEventType::crash, Json(kSocketDone)}, ending, restartExpected()});
}

void CoreEventManager::enqueue(Queued queued) {
    m_queue.push_back(std::move(queued));
    // One scheduled drain serves a whole burst: three events sent in a row cause a single call.
    if (m_drainScheduled) return;
    m_drainScheduled = true;
    QMetaObject::invokeMethod(this, &CoreEventManager::drain, Qt::QueuedConnection);
}

// The pointer is not owned; a listener must be removed before it is destroyed.
void CoreEventManager::addListener(CoreEventListener *listener) {
    m_listeners.push_back(listener);
}

void CoreEventManager::removeListener(CoreEventListener *listener) {
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end()) m_listeners.erase(it);
}

void CoreEventManager::drain() {
    // Cleared before the loop, so an event sent by a listener can schedule a drain of its own.
    // Were a listener to run a nested event loop, that event would still get through.
    m_drainScheduled = false;
    while (!m_queue.empty()) {
        // Taken out and popped before handling, so listeners may queue more events without
        // touching the one in hand.
        const Queued queued = std::move(m_queue.front());
        m_queue.pop_front();
        try {
            handle(queued);
        } catch (...) {
            // One malformed event never stops the ones behind it.
            commonPrint().logError(QStringLiteral("Core event handling failed"), std::current_exception());
        }
    }
}

void CoreEventManager::reportCoreLogEvent(const Log &log, const QStringList &originFrames) {
    const bool isError = log.logLevel == LogLevel::error;
    // Errors pass unconditionally, warnings only when their text reads as a core failure, and
    // other levels return here.
    if (!isError) {
        if (log.logLevel != LogLevel::warning || !LogSanitizer::isCoreFailureText(log.payload)) return;
    }
    DiagnosticInfo info = coreFailureDiagnostic(log.payload);
    info.facts = {{"core_level", isError ? "error" : "warning"}};
    info.logLevel = log.logLevel;
    info.nativeFrames = originFrames;
    info.nativeLogCallsite = true;
    commonPrint().logDiagnostic(isError ? QStringLiteral("Core error") : QStringLiteral("Core warning"),
                                info);
}

void CoreEventManager::handle(const Queued &queued) {
    const CoreEvent &event = queued.event;
    // The listeners of this event are those registered when it is handed
    // out; one added meanwhile hears from the next event on, one removed
    // meanwhile hears nothing more.
    const std::vector<CoreEventListener *> listeners = m_listeners;
    auto each = [&](auto &&call) {
        // Walks the copy but checks the live list before each call. Only pointer values are
        // compared, so a listener removed and destroyed by an earlier one is never dereferenced.
        for (auto *l : listeners)
            if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end()) call(l);
    };
    switch (event.type) {
    case CoreEventType::log: {
        if (!event.data.is_object())
            throw DecodeError("log event: expected object, got " + std::string(jsonKindName(event.data)));
        const Log log = fromJson<Log>(event.data);
        // Reported before the listeners run, so one that throws cannot suppress the diagnostic.
        reportCoreLogEvent(log, originFramesOf(event.data));
        each([&](auto *l) { l->onLog(log); });
        return;
    }
    case CoreEventType::delay:
        // Decoded inside the call, once per listener; with no listeners the data is never decoded.
        each([&](auto *l) { l->onDelay(fromJson<Delay>(event.data)); });
        return;
    case CoreEventType::request:
        each([&](auto *l) { l->onRequest(fromJson<TrackerInfo>(event.data)); });
        return;
    case CoreEventType::loaded: {
        const QString name = dataMessage(event.data);
        each([&](auto *l) { l->onLoaded(name); });
        return;
    }
    case CoreEventType::crash: {
        if (!event.data.is_string())
            throw DecodeError("crash event: expected string, got " + std::string(jsonKindName(event.data)));
        const CoreCrash crash{QString::fromStdString(event.data.get<std::string>()), queued.ending,
                              queued.restartExpected};
        // Gates only the diagnostic: during an announced restart nothing is recorded, yet
        // `onCrash` is still called with the flag set.
        if (crash.isUnexpected()) {
            DiagnosticInfo info = coreFailureDiagnostic(crash.message);
            info.type = ErrorLogType::crash;
            // A crash the core reported itself has no ending and adds no facts. A process ended by
            // signal 11 adds "ending" and "signal" = "11", but no "exit_code".
            if (const auto &ending = crash.ending) {
                info.facts.set(QStringLiteral("ending"), enumWireText(ending->reason));
                if (ending->exitCode)
                    info.facts.set(QStringLiteral("exit_code"), QString::number(*ending->exitCode));
                if (ending->signal)
                    info.facts.set(QStringLiteral("signal"), QString::number(*ending->signal));
            }
            commonPrint().logDiagnostic(QStringLiteral("Core process crashed"), info);
        }
        each([&](auto *l) { l->onCrash(crash); });
        return;
    }
    }
}

MV_DEFINE_SERVICE_SLOT(CoreEventManager)

CoreEventManager &coreEventManager() {
    return serviceSlot<CoreEventManager>().require("CoreEventManager");
}

} // namespace mv
