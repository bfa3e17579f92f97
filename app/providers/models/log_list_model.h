#pragma once
// The core's log lines as a list for the logs screen: oldest first, bounded
// like the runtime record's list, fed in batches (see StreamListModel).
#include "models/core_log.h"
#include "providers/models/stream_list_model.h"

namespace mv {

class LogListModel : public StreamRowsModel<Log> {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role {
        LogLevelRole = Qt::UserRole + 1, ///< "debug", "info", "warning", "error" or "silent"
        PayloadRole,                     ///< the line's text, already sanitised
        DateTimeRole,                    ///< "YYYY-MM-DD HH:MM:SS", local time
    };
    Q_ENUM(Role)

    /// Follows the process's log list.
    explicit LogListModel(QObject *parent = nullptr);
    /// Follows the log list of `container` (tests).
    LogListModel(CellContainer *container, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mv
