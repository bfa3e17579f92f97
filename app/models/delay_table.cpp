/*
 * Stores delays by test URL and node name and reports changes in batches. `set` writes at once,
 * queues the key and starts a timer, whose `flush` hands the collected keys to the listeners.
 * DelayData shares one table between its copies: `withEntry` changes that table in place and
 * returns a value carrying the new version.
 */
#include "models/delay_table.h"

namespace mv {

DelayTable::DelayTable(const DelayMap &map) {
    for (const auto &[url, delays] : map) {
        auto &byName = m_entries[url];
        for (const auto &[name, delay] : delays)
            byName.insert(name, delay);
        m_size += std::size_t(byName.size());
    }
}

// nullptr means no entry; a pointer to an empty optional means an entry without a value.
const std::optional<int> *DelayTable::find(const QString &url, const QString &name) const {
    const auto byUrl = m_entries.constFind(url);
    if (byUrl == m_entries.constEnd()) return nullptr;
    const auto entry = byUrl->constFind(name);
    return entry == byUrl->constEnd() ? nullptr : &*entry;
}

bool DelayTable::set(const QString &url, const QString &name, std::optional<int> value) {
    const auto *stored = find(url, name);
    // A missing entry equals an empty value, so writing none for an unknown name adds nothing.
    if ((stored ? *stored : std::nullopt) == value) return false;
    auto &byName = m_entries[url];
    if (!stored) ++m_size;
    byName.insert(name, value);
    ++m_version;

    std::erase_if(m_listeners, [](const auto &l) {
        auto fn = l.lock();
        return !fn || !*fn;
    });
    // Without listeners no key is queued and no timer runs, though the value and version have
    // already changed.
    if (m_listeners.empty()) return true;
    DelayEntryKey key{url, name};
    // Each key is queued once per batch: 80, then 90, then 100 for one node is one report.
    if (!m_pendingKeys.contains(key)) {
        m_pendingKeys.insert(key);
        m_pending.push_back(std::move(key));
    }
    if (!m_flushTimer.isActive()) m_flushTimer = appClock().schedule(kFrame, [this] { flush(); });
    return true;
}

DelayMap DelayTable::toMap() const {
    DelayMap map;
    for (auto byUrl = m_entries.constBegin(); byUrl != m_entries.constEnd(); ++byUrl) {
        auto &out = map[byUrl.key()];
        for (auto entry = byUrl->constBegin(); entry != byUrl->constEnd(); ++entry)
            out.emplace(entry.key(), entry.value());
    }
    return map;
}

DelayTable::Link DelayTable::onChanges(BatchListener fn) const {
    auto listener = std::make_shared<BatchListener>(std::move(fn));
    m_listeners.push_back(listener);
    return Link(std::move(listener));
}

void DelayTable::flush() {
    m_flushTimer.cancel();
    if (m_pending.empty()) return;
    // Emptied before the calls, so a `set` made by a listener starts a new batch.
    const Batch batch = std::move(m_pending);
    m_pending.clear();
    m_pendingKeys.clear();
    // A listener may add or drop listeners; those added now wait for the next batch.
    const auto listeners = m_listeners;
    for (const auto &weak : listeners) {
        auto fn = weak.lock();
        if (!fn || !*fn) continue;
        // A copy: the listener may close its own link while it runs.
        const BatchListener call = *fn;
        call(batch);
    }
}

DelayData::DelayData() : m_table(std::make_shared<DelayTable>()) {}

DelayData::DelayData(const DelayMap &map) : m_table(std::make_shared<DelayTable>(map)) {}

DelayData DelayData::withEntry(const QString &url, const QString &name, std::optional<int> value) const {
    if (!m_table->set(url, name, value)) return *this;
    return DelayData(m_table, m_table->version());
}

} // namespace mv
