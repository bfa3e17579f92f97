#include "providers/models/stream_list_model.h"

namespace mv {

StreamListModel::StreamListModel(QObject *parent) : QAbstractListModel(parent) {}

StreamListModel::~StreamListModel() = default;

void StreamListModel::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    if (!active) m_batch.cancel();
    Q_EMIT activeChanged();
    // Shown again: whatever came meanwhile, as one batch.
    if (active && m_pending) runBatch();
}

void StreamListModel::sourceChanged() {
    m_pending = true;
    if (!m_active || m_batch.isActive()) return;
    m_batch = appClock().schedule(kBatchInterval, [this] { runBatch(); });
}

void StreamListModel::applyPending() {
    const StreamWindow list = sourceWindow();
    if (list.storage != m_seenStorage) {
        // Another list took the place of the one followed: all rows anew.
        const bool hadRows = rowCount() > 0;
        const bool getsRows = list.end > list.first;
        if (hadRows)
            beginResetModel();
        else if (getsRows)
            beginInsertRows(QModelIndex(), 0, int(list.end - list.first) - 1);
        reloadRows();
        m_seenStorage = list.storage;
        m_seenEnd = list.end;
        m_rowsFirst = list.first;
        if (hadRows)
            endResetModel();
        else if (getsRows)
            endInsertRows();
        if (hadRows || getsRows) Q_EMIT countChanged();
        return;
    }
    // The rows hold [m_rowsFirst, m_seenEnd), a part of what the list held
    // before; since then the list can only have dropped items at its front
    // and gained some at its end.
    const std::uint64_t rows = std::uint64_t(rowCount());
    const std::uint64_t drop = list.first > m_rowsFirst ? std::min(list.first - m_rowsFirst, rows) : 0;
    if (drop > 0) {
        beginRemoveRows(QModelIndex(), 0, int(drop) - 1);
        dropRows(std::size_t(drop));
        m_rowsFirst += drop;
        endRemoveRows();
    }
    const std::uint64_t from = std::max(m_seenEnd, list.first);
    if (drop == rows) m_rowsFirst = from;
    if (list.end > from) {
        const int at = rowCount();
        beginInsertRows(QModelIndex(), at, at + int(list.end - from) - 1);
        appendRows(from);
        endInsertRows();
    }
    m_seenEnd = list.end;
    if (drop > 0 || list.end > from) Q_EMIT countChanged();
}

void StreamListModel::runBatch() {
    m_batch.cancel();
    m_pending = false;
    applyPending();
}

} // namespace mv
