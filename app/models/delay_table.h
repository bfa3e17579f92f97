#pragma once
// The delays of the runtime record as one shared table that a test result
// changes in place, and the record's handle on it.
//
// A delay test over every node reports thousands of results in a few
// seconds; each result changes one entry, found by hash, without copying the
// others. Whoever shows delays in bulk (the node lists) hears of the changed
// entries as one batch per frame instead of one call per result.
#include "common/clock.h"
#include "models/delay_state.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

namespace mv {

/// One entry of the table: the test URL and the node name.
struct DelayEntryKey {
    QString url;
    QString name;
    bool operator==(const DelayEntryKey &) const = default;
};
inline size_t qHash(const DelayEntryKey &key, size_t seed = 0) {
    return qHashMulti(seed, key.url, key.name);
}

class DelayTable {
public:
    /// The entries changed since the previous batch, each once, in the order
    /// of their first change.
    using Batch = std::vector<DelayEntryKey>;
    using BatchListener = std::function<void(const Batch &)>;
    /// Batches are delivered at most once per frame.
    static constexpr std::chrono::milliseconds kFrame{16};

    DelayTable() = default;
    explicit DelayTable(const DelayMap &map);
    DelayTable(const DelayTable &) = delete;
    DelayTable &operator=(const DelayTable &) = delete;

    /// The stored entry (which may hold null); nullptr when there is none.
    const std::optional<int> *find(const QString &url, const QString &name) const;
    /// The stored delay; none for a missing entry or one holding null.
    std::optional<int> value(const QString &url, const QString &name) const {
        const auto *entry = find(url, name);
        return entry ? *entry : std::nullopt;
    }
    /// Stores `value` unless the entry holds it already (a missing entry
    /// counts as null); answers whether anything changed. A change is
    /// queued for the next batch.
    bool set(const QString &url, const QString &name, std::optional<int> value);
    /// Number of entries over all URLs.
    std::size_t size() const { return m_size; }
    /// Raised by every change.
    quint64 version() const { return m_version; }
    /// An ordered copy, for work done off the event loop and for text forms.
    DelayMap toMap() const;

    /// Keeps a batch listener registered; destroying it unsubscribes.
    class Link {
    public:
        Link() = default;
        explicit Link(std::shared_ptr<BatchListener> listener) : m_listener(std::move(listener)) {}
        Link(Link &&) noexcept = default;
        Link &operator=(Link &&o) noexcept {
            if (this != &o) {
                close();
                m_listener = std::move(o.m_listener);
            }
            return *this;
        }
        Link(const Link &) = delete;
        Link &operator=(const Link &) = delete;
        ~Link() { close(); }
        bool isOpen() const { return bool(m_listener); }
        void close() {
            if (m_listener) *m_listener = nullptr;
            m_listener.reset();
        }

    private:
        std::shared_ptr<BatchListener> m_listener;
    };
    /// Calls `fn` with the changed entries, at most once per frame
    /// (through the application clock), while the link is kept.
    [[nodiscard]] Link onChanges(BatchListener fn) const;
    /// Delivers the pending batch now (the frame timer calls this).
    void flush();

private:
    QHash<QString, QHash<QString, std::optional<int>>> m_entries;
    std::size_t m_size = 0;
    quint64 m_version = 0;
    /// Listening does not change the table.
    mutable std::vector<std::weak_ptr<BatchListener>> m_listeners;
    Batch m_pending;
    QSet<DelayEntryKey> m_pendingKeys;
    TimerHandle m_flushTimer;
};

/// The runtime record's delays: a handle on a shared table and the version it
/// was taken at. Copies share the table; two handles are equal only for the
/// same table at the same version, so every stored result is a change of the
/// record while no entry is ever copied.
class DelayData {
public:
    /// A new, empty table.
    DelayData();
    /// A new table holding `map`.
    explicit DelayData(const DelayMap &map);

    const DelayTable &table() const { return *m_table; }
    std::optional<int> value(const QString &url, const QString &name) const {
        return m_table->value(url, name);
    }
    DelayMap toMap() const { return m_table->toMap(); }
    /// Stores a result in the shared table: the handle of the new state, or
    /// this one when the entry held the value already.
    DelayData withEntry(const QString &url, const QString &name, std::optional<int> value) const;
    /// Whether both are handles on the same table (whatever their versions).
    bool sameTable(const DelayData &other) const { return m_table == other.m_table; }

    bool operator==(const DelayData &other) const {
        return m_table == other.m_table && m_version == other.m_version;
    }

private:
    DelayData(std::shared_ptr<DelayTable> table, quint64 version)
        : m_table(std::move(table)), m_version(version) {}

    std::shared_ptr<DelayTable> m_table;
    quint64 m_version = 0;
};

} // namespace mv
