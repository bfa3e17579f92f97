#pragma once
// The base of the append-only lists a screen shows from a bounded runtime
// list (connections, log lines).
//
// A new item costs the event loop one step: the cell's listener keeps a
// handle to the list (its storage is shared, nothing is copied) and, the
// first time since the last batch, schedules the next batch. Batches run at
// most every `kBatchInterval` while the model is active; each removes the
// rows the list has dropped since (oldest first, with beginRemoveRows) and
// appends the items it gained (beginInsertRows). While inactive (the window
// hidden) nothing is scheduled and no row signal is sent; becoming active
// applies one catch-up batch at once. The rows never outnumber the list's
// own bound, so a burst larger than the bound ends with the newest items.
//
//   LogListModel { id: logs; active: Window.window ? Window.window.visible : false }
//   ListView { model: logs; delegate: LogDelegate {} }
#include "common/clock.h"
#include "providers/cell_container.h"
#include "utils/fixed_list.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <deque>

namespace mv {

/// Where a bounded list stands: its storage, and the items [first, end) of
/// everything ever put into it that it still holds.
struct StreamWindow {
    const void *storage = nullptr;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};

class StreamListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    /// Whether the rows follow the list (true while the screen is shown);
    /// false holds every row signal back until it is true again.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    /// Number of rows; changes with each batch.
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    /// The shortest time between two batches.
    static constexpr std::chrono::milliseconds kBatchInterval{250};

    ~StreamListModel() override;

    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active);
    [[nodiscard]] int count() const { return rowCount(); }
    /// Whether the list has items the rows do not show yet.
    [[nodiscard]] bool hasPending() const { return m_pending; }

Q_SIGNALS:
    void activeChanged();
    void countChanged();

protected:
    explicit StreamListModel(QObject *parent = nullptr);

    /// The list changed: O(1), the rows follow at the next batch.
    void sourceChanged();
    /// Brings the rows level with the list, with exact row signals; called
    /// by the batches, and once by the subclass when it starts following.
    void applyPending();

    // The rows themselves, kept by the subclass (see StreamRows).
    [[nodiscard]] virtual StreamWindow sourceWindow() const = 0;
    /// Removes the `n` oldest rows.
    virtual void dropRows(std::size_t n) = 0;
    /// Appends the list's items from the ever-put-in index `from` on.
    virtual void appendRows(std::uint64_t from) = 0;
    /// Replaces every row by the list's items.
    virtual void reloadRows() = 0;

private:
    void runBatch();

    bool m_active = true;
    bool m_pending = false;
    TimerHandle m_batch;
    /// The list the rows were last made level with.
    const void *m_seenStorage = nullptr;
    /// How many items that list had ever held then.
    std::uint64_t m_seenEnd = 0;
    /// The ever-put-in index of the first row.
    std::uint64_t m_rowsFirst = 0;
};

/// The rows of a StreamListModel over one bounded list cell of `T`.
template<class T> class StreamRows {
public:
    /// Follows `cell` in `container` (the process's container when null; with
    /// none at all the rows stay empty), calling `changed` on each change.
    template<class F> void follow(CellContainer *container, const Cell<FixedList<T>> &cell, F changed) {
        if (!container) container = cellContainerIfBuilt();
        if (!container) return;
        m_subscription = container->listen<FixedList<T>>(
            cell,
            [this, changed](const FixedList<T> *, const FixedList<T> &next) {
                m_source = next;
                changed();
            },
            false);
        m_source = container->read(cell);
    }

    [[nodiscard]] int size() const { return int(m_rows.size()); }
    [[nodiscard]] const T &operator[](int row) const { return m_rows[std::size_t(row)]; }

    [[nodiscard]] StreamWindow window() const {
        return {m_source.storageId(), m_source.added() - m_source.size(), m_source.added()};
    }
    void drop(std::size_t n) { m_rows.erase(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(n)); }
    void append(std::uint64_t from) {
        const std::uint64_t first = m_source.added() - m_source.size();
        for (std::size_t i = std::size_t(from - first); i < m_source.size(); ++i)
            m_rows.push_back(m_source[i]);
    }
    void reload() {
        m_rows.assign(m_source.begin(), m_source.end());
        // Held so its storage cannot be freed and another list's take its
        // address while the model compares storages.
        m_seen = m_source;
    }

private:
    Subscription m_subscription;
    FixedList<T> m_source;
    FixedList<T> m_seen;
    std::deque<T> m_rows;
};

/// A StreamListModel whose rows follow one bounded list cell of `T`; the
/// models over it add only their roles and the data of a row.
template<class T> class StreamRowsModel : public StreamListModel {
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_rows.size();
    }

protected:
    /// Follows `cell` in `container` (the process's container when null).
    StreamRowsModel(CellContainer *container, const Cell<FixedList<T>> &cell, QObject *parent)
        : StreamListModel(parent) {
        m_rows.follow(container, cell, [this] { sourceChanged(); });
        applyPending();
    }

    StreamWindow sourceWindow() const override { return m_rows.window(); }
    void dropRows(std::size_t n) override { m_rows.drop(n); }
    void appendRows(std::uint64_t from) override { m_rows.append(from); }
    void reloadRows() override { m_rows.reload(); }

    StreamRows<T> m_rows;
};

} // namespace mv
