#pragma once
// The base of the list models that show large state collections to QML.
//
// A model follows its cells (listen/select) and, on every change, builds its
// rows from the new value and hands them to `applyRows`, which compares them
// with the rows shown by key and tells the views exactly what happened: rows
// removed, moved, inserted, and the roles that changed in the rows kept. The
// views never see a reset on an update, and nothing is converted to QML
// values ahead of time: `data` reads one role of one row when a delegate
// asks for it.
#include "providers/cell_container.h"

#include <QAbstractListModel>
#include <QHash>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <vector>

namespace mv {

class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    /// Number of rows; changes with every insertion or removal.
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    /// Beyond this many moved rows, one reordering is told as a layout
    /// change (with the persistent indexes carried along) instead of row by row.
    static constexpr std::size_t kMaxRowMoves = 32;

    explicit RowListModel(QObject *parent = nullptr, CellContainer *container = nullptr);

    int count() const { return rowCount(); }

Q_SIGNALS:
    void countChanged();

protected:
    /// The container the model follows; null only when none exists (the
    /// model then stays empty).
    CellContainer *cells() const { return m_container; }
    void keep(Subscription subscription) { m_subscriptions.push_back(std::move(subscription)); }

    /// Row `i` of `rows` compared by `keyOf(row)` (a text; the n-th row of a
    /// repeated key pairs with the n-th row of that key in `next`).
    /// `changedRoles(shown, next)` lists the roles that differ between two
    /// rows of the same key. `rows` ends equal to `next`.
    template<class Row, class KeyOf, class ChangedRoles>
    void applyRows(std::vector<Row> &rows, std::vector<Row> next, KeyOf keyOf, ChangedRoles changedRoles);

    /// dataChanged for the given rows (any order, repeats allowed), one
    /// signal per run of adjacent rows.
    void rowsChanged(std::vector<int> rows, const QList<int> &roles);

private:
    using Key = std::pair<QString, int>;
    template<class Row, class KeyOf>
    static std::vector<Key> keysOf(const std::vector<Row> &rows, KeyOf keyOf);
    /// Positions of a longest increasing run (not necessarily adjacent) of `values`.
    static std::vector<bool> longestIncreasing(const std::vector<int> &values);
    template<class Row>
    void reorder(std::vector<Row> &rows, std::vector<Key> &keys, std::vector<int> &target);
    /// Takes the rows of `next` not `inserted` already, telling the roles that
    /// changed, one signal per run of adjacent rows with the same roles.
    template<class Row, class ChangedRoles>
    void applyRoleChanges(std::vector<Row> &rows, std::vector<Row> &next, const std::vector<bool> &inserted,
                          ChangedRoles changedRoles);

    CellContainer *m_container;
    std::vector<Subscription> m_subscriptions;
};

template<class Row, class KeyOf>
std::vector<RowListModel::Key> RowListModel::keysOf(const std::vector<Row> &rows, KeyOf keyOf) {
    std::vector<Key> keys;
    keys.reserve(rows.size());
    QHash<QString, int> seen;
    seen.reserve(qsizetype(rows.size()));
    for (const Row &row : rows) {
        QString key = keyOf(row);
        const int n = seen[key]++;
        keys.emplace_back(std::move(key), n);
    }
    return keys;
}

template<class Row>
void RowListModel::reorder(std::vector<Row> &rows, std::vector<Key> &keys, std::vector<int> &target) {
    const std::vector<bool> stays = longestIncreasing(target);
    std::vector<std::size_t> moving;
    for (std::size_t i = 0; i < target.size(); ++i)
        if (!stays[i]) moving.push_back(i);
    if (moving.empty()) return;
    auto moveWithin = [](auto &v, std::size_t from, std::size_t to) {
        if (from < to)
            std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
        else
            std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
    };

    if (moving.size() > kMaxRowMoves) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<std::size_t> order(rows.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return target[a] < target[b]; });
        std::vector<int> newRowOf(rows.size());
        for (std::size_t to = 0; to < order.size(); ++to)
            newRowOf[order[to]] = int(to);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &index : before)
            after << (index.isValid() ? this->index(newRowOf[std::size_t(index.row())], index.column())
                                      : index);
        std::vector<Row> sortedRows;
        std::vector<Key> sortedKeys;
        sortedRows.reserve(rows.size());
        sortedKeys.reserve(rows.size());
        for (std::size_t i : order) {
            sortedRows.push_back(std::move(rows[i]));
            sortedKeys.push_back(std::move(keys[i]));
        }
        rows = std::move(sortedRows);
        keys = std::move(sortedKeys);
        std::sort(target.begin(), target.end());
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return;
    }

    // Rows of the longest increasing run stay; the others move, lowest
    // target first, each right after the placed row that precedes it.
    std::vector<char> placed(stays.begin(), stays.end());
    std::sort(moving.begin(), moving.end(),
              [&](std::size_t a, std::size_t b) { return target[a] < target[b]; });
    std::vector<int> wanted;
    for (std::size_t i : moving)
        wanted.push_back(target[i]);
    for (int t : wanted) {
        const auto from = std::size_t(std::find(target.begin(), target.end(), t) - target.begin());
        // The place among the rows other than the moving one.
        std::size_t to = 0;
        for (std::size_t i = 0, k = 0; i < target.size(); ++i) {
            if (i == from) continue;
            if (placed[i] && target[i] < t) to = k + 1;
            ++k;
        }
        placed[from] = true;
        if (to == from) continue;
        const int destination = int(to > from ? to + 1 : to);
        beginMoveRows({}, int(from), int(from), {}, destination);
        moveWithin(rows, from, to);
        moveWithin(keys, from, to);
        moveWithin(target, from, to);
        moveWithin(placed, from, to);
        endMoveRows();
    }
}

template<class Row, class ChangedRoles>
void RowListModel::applyRoleChanges(std::vector<Row> &rows, std::vector<Row> &next,
                                    const std::vector<bool> &inserted, ChangedRoles changedRoles) {
    int runStart = -1;
    QList<int> runRoles;
    auto closeRun = [&](int end) {
        if (runStart >= 0) Q_EMIT dataChanged(index(runStart), index(end - 1), runRoles);
        runStart = -1;
    };
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (inserted[i]) {
            closeRun(int(i));
            continue;
        }
        QList<int> roles = changedRoles(rows[i], next[i]);
        rows[i] = std::move(next[i]);
        if (roles.isEmpty() || roles != runRoles) closeRun(int(i));
        if (roles.isEmpty()) continue;
        if (runStart < 0) {
            runStart = int(i);
            runRoles = std::move(roles);
        }
    }
    closeRun(int(next.size()));
}

template<class Row, class KeyOf, class ChangedRoles>
void RowListModel::applyRows(std::vector<Row> &rows, std::vector<Row> next, KeyOf keyOf,
                             ChangedRoles changedRoles) {
    const int countBefore = int(rows.size());
    // Filled or emptied at once: one signal, nothing to compare.
    if (rows.empty() || next.empty()) {
        if (rows.empty() && next.empty()) return;
        if (rows.empty()) {
            beginInsertRows({}, 0, int(next.size()) - 1);
            rows = std::move(next);
            endInsertRows();
        } else {
            beginRemoveRows({}, 0, countBefore - 1);
            rows.clear();
            endRemoveRows();
        }
        Q_EMIT countChanged();
        return;
    }
    // The common case of a reload: the same keys in the same order.
    bool sameKeys = rows.size() == next.size();
    for (std::size_t i = 0; sameKeys && i < rows.size(); ++i)
        sameKeys = keyOf(rows[i]) == keyOf(next[i]);
    if (sameKeys) {
        applyRoleChanges(rows, next, std::vector<bool>(next.size(), false), changedRoles);
        return;
    }
    std::vector<Key> keys = keysOf(rows, keyOf);
    const std::vector<Key> nextKeys = keysOf(next, keyOf);
    QHash<Key, int> nextIndex;
    nextIndex.reserve(qsizetype(nextKeys.size()));
    for (std::size_t i = 0; i < nextKeys.size(); ++i)
        nextIndex.insert(nextKeys[i], int(i));

    // Removals, last run first so the earlier indexes stay valid.
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        if (nextIndex.contains(keys[std::size_t(i)])) continue;
        const int last = i;
        while (i > 0 && !nextIndex.contains(keys[std::size_t(i - 1)]))
            --i;
        beginRemoveRows({}, i, last);
        rows.erase(rows.begin() + i, rows.begin() + last + 1);
        keys.erase(keys.begin() + i, keys.begin() + last + 1);
        endRemoveRows();
    }

    // The rows kept, into their new relative order.
    std::vector<int> target;
    target.reserve(keys.size());
    for (const Key &key : keys)
        target.push_back(nextIndex.value(key));
    reorder(rows, keys, target);

    // Insertions, in runs, at their final positions.
    QHash<Key, int> kept;
    kept.reserve(qsizetype(keys.size()));
    for (std::size_t i = 0; i < keys.size(); ++i)
        kept.insert(keys[i], int(i));
    std::vector<bool> inserted(next.size(), false);
    for (std::size_t i = 0; i < next.size();) {
        if (kept.contains(nextKeys[i])) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < next.size() && !kept.contains(nextKeys[end]))
            ++end;
        beginInsertRows({}, int(i), int(end - 1));
        rows.insert(rows.begin() + std::ptrdiff_t(i),
                    std::make_move_iterator(next.begin() + std::ptrdiff_t(i)),
                    std::make_move_iterator(next.begin() + std::ptrdiff_t(end)));
        endInsertRows();
        for (std::size_t k = i; k < end; ++k)
            inserted[k] = true;
        i = end;
    }

    applyRoleChanges(rows, next, inserted, changedRoles);
    if (int(rows.size()) != countBefore) Q_EMIT countChanged();
}

} // namespace mv
