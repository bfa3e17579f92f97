#include "providers/runtime_cells.h"

#include "common/log_sanitizer.h"

#include <cmath>

namespace mv {

void Logs::addLog(const Log &log) {
    Log clean = log;
    clean.payload = LogSanitizer::sanitizeText(log.payload);
    auto list = state().copyWith();
    list.add(std::move(clean));
    setValue(std::move(list));
}

void Requests::addRequest(const TrackerInfo &request) {
    auto list = state().copyWith();
    list.add(request);
    setValue(std::move(list));
}

void Traffics::addTraffic(const Traffic &sample) {
    auto list = state().copyWith();
    list.add(sample);
    setValue(std::move(list));
}

void Traffics::clear() {
    auto list = state().copyWith();
    list.clear();
    setValue(std::move(list));
}

void Providers::setProvider(const std::optional<ExternalProvider> &provider) {
    if (!mounted() || !provider) return;
    auto list = stateRecords().appState.providers;
    for (auto &entry : list) {
        if (entry.name != provider->name) continue;
        entry = *provider;
        setValue(std::move(list));
        return;
    }
}

void DelayDataSource::setDelay(const Delay &delay) {
    const DelayData &current = state();
    DelayData next = current.withEntry(delay.url, delay.name, delay.value);
    if (next == current) return;
    setValue(std::move(next));
}

void Loading::start() {
    m_pendingStop.cancel();
    m_startMs = appClock().elapsedMs();
    setValue(true);
}

void Loading::stop() {
    if (m_startMs) {
        const qint64 elapsed = appClock().elapsedMs() - *m_startMs;
        if (elapsed < kMinimumMs) {
            const qint64 seenStart = *m_startMs;
            // The timer holds the notifier: a cell discarded meanwhile still
            // gets its flag lowered in the runtime record.
            auto self = shared_from_this();
            m_pendingStop =
                appClock().schedule(std::chrono::milliseconds(kMinimumMs - elapsed), [self, seenStart] {
                    self->m_pendingStop.detach();
                    if (self->m_startMs == seenStart) self->setValue(false);
                });
            return;
        }
    }
    setValue(false);
}

QString Query::build() {
    return stateRecords().appState.query(arg<QueryTag>());
}

void Query::onUpdate(const QString &value) {
    auto map = stateRecords().appState.queryMap;
    map[arg<QueryTag>()] = value;
    stateRecords().appState.queryMap = std::move(map);
}

std::set<QString> SelectedItems::build() {
    return stateRecords().appState.selectedItems(arg<QString>());
}

void SelectedItems::onUpdate(const std::set<QString> &value) {
    auto map = stateRecords().appState.selectedItemsMap;
    if (value.empty())
        map.erase(arg<QString>());
    else
        map[arg<QString>()] = value;
    stateRecords().appState.selectedItemsMap = std::move(map);
}

ViewMode viewModeForWidth(double width) {
    if (std::isnan(width)) return ViewMode::desktop;
    if (width > 840) return ViewMode::desktop;
    if (width > 600) return ViewMode::laptop;
    return ViewMode::mobile;
}

} // namespace mv
