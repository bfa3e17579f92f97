/*
 * Exposes the log rows that StreamRowsModel keeps from logsProvider; data() reads one field of a
 * row and roleNames() names the roles for QML.
 */
#include "providers/models/log_list_model.h"

#include "providers/runtime_cells.h"

namespace mv {

LogListModel::LogListModel(QObject *parent) : LogListModel(nullptr, parent) {}

LogListModel::LogListModel(CellContainer *container, QObject *parent)
    : StreamRowsModel(container, logsProvider, parent) {}

QVariant LogListModel::data(const QModelIndex &index, int role) const {
    // m_rows is indexed without a check of its own, so a stale or foreign index must be stopped
    // here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Log &log = m_rows[index.row()];
    switch (role) {
    case LogLevelRole:
        return toVariant(log.logLevel);
    case Qt::DisplayRole:
    case PayloadRole:
        return log.payload;
    case DateTimeRole:
        return log.dateTime;
    default:
        return {};
    }
}

QHash<int, QByteArray> LogListModel::roleNames() const {
    // DisplayRole has no name here, so delegates read the text as `payload`.
    return {{LogLevelRole, "logLevel"}, {PayloadRole, "payload"}, {DateTimeRole, "dateTime"}};
}

} // namespace mv
